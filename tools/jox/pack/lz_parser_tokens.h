// The LZ stream as the parsers produce it: tokens (literal, match at a new
// distance, match at a recent distance, repeat of the last match, filter
// record) and the alphabets they become, exactly as the LZ decoder reads
// them. MatchHistory mirrors the decoder's recent distances and last match,
// which decide what a token may refer to.
#pragma once

#include <cstdint>

namespace lz {

// Alphabet sizes of the four tables and of the code-length code; the table
// block carries 299 + 60 + 17 + 28 = 404 lengths.
constexpr int kMainSymbols = 299;
constexpr int kDistanceSymbols = 60;
constexpr int kLowDistanceSymbols = 17;
constexpr int kRepeatLengthSymbols = 28;
constexpr int kTableLengths = kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;
constexpr int kCodeLengthSymbols = 20;
constexpr int kMaxCodeBits = 15;

// Main alphabet.
constexpr int kEndOfBlockSymbol = 256;
constexpr int kFilterSymbol = 257;
constexpr int kRepeatLastSymbol = 258;
constexpr int kRecentSymbol = 259;   // 259 to 262: recent distance 0 to 3
constexpr int kShortSymbol = 263;    // 263 to 270: length 2, distance 1 to 256
constexpr int kLengthSymbol = 271;   // 271 to 298: length code 0 to 27
// Low-distance symbol that reuses the carried value for sixteen distances.
constexpr int kLowRepeatSymbol = 16;
constexpr int kLowRepeatCount = 15;  // distances after the one that reads it

constexpr uint32_t kMaxWindowSize = 0x400000;  // the largest distance too
constexpr uint32_t kMaxShortDistance = 256;
constexpr uint32_t kMinLongLength = 3;         // before the distance bonus
constexpr uint32_t kMaxLongCodedLength = 258;  // 224 + 31 + 3
constexpr uint32_t kMaxRecentLength = 257;     // 224 + 31 + 2
constexpr uint32_t kMaxMatchLength = 260;      // coded 258 plus bonus 2

struct SymbolTables {
  uint8_t lengthBase[28];
  uint8_t lengthExtraBits[28];
  uint32_t distanceBase[60];
  uint8_t distanceExtraBits[60];
  uint8_t shortBase[8];
  uint8_t shortExtraBits[8];
  uint8_t lengthSlotOf[256];  // slot of a length value 0 to 255
};
const SymbolTables& symbolTables();

// Slot of a length value (coded length minus 3, or recent length minus 2).
inline int lengthSlot(uint32_t value) { return symbolTables().lengthSlotOf[value]; }

// Distance slot of (distance - 1): four slots of 0 extra bits, then two per
// count of 1 to 15 bits, fourteen of 16 bits and twelve of 18 bits.
inline int distanceSlot(uint32_t value) {
  if (value < 4) return static_cast<int>(value);
  if (value < 0x20000) {
    int top = 31 - __builtin_clz(value);
    return 2 * top + static_cast<int>((value >> (top - 1)) & 1);
  }
  if (value < 0x100000) return 34 + static_cast<int>((value - 0x20000) >> 16);
  return 48 + static_cast<int>((value - 0x100000) >> 18);
}

// Short-distance slot of (distance - 1) for distances 1 to 256.
inline int shortSlot(uint32_t value) {
  if (value < 8) return value >> 2;
  int top = 31 - __builtin_clz(value);  // 3 to 7
  return top > 6 ? 6 + static_cast<int>((value - 128) >> 6) : top - 1;
}

// Long matches at distances of 8192 and 262144 or more are one and two bytes
// longer than their length code says.
inline uint32_t lengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

// Whether a match of this length at a new distance has a code: length 2 only
// at short distances, longer ones within the length codes after the bonus.
inline bool canCodeMatch(uint32_t length, uint32_t distance) {
  if (length == 2) return distance <= kMaxShortDistance;
  uint32_t bonus = lengthBonus(distance);
  return length >= kMinLongLength + bonus && length <= kMaxLongCodedLength + bonus;
}
inline uint32_t maxMatchLength(uint32_t distance) { return kMaxLongCodedLength + lengthBonus(distance); }
inline uint32_t minLongLength(uint32_t distance) { return kMinLongLength + lengthBonus(distance); }

// Long distances in slots above 9 send their low four bits with the
// low-distance table.
inline bool slotHasLowCode(int slot) { return slot > 9; }
uint32_t lowDistanceBits(uint32_t distance);  // of a distance in such a slot

enum TokenKind : uint8_t {
  LiteralToken,
  MatchToken,       // new distance: short code for length 2, else length code
  RecentToken,      // match at recent distance `recentIndex`
  RepeatLastToken,  // the last match again (symbol 258)
  FilterToken,      // symbol 257 and a filter record; `value` indexes the record
};

struct Token {
  uint8_t kind;
  uint8_t recentIndex;
  uint16_t length;  // bytes produced (0 for a filter record, 1 for a literal)
  uint32_t value;   // literal byte, distance, or filter record index

  static Token literal(uint8_t byte) { return Token{LiteralToken, 0, 1, byte}; }
  static Token match(uint32_t length, uint32_t distance) {
    return Token{MatchToken, 0, static_cast<uint16_t>(length), distance};
  }
  static Token recent(int index, uint32_t length, uint32_t distance) {
    return Token{RecentToken, static_cast<uint8_t>(index), static_cast<uint16_t>(length), distance};
  }
  static Token repeatLast(uint32_t length, uint32_t distance) {
    return Token{RepeatLastToken, 0, static_cast<uint16_t>(length), distance};
  }
  static Token filter(uint32_t recordIndex) { return Token{FilterToken, 0, 0, recordIndex}; }
};

// Whether a match token codes its distance with a low-distance symbol.
inline bool hasLowDistanceCode(const Token& token) {
  return token.kind == MatchToken && token.length != 2 && slotHasLowCode(distanceSlot(token.value - 1));
}

// The decoder's recent distances and last match, kept in step with the
// tokens so that a parser knows what recent codes and symbol 258 mean.
struct MatchHistory {
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;

  void pushDistance(uint32_t distance) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
  }
  void moveToFront(int index) {
    uint32_t distance = recent[index];
    for (int i = index; i > 0; --i) recent[i] = recent[i - 1];
    recent[0] = distance;
  }
  void apply(const Token& token) {
    switch (token.kind) {
      case MatchToken: pushDistance(token.value); break;
      case RecentToken: moveToFront(token.recentIndex); break;
      default: return;  // literals, 258 and filter records change nothing
    }
    lastDistance = token.value;
    lastLength = token.length;
  }
};

}  // namespace lz
