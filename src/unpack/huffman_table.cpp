#include "unpack/huffman_table.h"

#include "text/memory.h"

void HuffmanTable::clear() { fillBytes(this, 0, sizeof(*this)); }

void HuffmanTable::build(const uint8_t* lengths, uint32_t count) {
  // The decoder's alphabets never exceed the array; a larger count is cut so
  // that a misuse cannot write past it.
  if (count > kMaxAlphabet) count = kMaxAlphabet;
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;
  fillBytes(symbols, 0, count * sizeof(symbols[0]));

  limits[0] = 0;
  firstIndex[0] = 0;
  uint32_t n = 0;
  for (int length = 1; length < 16; length++) {
    n = (n + lengthCount[length]) * 2;
    uint32_t limit = n << (15 - length);
    limits[length] = limit > 0xFFFF ? 0xFFFF : limit;
    firstIndex[length] = firstIndex[length - 1] + lengthCount[length - 1];
  }

  uint32_t next[16];
  copyBytes(next, firstIndex, sizeof(next));
  for (uint32_t symbol = 0; symbol < count; symbol++) {
    uint32_t length = lengths[symbol] & 15;
    if (length != 0) symbols[next[length]++] = symbol;
  }
  symbolCount = count;
  buildFastTable();
}

// The limits search: the smallest length L from `first` to 14 whose limit is
// above the (even) 16-bit value, else 15. Callers starting above 1 know that
// no shorter length matches.
uint32_t HuffmanTable::searchFrom(uint32_t first, uint32_t next, uint32_t* length) const {
  uint32_t v = next & 0xFFFE;
  uint32_t l = first;
  while (l < 15 && v >= limits[l]) l++;
  uint32_t index = firstIndex[l] + ((v - limits[l - 1]) >> (16 - l));
  if (index >= symbolCount) index = 0;
  *length = l;
  return symbols[index];
}

// Every limit up to kFastBits is a multiple of 2^(16 - kFastBits) or the cap
// 0xFFFF (which no even value reaches), so a code of at most kFastBits bits,
// its length and its index are fixed by the first kFastBits bits alone. Each
// such code fills the 2^(kFastBits - L) entries that start with it; the
// entries above the last short code are for longer codes (0).
void HuffmanTable::buildFastTable() {
  constexpr uint32_t kShift = 16 - kFastBits;
  uint32_t prefix = 0;
  for (uint32_t l = 1; l <= static_cast<uint32_t>(kFastBits); l++) {
    uint32_t end = limits[l] == 0xFFFF ? (1u << kFastBits) : limits[l] >> kShift;
    uint32_t span = 1u << (kFastBits - l);
    // The code of the first prefix of this length, and its index.
    for (uint32_t code = prefix; code < end; code += span) {
      uint32_t index = firstIndex[l] + (((code << kShift) - limits[l - 1]) >> (16 - l));
      if (index >= symbolCount) index = 0;
      uint16_t entry = static_cast<uint16_t>((symbols[index] << kFastSymbolShift) | l);
      uint32_t stop = code + span < end ? code + span : end;
      for (uint32_t p = code; p < stop; p++) fast[p] = entry;
    }
    if (end > prefix) prefix = end;
  }
  for (; prefix < (1u << kFastBits); prefix++) fast[prefix] = 0;
}
