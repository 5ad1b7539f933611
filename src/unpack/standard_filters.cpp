// The seven standard filters: native routines that replace the recognised
// filter programs. Each works on the machine memory with the block at
// address 0 and its length in R4; lengths and bounds are signed 32-bit.
#include "unpack/filter_machine.h"

namespace {

constexpr int32_t kMaxInPlaceBlock = static_cast<int32_t>(kGlobalAreaAddress);  // 0x3C000
// Filters that write their output behind the input need room for both.
constexpr int32_t kMaxCopyingBlock = kMaxInPlaceBlock / 2;                       // 0x1E000
constexpr uint32_t kX86AddressRange = 0x1000000;

void setField(uint8_t* memory, uint32_t field, uint32_t value) {
  storeLE32(memory + kGlobalAreaAddress + field, value);
}

// Call (and jump) targets were stored as absolute addresses in a 16 MiB
// range; turn them back into displacements from the byte after the address.
// The four address bytes are skipped whether or not they changed.
void decodeX86(uint8_t* memory, int32_t n, uint32_t fileOffset, uint8_t secondMarker) {
  if (n < 4 || n >= kMaxInPlaceBlock) return;
  for (int32_t i = 0; i < n - 4;) {
    uint8_t b = memory[i++];
    if (b != 0xE8 && b != secondMarker) continue;
    uint32_t o = static_cast<uint32_t>(i) + fileOffset;
    uint32_t a = loadLE32(memory + i);
    if (static_cast<int32_t>(a) < 0) {
      if (static_cast<int32_t>(a + o) >= 0) storeLE32(memory + i, a + kX86AddressRange);
    } else if (a < kX86AddressRange) {
      storeLE32(memory + i, a - o);
    }
    i += 4;
  }
}

// A bit field of a 16-byte bundle, read and written through the 32-bit word
// at its first byte.
uint32_t readBundleBits(const uint8_t* bundle, uint32_t bitPos, uint32_t width) {
  return (loadLE32(bundle + bitPos / 8) >> (bitPos % 8)) & ((1u << width) - 1);
}
void writeBundleBits(uint8_t* bundle, uint32_t bitPos, uint32_t width, uint32_t value) {
  uint8_t* p = bundle + bitPos / 8;
  uint32_t mask = ((1u << width) - 1) << (bitPos % 8);
  storeLE32(p, (loadLE32(p) & ~mask) | ((value << (bitPos % 8)) & mask));
}

// Branch slots (by template) whose opcode field is 5 carry a 20-bit target
// stored as an absolute bundle number; make it relative again.
void decodeIa64(uint8_t* memory, int32_t n, uint32_t fileOffset) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n < 21 || n >= kMaxInPlaceBlock) return;
  uint32_t bundleNumber = fileOffset >> 4;
  for (int32_t i = 0; i < n - 21; i += 16, bundleNumber++) {
    int32_t t = (memory[i] & 0x1F) - 16;
    if (t < 0) continue;
    uint8_t slots = kSlotMasks[t];
    for (uint32_t s = 0; s < 3; s++) {
      if (!(slots & (1u << s))) continue;
      uint32_t p = 41 * s + 5;
      if (readBundleBits(memory + i, p + 37, 4) != 5) continue;
      uint32_t v = readBundleBits(memory + i, p + 13, 20);
      writeBundleBits(memory + i, p + 13, 20, (v - bundleNumber) & 0xFFFFF);
    }
  }
}

// Channels stored one after another become interleaved again, each a running
// difference. Channels at or past the block length get no bytes, so the
// channel loop stops there.
void decodeDelta(uint8_t* memory, int32_t n, int32_t channels) {
  setField(memory, kFieldOutputStart, static_cast<uint32_t>(n));
  if (n >= kMaxCopyingBlock || n <= 0) return;
  const uint8_t* in = memory;
  uint32_t end = 2 * static_cast<uint32_t>(n);
  int32_t used = minOf(channels, n);
  for (int32_t k = 0; k < used; k++) {
    uint8_t p = 0;
    for (uint32_t pos = static_cast<uint32_t>(n + k); pos < end; pos += static_cast<uint32_t>(channels)) {
      p = static_cast<uint8_t>(p - *in++);
      memory[pos] = p;
    }
  }
}

int32_t absoluteOf(int32_t v) { return v < 0 ? -v : v; }

// The neighbour (left, upper or upper-left) closest to left + upper - upper-left.
uint32_t predictPixel(int32_t p, int32_t u, int32_t ul) {
  int32_t da = absoluteOf(u - ul), db = absoluteOf(p - ul), dc = absoluteOf(p + u - 2 * ul);
  if (da <= db && da <= dc) return static_cast<uint32_t>(p);
  return static_cast<uint32_t>(db <= dc ? u : ul);
}

