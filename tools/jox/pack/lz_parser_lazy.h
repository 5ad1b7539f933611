// Levels 2 and 3: lazy parsing over hash buckets. The best choice at a
// position is held back while the next position (up to `lookahead` of them)
// offers a choice that saves more; the bytes passed over become literals.
#pragma once

#include "pack/lz_parser.h"
#include "pack/match_finder_hash.h"

namespace lz {

struct LazySettings {
  int ways;              // candidates kept per hash bucket
  uint32_t niceLength;   // a match this long is taken at once
  int lookahead;         // positions to look ahead before taking a match
};

class LazyParser : public Parser {
 public:
  LazyParser(uint32_t windowSize, LazySettings settings);
  uint32_t parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                 const ParseInput& input, std::vector<Token>& out) override;
  void enter(const LzWindow& window, uint32_t pos, uint32_t stop) override;
  void rebase(uint32_t shift) override;

 private:
  Choice bestAt(const LzWindow& window, uint32_t pos, const MatchHistory& history, const PriceModel& prices);
  void enterUpTo(const LzWindow& window, uint32_t stop);

  LazySettings settings_;
  BucketFinder finder_;
  LiteralSums literals_;
  uint32_t entered_ = 0;  // positions below this are in the finder
};

}  // namespace lz
