// Huffman codes for the encoder: length-limited code lengths from symbol
// counts, and the canonical codes the decoder's tables assign to them
// (shorter codes first, equal lengths in symbol order, from all zero bits).
#pragma once

#include <cstdint>

#include "pack/bit_writer.h"

namespace lz {

constexpr int kMaxAlphabet = 299;

// Optimal code lengths of at most maxBits bits for `count` symbols. Symbols
// with a count of 0 get length 0; a single used symbol gets length 1; two or
// more used symbols get a complete code (Kraft sum exactly 1).
void buildCodeLengths(const uint32_t* counts, int count, int maxBits, uint8_t* lengths);

// Canonical code values for the given lengths (codes of length 0 unused).
void assignCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

// Bits that `counts` cost when coded with `lengths`; a used symbol without a
// code makes the result kNoCode.
constexpr uint64_t kNoCode = ~0ull;
uint64_t codedBits(const uint32_t* counts, const uint8_t* lengths, int count);

// One table's code, ready for writing symbols.
struct HuffmanCode {
  int symbolCount = 0;
  uint8_t lengths[kMaxAlphabet] = {};
  uint16_t codes[kMaxAlphabet] = {};

  void setLengths(const uint8_t* source, int count);
  void write(BitWriter& out, int symbol) const { out.putBits(codes[symbol], lengths[symbol]); }
};

}  // namespace lz
