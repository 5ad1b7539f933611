// Levels 4 and 5: near-optimal parsing. The binary-tree finder collects the
// matches of every position of a segment once; then a shortest-path pass over
// the segment finds the cheapest token sequence by the current prices, each
// position carrying the recent distances of the best path into it (so recent
// codes and the repeat of the last match are priced where they really
// apply). Further passes re-price from the tokens of the previous one.
#pragma once

#include "pack/lz_parser.h"
#include "pack/match_finder_tree.h"

namespace lz {

struct OptimalSettings {
  int treeDepth;         // tree nodes visited per position
  uint32_t niceLength;   // matches this long end the search and are taken whole
  int passes;            // shortest-path passes per segment
};

class OptimalParser : public Parser {
 public:
  OptimalParser(uint32_t windowSize, OptimalSettings settings);
  uint32_t parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                 const ParseInput& input, std::vector<Token>& out) override;
  void enter(const LzWindow& window, uint32_t pos, uint32_t stop) override;
  void rebase(uint32_t shift) override;

 private:
  struct Node {
    uint32_t cost;
    Token token;          // the last token of the best path to here
    MatchHistory state;   // after that path (set when the node is expanded)
  };

  void collectMatches(const LzWindow& window, uint32_t pos, uint32_t stop);
  void findPath(const LzWindow& window, uint32_t pos, uint32_t count, const MatchHistory& history,
                const PriceModel& prices);
  void expandRecent(const LzWindow& window, uint32_t pos, uint32_t i, uint32_t count, const PriceModel& prices);
  void expandMatches(uint32_t i, uint32_t count, const PriceModel& prices);
  void relax(uint32_t target, uint32_t cost, const Token& token) {
    if (cost < nodes_[target].cost) {
      nodes_[target].cost = cost;
      nodes_[target].token = token;
    }
  }
  void tracePath(uint32_t count, std::vector<Token>& tokens) const;

  OptimalSettings settings_;
  TreeFinder finder_;
  uint32_t entered_ = 0;
  std::vector<uint32_t> matchStart_;  // per position: first entry in matches_
  std::vector<Match> matches_;
  std::vector<uint8_t> insideLong_;   // inside a long match: only literals leave
  std::vector<Node> nodes_;
  uint32_t skipUntil_ = 0;            // positions below: inside a long recent match
};

}  // namespace lz
