// HuffmanTable: a canonical Huffman decoding table for code lengths 1 to 15.
//
// The code is fully described by `limits`, `firstIndex` and `symbols`: the
// length of the code in front of the reader is the smallest L with
// (next 16 bits) < limits[L]. Damaged length sets still give a defined table:
// an over-full code space is cut at 0xFFFF, bit patterns no symbol owns decode
// as length 15, and an index past the alphabet yields symbols[0].
//
// For speed each table also carries a primary lookup table indexed by the
// next kFastBits bits. It is derived from the limits and gives, for every
// 16-bit input, exactly the symbol and length the limits search gives; codes
// longer than kFastBits fall back to the limits search from kFastBits + 1.
#pragma once

#include "text/base.h"

constexpr int kFastBits = 10;
constexpr uint32_t kMaxAlphabet = 299;  // the main LZ alphabet is the largest

// Primary entry layout (16 bits):
//   bits 15..4  symbol (at most 298)
//   bits  3..0  code length 1..kFastBits; 0 = longer code, use the search
constexpr uint16_t kFastLengthMask = 0xF;
constexpr int kFastSymbolShift = 4;
static_assert(kFastBits <= 15, "the length field holds at most 15");
static_assert((kMaxAlphabet - 1) << kFastSymbolShift <= 0xFFFF, "symbol field");

struct HuffmanTable {
  uint32_t symbolCount;
  uint32_t limits[16];
  uint32_t firstIndex[16];
  uint32_t symbols[kMaxAlphabet];
  uint16_t fast[1u << kFastBits];

  // lengths: `count` bytes, low four bits used, 0 = symbol absent.
  void build(const uint8_t* lengths, uint32_t count);
  // Clears every field (the state of a decoder reset).
  void clear();

  // Symbol for the 16 bits `next` (the most significant bit first), with the
  // number of bits its code takes in *length.
  JOX_FORCEINLINE uint32_t lookup(uint32_t next, uint32_t* length) const {
    uint32_t entry = fast[next >> (16 - kFastBits)];
    if (JOX_LIKELY(entry & kFastLengthMask)) {
      *length = entry & kFastLengthMask;
      return entry >> kFastSymbolShift;
    }
    return searchFrom(kFastBits + 1, next, length);
  }
  // The limits search alone, starting at length 1 (the reference decoder).
  uint32_t lookupBySearch(uint32_t next, uint32_t* length) const {
    return searchFrom(1, next, length);
  }

  // Reads one code from any bit source with peek16() and skip(n).
  template <typename Bits>
  JOX_FORCEINLINE uint32_t decode(Bits& bits) const {
    uint32_t length;
    uint32_t symbol = lookup(bits.peek16(), &length);
    bits.skip(static_cast<int32_t>(length));
    return symbol;
  }

 private:
  uint32_t searchFrom(uint32_t first, uint32_t next, uint32_t* length) const;
  void buildFastTable();
};
