// Token prices for the parsers (see the header).
#include "pack/lz_parser_prices.h"

#include <cstring>

#include "pack/huffman_builder.h"

namespace lz {

// The struct holds only counter arrays, so zeroing its bytes clears every count.
void SymbolCounts::clear() { std::memset(this, 0, sizeof(*this)); }

void SymbolCounts::add(const SymbolCounts& other) {
  for (int i = 0; i < kMainSymbols; ++i) main[i] += other.main[i];
  for (int i = 0; i < kDistanceSymbols; ++i) distance[i] += other.distance[i];
  for (int i = 0; i < kLowDistanceSymbols; ++i) lowDistance[i] += other.lowDistance[i];
  for (int i = 0; i < kRepeatLengthSymbols; ++i) repeatLength[i] += other.repeatLength[i];
}

// A literal counts its byte, and a recent token counts its slot and its length minus 2. A new
// distance of length 2 counts only a short symbol. A longer one counts a length symbol, its
// distance slot and, above slot 9, the low four bits of its offset from the slot base.
void SymbolCounts::addToken(const Token& token) {
  const SymbolTables& t = symbolTables();
  switch (token.kind) {
    case LiteralToken: ++main[token.value]; return;
    case RepeatLastToken: ++main[kRepeatLastSymbol]; return;
    case FilterToken: ++main[kFilterSymbol]; return;
    case RecentToken:
      ++main[kRecentSymbol + token.recentIndex];
      ++repeatLength[lengthSlot(token.length - 2u)];
      return;
    default: break;
  }
  if (token.length == 2) {
    ++main[kShortSymbol + shortSlot(token.value - 1)];
    return;
  }
  ++main[kLengthSymbol + lengthSlot(token.length - lengthBonus(token.value) - kMinLongLength)];
  int slot = distanceSlot(token.value - 1);
  ++distance[slot];
  if (slot > 9) ++lowDistance[(token.value - 1 - t.distanceBase[slot]) & 15];
}

// The code lengths are given in bits. Every main symbol gets 8, except those from end-of-block up
// to the length symbols, which get 9. Length symbols start at 7 and rise by one every six,
// distance symbols start at 4 and rise every sixteen, low symbols get 4, and repeat lengths start
// at 2 and rise every five. For example, length slot 13 gets 7 + 2 = 9 bits, or 144 units.
void PriceModel::setDefaults() {
  uint8_t main[kMainSymbols], distance[kDistanceSymbols], low[kLowDistanceSymbols], repeat[kRepeatLengthSymbols];
  std::memset(main, 8, sizeof(main));
  for (int i = kEndOfBlockSymbol; i < kLengthSymbol; ++i) main[i] = 9;
  for (int i = 0; i < 28; ++i) main[kLengthSymbol + i] = static_cast<uint8_t>(7 + i / 6);
  for (int i = 0; i < kDistanceSymbols; ++i) distance[i] = static_cast<uint8_t>(4 + i / 16);
  std::memset(low, 4, sizeof(low));
  for (int i = 0; i < 28; ++i) repeat[i] = static_cast<uint8_t>(2 + i / 5);
  setTables(main, distance, low, repeat);
}

namespace {

// Code lengths for pricing: the lengths of the used symbols, and for the
// others one bit more than the longest used (so they stay possible).
void pricingLengths(const uint32_t* counts, int count, uint8_t* lengths) {
  // A length of zero marks a symbol with no count.
  buildCodeLengths(counts, count, kMaxCodeBits, lengths);
  uint8_t longest = 0;
  for (int s = 0; s < count; ++s) longest = lengths[s] > longest ? lengths[s] : longest;
  // Unused symbols get 9 bits when the longest code is under 8, and one bit more otherwise. For
  // example, a longest of 12 gives 13 and a longest of 5 gives 9.
  uint8_t unused = static_cast<uint8_t>(longest < 8 ? 9 : longest + 1);
  for (int s = 0; s < count; ++s) {
    if (!lengths[s]) lengths[s] = unused;
  }
}

}  // namespace

// The four tables get their lengths independently, each from its own counts.
void PriceModel::setFromCounts(const SymbolCounts& counts) {
  uint8_t main[kMainSymbols], distance[kDistanceSymbols], low[kLowDistanceSymbols], repeat[kRepeatLengthSymbols];
  pricingLengths(counts.main, kMainSymbols, main);
  pricingLengths(counts.distance, kDistanceSymbols, distance);
  pricingLengths(counts.lowDistance, kLowDistanceSymbols, low);
  pricingLengths(counts.repeatLength, kRepeatLengthSymbols, repeat);
  setTables(main, distance, low, repeat);
}

void PriceModel::setTables(const uint8_t* main, const uint8_t* distance, const uint8_t* low,
                           const uint8_t* repeat) {
  // Bits are scaled to units of kPriceUnit, so 9 bits become 144.
  for (int i = 0; i < kMainSymbols; ++i) main_[i] = main[i] * kPriceUnit;
  for (int i = 0; i < kDistanceSymbols; ++i) distance_[i] = distance[i] * kPriceUnit;
  for (int i = 0; i < kLowDistanceSymbols; ++i) low_[i] = low[i] * kPriceUnit;
  for (int i = 0; i < kRepeatLengthSymbols; ++i) repeatLength_[i] = repeat[i] * kPriceUnit;
  derive();
}

// The tables are indexed by the length less its offset, as recent and longMatch use them. Each of
// the 256 values gets its length slot's symbol price plus that slot's extra bits, from the main
// table for long matches and from the repeat table for recent ones. Every short distance gets its
// whole price.
void PriceModel::derive() {
  const SymbolTables& t = symbolTables();
  for (uint32_t v = 0; v < 256; ++v) {
    int slot = lengthSlot(v);
    uint32_t extra = t.lengthExtraBits[slot] * kPriceUnit;
    longLength_[v] = main_[kLengthSymbol + slot] + extra;
    recentLength_[v] = repeatLength_[slot] + extra;
  }
  for (uint32_t v = 0; v < kMaxShortDistance; ++v) {
    int slot = shortSlot(v);
    short_[v] = main_[kShortSymbol + slot] + t.shortExtraBits[slot] * kPriceUnit;
  }
}

// Slots up to 9 pay their symbol plus all their extra bits as raw bits. Higher slots send four of
// those bits through the low table, priced on the offset from the slot base. For example, a slot
// with 7 extra bits pays 3 raw bits plus a low symbol.
uint32_t PriceModel::distancePrice(uint32_t distance) const {
  const SymbolTables& t = symbolTables();
  uint32_t value = distance - 1;
  int slot = distanceSlot(value);
  uint32_t bits = t.distanceExtraBits[slot];
  if (slot <= 9) return distance_[slot] + bits * kPriceUnit;
  return distance_[slot] + (bits - 4) * kPriceUnit + low_[(value - t.distanceBase[slot]) & 15];
}

}  // namespace lz
