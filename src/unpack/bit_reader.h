// BitReader: a position in a byte buffer, bits taken most significant first.
// The LZ decoder's reader is refilled from the packed stream; the filter
// machine's readers work over copies of records and code and are never
// refilled. The buffer has kInputSize bytes plus a zeroed tail, so peeks a
// few bytes past the valid data read zeros instead of stray memory.
#pragma once

#include "text/base.h"

constexpr int32_t kInputSize = 32768;
constexpr int32_t kInputSlack = 64;  // zeroed bytes behind the buffer

struct BitReader {
  int32_t bytePosition = 0;
  int32_t bitOffset = 0;  // 0 to 7: bits of that byte already consumed
  uint8_t* buffer = nullptr;

  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  void reset() { bytePosition = bitOffset = 0; }
  // The next 16 bits without consuming them.
  uint32_t peek16() const {
    const uint8_t* p = buffer + bytePosition;
    uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    return (v >> (8 - bitOffset)) & 0xFFFF;
  }
  void skip(int32_t n) {
    int32_t t = bitOffset + n;
    bytePosition += t >> 3;
    bitOffset = t & 7;
  }
  void alignToByte() { skip((8 - bitOffset) & 7); }
  // An n-bit field (n <= 16), consumed.
  uint32_t readBits(int32_t n) {
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }
};