// Pixels of three bytes in rows of `width` bytes. The upper neighbours are
// read through the memory mask: a width that points outside the block must
// not reach outside the machine memory.
void decodeRgb(uint8_t* memory, int32_t n, int32_t width, int32_t start) {
  setField(memory, kFieldOutputStart, static_cast<uint32_t>(n));
  if (n >= kMaxCopyingBlock || start < 0 || n <= 0) return;
  const uint8_t* in = memory;
  uint8_t* out = memory + n;
  uint32_t w = static_cast<uint32_t>(width) - 3;
  for (int32_t k = 0; k < 3; k++) {
    uint32_t p = 0;
    for (int32_t i = k; i < n; i += 3) {
      uint32_t predicted = p;
      int32_t up = static_cast<int32_t>(static_cast<uint32_t>(i) - w);
      if (up >= 3) {
        uint32_t upper = static_cast<uint32_t>(n) + static_cast<uint32_t>(up);
        predicted = predictPixel(static_cast<int32_t>(p), memory[upper & kMachineMemoryMask],
                                 memory[(upper - 3) & kMachineMemoryMask]);
      }
      p = (predicted - *in++) & 0xFF;
      out[i] = static_cast<uint8_t>(p);
    }
  }
  for (int32_t i = start; i < n - 2; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = static_cast<uint8_t>(out[i] + g);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + g);
  }
}

// One channel of the audio filter: a predictor with three adaptive weights on
// the last differences, retuned every 32 samples toward the weight change
// whose error sum is smallest.
struct AudioChannel {
  int32_t previous = 0, previousDelta = 0;
  int32_t d1 = 0, d2 = 0, d3 = 0;
  int32_t k1 = 0, k2 = 0, k3 = 0;
  uint32_t errors[7] = {};
  uint32_t count = 0;

  uint8_t decode(uint8_t b) {
    d3 = d2;
    d2 = previousDelta - d1;
    d1 = previousDelta;
    int32_t predicted = ((8 * previous + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
    uint32_t v = static_cast<uint32_t>(predicted - b) & 0xFF;
    previousDelta = static_cast<int8_t>(static_cast<uint8_t>(v - previous));
    previous = static_cast<int32_t>(v);
    int32_t d = static_cast<int8_t>(b) * 8;
    const int32_t guesses[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
    for (int j = 0; j < 7; j++) errors[j] += static_cast<uint32_t>(absoluteOf(guesses[j]));
    if ((count & 31) == 0) adapt();
    count++;
    return static_cast<uint8_t>(v);
  }

  void adapt() {
    int best = 0;
    for (int j = 1; j < 7; j++) {
      if (errors[j] < errors[best]) best = j;
    }
    for (uint32_t& e : errors) e = 0;
    int32_t* weight = best <= 2 ? &k1 : best <= 4 ? &k2 : &k3;
    if (best == 0) return;
    if (best & 1) {
      if (*weight >= -16) --*weight;
    } else if (*weight < 16) {
      ++*weight;
    }
  }
};

void decodeAudio(uint8_t* memory, int32_t n, int32_t channels) {
  setField(memory, kFieldOutputStart, static_cast<uint32_t>(n));
  if (n >= kMaxCopyingBlock || n <= 0) return;
  const uint8_t* in = memory;
  uint32_t end = static_cast<uint32_t>(n);
  int32_t used = minOf(channels, n);
  for (int32_t k = 0; k < used; k++) {
    AudioChannel channel;
    for (uint32_t i = static_cast<uint32_t>(k); i < end; i += static_cast<uint32_t>(channels)) {
      memory[end + i] = channel.decode(*in++);
    }
  }
}

// Capital letters were coded as the escape byte 2 and the small letter; 2, 2
// stands for 2 itself. An escape in the last byte takes the byte behind the
// block, which stays inside the machine memory.
void decodeCapitals(uint8_t* memory, int32_t n) {
  if (n >= kMaxCopyingBlock) return;
  uint32_t written = 0;
  for (int32_t i = 0; i < n;) {
    uint8_t c = memory[i++];
    if (c == 2) {
      c = memory[i++];
      if (c != 2) c = static_cast<uint8_t>(c - 32);
    }
    memory[static_cast<uint32_t>(n) + written++] = c;
  }
  setField(memory, kFieldBlockLength, written);
  setField(memory, kFieldOutputStart, static_cast<uint32_t>(n));
}

}  // namespace

void FilterMachine::runStandardFilter(int32_t kind) {
  ensureMemory();
  int32_t n = static_cast<int32_t>(registers[4]);
  switch (kind) {
    case StandardFilterX86Call:
      decodeX86(memory, n, registers[6], 0xE8);
      break;
    case StandardFilterX86CallJump:
      decodeX86(memory, n, registers[6], 0xE9);
      break;
    case StandardFilterIa64:
      decodeIa64(memory, n, registers[6]);
      break;
    case StandardFilterDelta:
      decodeDelta(memory, n, static_cast<int32_t>(registers[0]));
      break;
    case StandardFilterRgb:
      decodeRgb(memory, n, static_cast<int32_t>(registers[0]), static_cast<int32_t>(registers[1]));
      break;
    case StandardFilterAudio:
      decodeAudio(memory, n, static_cast<int32_t>(registers[0]));
      break;
    case StandardFilterCapitals:
      decodeCapitals(memory, n);
      break;
    default:
      break;
  }
}
