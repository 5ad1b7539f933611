// RangeDecoder: the carry-less range decoder of the PPM model. It reads bytes
// straight from the LZ decoder's input buffer (PpmInput), refilling it when
// the position passes 32738, the same rule the LZ side uses.
#pragma once

#include "text/base.h"
#include "unpack/bit_reader.h"

// Where the range decoder's bytes come from: the LZ decoder's buffer and
// position, and how to refill it.
struct PpmInput {
  uint8_t* buffer = nullptr;
  int32_t* bytePosition = nullptr;
  bool (*refill)(void* owner) = nullptr;
  void* owner = nullptr;
};

constexpr int32_t kPpmRefillPosition = 32738;
constexpr uint32_t kRangeTop = 1u << 24;
constexpr uint32_t kRangeBottom = 1u << 15;

struct RangeDecoder {
  uint32_t low = 0, code = 0, range = 0;
  uint32_t lowCount = 0, highCount = 0, scale = 0;
  uint32_t count = 0;  // the count of the event being decoded
  PpmInput input;

  JOX_FORCEINLINE uint32_t nextByte() {
    int32_t& position = *input.bytePosition;
    if (position > kPpmRefillPosition) {
      input.refill(input.owner);
      // A refill that could not move the data leaves nothing safe to read.
      if (position >= kInputSize) return 0;
    }
    return input.buffer[position++];
  }
  void start() {
    low = code = 0;
    range = 0xFFFFFFFF;
    for (int i = 0; i < 4; i++) code = (code << 8) | nextByte();
  }
  // Coder operations for ppm_coding.h.
  JOX_FORCEINLINE bool countFor(uint32_t total) {
    scale = total;
    if (total == 0) return false;
    range /= total;
    if (range == 0) return false;  // only damaged data gets here
    count = (code - low) / range;
    return count < total;
  }
  JOX_FORCEINLINE void countBinary() {
    range >>= 14;
    count = (code - low) / range;
  }
  // symbol: the state's byte, or -1 for an excluded state (whose interval
  // is empty, so the count never falls into it).
  JOX_FORCEINLINE bool hit(uint32_t high, int) const { return count < high; }
  // Whether any state below `high` can be the coded one: false for an escape.
  JOX_FORCEINLINE bool mayHit(uint32_t high) const { return count < high; }
  JOX_FORCEINLINE void consume() {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  JOX_FORCEINLINE void normalise() {
    for (;;) {
      if ((low ^ (low + range)) >= kRangeTop) {
        if (range >= kRangeBottom) break;
        range = (0u - low) & (kRangeBottom - 1);  // truncate to the next boundary
      }
      code = (code << 8) | nextByte();
      range <<= 8;
      low <<= 8;
    }
  }
};
