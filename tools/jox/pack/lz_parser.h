// Parsers turn the bytes of the history window into tokens. Three kinds, by
// level: a fast greedy parser over a small bucket table (level 1), a lazy
// parser over wider hash buckets that looks one or two positions ahead
// before it takes a match (levels 2 and 3), and a near-optimal parser over binary
// trees that finds the cheapest path through a whole segment with the token
// prices, re-pricing and parsing again for further passes (levels 4 and 5).
// All of them weigh literals, new distances, recent distances and the repeat
// of the last match by price, and keep MatchHistory in step.
#pragma once

#include <memory>
#include <vector>

#include "pack/lz_parser_prices.h"
#include "pack/match_finder.h"

namespace lz {

// Positions need this many bytes from them before a finder can hash them.
constexpr uint32_t kHashBytes = 4;

struct ParseInput {
  const PriceModel* prices;     // prices to start from
  const SymbolCounts* counts;   // the counts they came from (for re-pricing)
};

class Parser {
 public:
  virtual ~Parser() = default;
  // Tokens for the window bytes from `pos` on, appended to `out`; parsing
  // ends at the first token boundary at or after `stop` (a match may run on
  // to the end of the window's data) and returns it. `history` is updated.
  virtual uint32_t parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                         const ParseInput& input, std::vector<Token>& out) = 0;
  // Enters positions [pos, stop) into the finder without coding them (bytes
  // that reach the decoder's window another way).
  virtual void enter(const LzWindow& window, uint32_t pos, uint32_t stop) = 0;
  // The window slid down by `shift`.
  virtual void rebase(uint32_t shift) = 0;
};

// Level 1 to 5; `windowSize` is the largest distance.
std::unique_ptr<Parser> createParser(int level, uint32_t windowSize);

// Prefix sums of literal prices over a stretch of the window, so a match's
// value (what its bytes would cost as literals minus its own price) is two
// lookups.
class LiteralSums {
 public:
  void compute(const LzWindow& window, uint32_t from, uint32_t to, const PriceModel& prices);
  uint32_t sum(uint32_t pos, uint32_t length) const { return sums_[pos + length - base_] - sums_[pos - base_]; }

 private:
  uint32_t base_ = 0;
  std::vector<uint32_t> sums_;
};

// A token with its value: literal prices saved minus the token's price.
struct Choice {
  Token token;
  int32_t value;
};

// The best match at a recent distance or repeat of the last match at `pos`,
// or a choice with value 0 when none pays. `limit` bounds the length.
Choice bestRecentChoice(const LzWindow& window, uint32_t pos, uint32_t limit, const MatchHistory& history,
                        const PriceModel& prices, const LiteralSums& literals);
// The better of `current` and a match of `match.length` at `match.distance`,
// shortened where its code needs it; distances that are recent are left to
// bestRecentChoice.
void considerMatch(Match match, uint32_t pos, const MatchHistory& history, const PriceModel& prices,
                   const LiteralSums& literals, Choice& current);

// Whether `distance` is one of the recent distances.
inline bool isRecent(const MatchHistory& history, uint32_t distance) {
  return history.recent[0] == distance || history.recent[1] == distance || history.recent[2] == distance ||
         history.recent[3] == distance;
}

}  // namespace lz
