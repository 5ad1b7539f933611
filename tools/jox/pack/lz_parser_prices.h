// What the parsers weigh their choices with: the price of every token in
// sixteenths of a bit, taken from code lengths (the tables the block will most
// likely be coded with), and the symbol counts those lengths come from.
#pragma once

#include <cstdint>

#include "pack/lz_parser_tokens.h"

namespace lz {

constexpr uint32_t kPriceUnit = 16;  // price units per bit

// Symbol counts of the four tables, in table-block order.
struct SymbolCounts {
  uint32_t main[kMainSymbols];
  uint32_t distance[kDistanceSymbols];
  uint32_t lowDistance[kLowDistanceSymbols];
  uint32_t repeatLength[kRepeatLengthSymbols];

  void clear();
  void add(const SymbolCounts& other);
  // Counts a token's symbols; the low four bits of long distances are counted
  // as their value (the block writer decides about the repeat symbol later).
  void addToken(const Token& token);
};

class PriceModel {
 public:
  PriceModel() { setDefaults(); }
  // Rough prices for a stream without statistics yet.
  void setDefaults();
  // Prices from the code lengths the counts would get; symbols that never
  // occurred cost a little more than the rarest that did.
  void setFromCounts(const SymbolCounts& counts);

  uint32_t literal(uint8_t byte) const { return main_[byte]; }
  uint32_t repeatLast() const { return main_[kRepeatLastSymbol]; }
  uint32_t filterSymbol() const { return main_[kFilterSymbol]; }
  uint32_t recent(int index, uint32_t length) const {
    return main_[kRecentSymbol + index] + recentLength_[length - 2];
  }
  // A match at a new distance; the caller checks canCodeMatch first.
  uint32_t match(uint32_t length, uint32_t distance) const {
    if (length == 2) return short_[distance - 1];
    return longMatch(length, distance, distancePrice(distance));
  }
  // A long match whose distance costs `distancePrice` (the same for every
  // length, so callers trying many lengths price the distance once).
  uint32_t longMatch(uint32_t length, uint32_t distance, uint32_t distancePrice) const {
    return longLength_[length - lengthBonus(distance) - kMinLongLength] + distancePrice;
  }
  uint32_t distancePrice(uint32_t distance) const;

 private:
  void setTables(const uint8_t* main, const uint8_t* distance, const uint8_t* low, const uint8_t* repeat);
  void derive();

  uint32_t main_[kMainSymbols];
  uint32_t distance_[kDistanceSymbols];
  uint32_t low_[kLowDistanceSymbols];
  uint32_t repeatLength_[kRepeatLengthSymbols];
  // Derived: length codes with their extra bits, and whole short matches.
  uint32_t longLength_[256];
  uint32_t recentLength_[256];
  uint32_t short_[kMaxShortDistance];
};

}  // namespace lz
