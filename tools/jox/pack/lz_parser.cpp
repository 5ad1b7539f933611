// Shared pieces of the parsers and the choice of parser by level.
#include "pack/lz_parser.h"

#include "pack/lz_parser_fast.h"
#include "pack/lz_parser_lazy.h"
#include "pack/lz_parser_optimal.h"

namespace lz {

// Any level outside 1 to 4, including 0 and negative values, gets the strongest optimal settings.
// The braces are {ways, niceLength, lookahead} for LazySettings and {treeDepth, niceLength,
// passes} for OptimalSettings. Level 1 does not take windowSize.
std::unique_ptr<Parser> createParser(int level, uint32_t windowSize) {
  switch (level) {
    case 1: return std::unique_ptr<Parser>(new FastParser());
    case 2: return std::unique_ptr<Parser>(new LazyParser(windowSize, LazySettings{8, 24, 1}));
    case 3: return std::unique_ptr<Parser>(new LazyParser(windowSize, LazySettings{32, 64, 2}));
    case 4: return std::unique_ptr<Parser>(new OptimalParser(windowSize, OptimalSettings{24, 64, 1}));
    default: return std::unique_ptr<Parser>(new OptimalParser(windowSize, OptimalSettings{96, 160, 2}));
  }
}

// sums_[j] holds the price of the j literals from `from` on, so sum(pos, length) is valid for from
// <= pos and pos + length <= to. For example, with from = 100 and literal prices 8 and 9 at 100
// and 101, sums_ starts {0, 8, 17} and sum(100, 2) = 17.
void LiteralSums::compute(const LzWindow& window, uint32_t from, uint32_t to, const PriceModel& prices) {
  base_ = from;
  sums_.resize(to - from + 1);
  const uint8_t* data = window.data();
  uint32_t total = 0;
  sums_[0] = 0;
  for (uint32_t p = from; p < to; ++p) {
    total += prices.literal(data[p]);
    sums_[p - from + 1] = total;
  }
}

// best starts at value 0, so a recent token replaces it only when it saves strictly more than its
// bytes cost as literals. A distance is skipped when it is zero, reaches before the start of the
// data, or reaches below the window's lowest source.
Choice bestRecentChoice(const LzWindow& window, uint32_t pos, uint32_t limit, const MatchHistory& history,
                        const PriceModel& prices, const LiteralSums& literals) {
  Choice best = {Token::literal(0), 0};
  const uint8_t* data = window.data();
  uint32_t lowest = window.lowestSource(pos);
  uint32_t longest = limit < kMaxRecentLength ? limit : kMaxRecentLength;
  for (int k = 0; k < 4; ++k) {
    uint32_t distance = history.recent[k];
    if (distance == 0 || distance > pos || pos - distance < lowest) continue;
    // A cheap two-byte check comes before the full comparison in commonLength.
    if (data[pos] != data[pos - distance] || data[pos + 1] != data[pos + 1 - distance]) continue;
    uint32_t length = commonLength(data + pos, data + pos - distance, longest);
    if (length < 2) continue;
    // The unsigned difference is cast, so a token dearer than its literals gets a negative value
    // and loses.
    int32_t value = static_cast<int32_t>(literals.sum(pos, length) - prices.recent(k, length));
    if (value > best.value) best = Choice{Token::recent(k, length, distance), value};
    // Only recent slot 0 offers the repeat of the last match. The repeat covers lastLength bytes,
    // not the whole common length. For example, with lastLength 5 and a common length of 7, a
    // repeat of 5 is weighed against a recent token of 7.
    if (k == 0 && history.lastLength >= 2 && history.lastLength <= length) {
      uint32_t repeat = history.lastLength;
      value = static_cast<int32_t>(literals.sum(pos, repeat) - prices.repeatLast());
      if (value > best.value) best = Choice{Token::repeatLast(repeat, distance), value};
    }
  }
  return best;
}

// Recent distances return at once; they are priced by bestRecentChoice. The length is clipped to
// what the distance allows, and current is replaced only by a strictly larger value.
void considerMatch(Match match, uint32_t pos, const MatchHistory& history, const PriceModel& prices,
                   const LiteralSums& literals, Choice& current) {
  uint32_t distance = match.distance;
  if (isRecent(history, distance)) return;
  uint32_t length = match.length;
  if (length > maxMatchLength(distance)) length = maxMatchLength(distance);
  if (!canCodeMatch(length, distance)) return;
  int32_t value = static_cast<int32_t>(literals.sum(pos, length) - prices.match(length, distance));
  if (value > current.value) current = Choice{Token::match(length, distance), value};
}

}  // namespace lz
