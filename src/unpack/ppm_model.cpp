#include "unpack/ppm_model.h"

#include "unpack/ppm_coding.h"

int32_t PpmModel::orderFromCode(uint32_t code) {
  int32_t order = static_cast<int32_t>(code & kPpmOrderMask) + 1;
  return order > 16 ? 16 + (order - 16) * 3 : order;
}

bool PpmModel::readParametersFrom(const PpmInput& input, int32_t* escapeSymbol) {
  coder.input = input;
  uint32_t flags = coder.nextByte();
  bool reset = (flags & kPpmResetFlag) != 0;
  uint32_t memory = 0;
  if (reset) {
    memory = coder.nextByte();
  } else if (core.allocator.heapSize == 0) {
    return false;
  }
  if (flags & kPpmEscapeFlag) *escapeSymbol = static_cast<int32_t>(coder.nextByte());
  coder.start();
  if (reset) {
    int32_t order = orderFromCode(flags);
    if (order == 1) {
      releaseHeap();
      return false;
    }
    core.allocator.startHeap(memory + 1);
    core.initModel(order);
  }
  return core.currentContext != 0;
}

int PpmModel::decodeByte() { return ppm_coding::codeSymbol(core, coder); }

// The symbol step is inlined here: a run costs no call per byte.
int32_t PpmModel::decodeBytes(uint8_t* out, int32_t room, int32_t escapeSymbol, int32_t inputLimit, int* stop) {
  const int32_t* position = coder.input.bytePosition;
  int32_t stored = 0;
  if (!position) {  // no block has been started: nothing to read
    *stop = -1;
    return 0;
  }
  // The caller has made its input check for the first byte: at the end of
  // the data the position stays past the limit and bytes still come.
  do {
    int symbol = ppm_coding::codeSymbol(core, coder);
    if (symbol < 0 || symbol == escapeSymbol) {
      *stop = symbol;
      return stored;
    }
    out[stored++] = static_cast<uint8_t>(symbol);
  } while (stored < room && *position <= inputLimit);
  *stop = kPpmRunOpen;
  return stored;
}

void PpmModel::resetToDefaults() {
  releaseHeap();
  core.allocator.startHeap(1);
  core.initModel(2);
}

void PpmModel::releaseHeap() {
  core.allocator.releaseHeap();
  core.currentContext = core.longestContext = core.matchedState = 0;
}
