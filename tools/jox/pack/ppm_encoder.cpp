/*
 * Writes PPM blocks for the decoder. beginBlock emits a flags byte (top bit set, 0x20 plus the
 * order code on a reset, 0x40 when a new escape byte follows), then the heap size and the escape
 * byte, restarts the range coder and, on a reset, builds a fresh model. Every byte then goes
 * through codeRaw, which runs the model shared with the decoder with that byte as the target.
 * Commands are the escape byte followed by a command byte. finish codes one and flushes, so
 * beginBlock must come before any further coding.
 */
#include "pack/ppm_encoder.h"

#include "unpack/ppm_coding.h"

namespace {

constexpr uint8_t kCommandTables = 0;
constexpr uint8_t kCommandEndFile = 2;
constexpr uint8_t kCommandFilter = 3;
constexpr uint8_t kCommandMatch = 4;
constexpr uint8_t kCommandRun = 5;
constexpr uint8_t kCommandLiteralEscape = 1;  // outside the command table

}  // namespace

int PpmEncoder::orderCode(int order) {
  if (order >= 2 && order <= 16) return order - 1;
  // Orders 2 to 16 map to codes 1 to 15, and orders 19 to 64 in steps of 3 map to 16 to 31. For
  // example, order 19 gives (3 / 3) + 15 = 16 and order 64 gives 48 / 3 + 15 = 31, so every code
  // fits in the five bits below the 0x20 flag.
  if (order > 16 && order <= kMaxModelOrder && (order - 16) % 3 == 0) return (order - 16) / 3 + 15;
  return -1;
}

bool PpmEncoder::beginBlock(std::vector<uint8_t>* out, int order, int memoryMb, bool reset,
                            int newEscapeSymbol) {
  int code = orderCode(order);
  if (reset && (code < 0 || memoryMb < 1 || memoryMb > 256)) return false;
  // Without a reset the previous model must still be there; a heap size of 0 means no model was
  // ever started.
  if (!reset && core_.allocator.heapSize == 0) return false;
  if (newEscapeSymbol > 255) return false;
  uint8_t flags = 0x80;
  if (reset) flags |= 0x20 | static_cast<uint8_t>(code);
  if (newEscapeSymbol >= 0) flags |= 0x40;
  out->push_back(flags);
  // The heap size is sent less one, so 256 MiB fits in a byte as 255.
  if (reset) out->push_back(static_cast<uint8_t>(memoryMb - 1));
  if (newEscapeSymbol >= 0) {
    out->push_back(static_cast<uint8_t>(newEscapeSymbol));
    escape_ = newEscapeSymbol;
  }
  coder_.start(out);
  if (reset) {
    core_.allocator.startHeap(static_cast<uint32_t>(memoryMb));
    core_.initModel(order);
  }
  open_ = true;
  return true;
}

bool PpmEncoder::codeRaw(uint8_t b) {
  if (!open_) return false;
  coder_.target = b;
  // The model codes the symbol it finds for the target; any other result means the byte could not
  // be coded.
  return ppm_coding::codeSymbol(core_, coder_) == b;
}

bool PpmEncoder::codeCommand(uint8_t command) {
  return codeRaw(static_cast<uint8_t>(escape_)) && codeRaw(command);
}

bool PpmEncoder::encodeByte(uint8_t b) {
  // A literal equal to the escape byte would read as a command, so it goes out as escape plus
  // command 1.
  if (b == escape_) return codeCommand(kCommandLiteralEscape);
  return codeRaw(b);
}

bool PpmEncoder::encodeMatch(uint32_t length, uint32_t distance) {
  // A run needs only its length, sent less 4; for example, length 10 goes out as byte 6.
  if (distance == 1 && length >= 4 && length <= 259) {
    return codeCommand(kCommandRun) && codeRaw(static_cast<uint8_t>(length - 4));
  }
  if (distance < 2 || distance > 0x1000001 || length < 32 || length > 287) return false;
  // The distance is sent less 2 in three bytes, high first, so 0x1000001 becomes 0xFFFFFF. The
  // length is sent less 32 in the last byte.
  uint32_t d = distance - 2;
  return codeCommand(kCommandMatch) && codeRaw(static_cast<uint8_t>(d >> 16)) &&
         codeRaw(static_cast<uint8_t>(d >> 8)) && codeRaw(static_cast<uint8_t>(d)) &&
         codeRaw(static_cast<uint8_t>(length - 32));
}

bool PpmEncoder::encodeFilterRecordBytes(const uint8_t* bytes, size_t count) {
  if (!codeCommand(kCommandFilter)) return false;
  for (size_t i = 0; i < count; i++) {
    if (!codeRaw(bytes[i])) return false;
  }
  return true;
}

bool PpmEncoder::finish(uint8_t command) {
  if (!codeCommand(command)) return false;
  coder_.flush();
  open_ = false;
  return true;
}

bool PpmEncoder::endForTables() { return finish(kCommandTables); }
bool PpmEncoder::endFile() { return finish(kCommandEndFile); }
