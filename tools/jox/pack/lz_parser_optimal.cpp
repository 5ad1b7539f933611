// Levels 4 and 5 parser (see the header).
#include "pack/lz_parser_optimal.h"

#include <algorithm>

namespace lz {
namespace {

// Cost of a node not yet reached; any real cost relaxes it.
constexpr uint32_t kNoPath = ~0u;

}  // namespace

OptimalParser::OptimalParser(uint32_t windowSize, OptimalSettings settings)
    : settings_(settings), finder_(windowSize, 18, settings.treeDepth, settings.niceLength) {}

void OptimalParser::enter(const LzWindow& window, uint32_t pos, uint32_t stop) {
  uint32_t end = window.end();
  // Starting at the larger of entered_ and pos inserts no position twice. Each insert is given the
  // bytes left, capped at kMaxMatchLength.
  for (uint32_t p = entered_ > pos ? entered_ : pos; p < stop && p + kHashBytes <= end; ++p) {
    finder_.insert(window, p, end - p < kMaxMatchLength ? end - p : kMaxMatchLength);
  }
  if (entered_ < stop) entered_ = stop;
}

void OptimalParser::rebase(uint32_t shift) {
  finder_.rebase(shift);
  entered_ = entered_ > shift ? entered_ - shift : 0;
}

// matches_ is one flat list, and matchStart_[p - pos] is where position p's matches begin.
// Positions without kHashBytes bytes, or already entered, get an empty range. After a match of
// niceLength or more, the positions it covers are only inserted and flagged in insideLong_. For
// example, a match of 80 at p with a nice length of 64 flags p + 1 through p + 79.
void OptimalParser::collectMatches(const LzWindow& window, uint32_t pos, uint32_t stop) {
  uint32_t count = stop - pos, end = window.end();
  matchStart_.assign(count + 1, 0);
  insideLong_.assign(count + 1, 0);
  matches_.clear();
  uint32_t longUntil = pos;
  Match found[TreeFinder::kMaxMatches];
  for (uint32_t p = pos; p < stop; ++p) {
    matchStart_[p - pos] = static_cast<uint32_t>(matches_.size());
    uint32_t limit = end - p < kMaxMatchLength ? end - p : kMaxMatchLength;
    if (p + kHashBytes > end || p < entered_) continue;
    entered_ = p + 1;
    if (p < longUntil) {
      insideLong_[p - pos] = 1;
      finder_.insert(window, p, limit);
      continue;
    }
    int n = finder_.findAndInsert(window, p, limit, found);
    matches_.insert(matches_.end(), found, found + n);
    if (n && found[n - 1].length >= settings_.niceLength) longUntil = p + found[n - 1].length;
  }
  // The closing entry lets the last position use the range [matchStart_[i], matchStart_[i + 1]).
  matchStart_[count] = static_cast<uint32_t>(matches_.size());
}

// Recent distances are weighed from node i using the history of the best path into it. Lengths are
// capped at count - i, so no token passes the end of the segment. A distance that repeats an
// earlier slot is skipped. A recent match of niceLength or more relaxes only its full length and
// sets skipUntil_, so the positions it covers are not expanded.
void OptimalParser::expandRecent(const LzWindow& window, uint32_t pos, uint32_t i, uint32_t count,
                                 const PriceModel& prices) {
  const Node& node = nodes_[i];
  const MatchHistory& state = node.state;
  const uint8_t* data = window.data();
  uint32_t p = pos + i;
  uint32_t lowest = window.lowestSource(p);
  uint32_t longest = count - i < kMaxRecentLength ? count - i : kMaxRecentLength;
  for (int k = 0; k < 4; ++k) {
    uint32_t distance = state.recent[k];
    if (distance == 0 || distance > p || p - distance < lowest) continue;
    bool seen = false;
    for (int j = 0; j < k; ++j) seen = seen || state.recent[j] == distance;
    if (seen || data[p] != data[p - distance]) continue;
    uint32_t length = commonLength(data + p, data + p - distance, longest);
    if (length < 2) continue;
    if (k == 0 && state.lastLength >= 2 && state.lastLength <= length) {
      relax(i + state.lastLength, node.cost + prices.repeatLast(), Token::repeatLast(state.lastLength, distance));
    }
    if (length >= settings_.niceLength) {
      relax(i + length, node.cost + prices.recent(k, length), Token::recent(k, length, distance));
      skipUntil_ = std::max(skipUntil_, i + length);
      continue;
    }
    for (uint32_t l = 2; l <= length; ++l) {
      relax(i + l, node.cost + prices.recent(k, l), Token::recent(k, l, distance));
    }
  }
}

// Entries are taken in the finder's order. covered is the longest length an earlier entry at this
// position has already offered, so a later entry only relaxes lengths past it. For example, after
// an entry of length 6, one of length 10 relaxes lengths 7 to 10. Recent distances relax nothing
// here but still raise covered.
void OptimalParser::expandMatches(uint32_t i, uint32_t count, const PriceModel& prices) {
  const Node& node = nodes_[i];
  uint32_t covered = 1;  // lengths up to this are offered by a closer match
  for (uint32_t m = matchStart_[i]; m < matchStart_[i + 1]; ++m) {
    Match match = matches_[m];
    uint32_t distance = match.distance;
    uint32_t length = std::min({match.length, maxMatchLength(distance), count - i});
    if (isRecent(node.state, distance)) {
      covered = std::max(covered, length);
      continue;
    }
    uint32_t first = std::max(covered + 1, 2u);
    // The short code for length 2 is tried only while no earlier entry has covered anything.
    if (first == 2 && length >= 2 && canCodeMatch(2, distance)) {
      relax(i + 2, node.cost + prices.match(2, distance), Token::match(2, distance));
    }
    uint32_t distancePrice = prices.distancePrice(distance);
    for (uint32_t l = std::max(first, minLongLength(distance)); l <= length; ++l) {
      relax(i + l, node.cost + prices.longMatch(l, distance, distancePrice), Token::match(l, distance));
    }
    covered = std::max(covered, length);
  }
}

// Nodes are visited in order, so node i's cost and token are final when it is reached. Its history
// is then built from the node its token started at. For example, node 5 reached by a match of 3
// copies node 2's state and applies that match. Every node is relaxed by a literal, so every node
// gets a path.
void OptimalParser::findPath(const LzWindow& window, uint32_t pos, uint32_t count, const MatchHistory& history,
                             const PriceModel& prices) {
  nodes_.assign(count + 1, Node{kNoPath, Token::literal(0), MatchHistory()});
  nodes_[0].cost = 0;
  nodes_[0].state = history;
  skipUntil_ = 0;
  const uint8_t* data = window.data();
  for (uint32_t i = 0; i < count; ++i) {
    Node& node = nodes_[i];
    if (i > 0) {
      node.state = nodes_[i - (node.token.length ? node.token.length : 1)].state;
      node.state.apply(node.token);
    }
    uint8_t byte = data[pos + i];
    relax(i + 1, node.cost + prices.literal(byte), Token::literal(byte));
    if (insideLong_[i] || i < skipUntil_) continue;
    expandRecent(window, pos, i, count, prices);
    expandMatches(i, count, prices);
  }
}

// The walk goes back from the end of the segment. Only the appended tokens are reversed, so what
// tokens held before stays in place.
void OptimalParser::tracePath(uint32_t count, std::vector<Token>& tokens) const {
  size_t first = tokens.size();
  for (uint32_t i = count; i > 0; i -= nodes_[i].token.length) tokens.push_back(nodes_[i].token);
  std::reverse(tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.end());
}

// The whole segment [pos, stop) is always coded and stop is returned. Matches are collected once
// and reused by every pass. The prices are a copy, so input.prices is left unchanged. One pass is
// added when the counts hold fewer symbols than a quarter of the segment: for example, 500 counted
// against 4000 bytes.
uint32_t OptimalParser::parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                              const ParseInput& input, std::vector<Token>& out) {
  if (pos >= stop) return pos;
  uint32_t count = stop - pos;
  collectMatches(window, pos, stop);
  PriceModel prices = *input.prices;
  int passes = settings_.passes;
  uint64_t seen = 0;
  for (uint32_t c : input.counts->main) seen += c;
  if (seen < count / 4) ++passes;  // little to price by yet: one pass to learn
  std::vector<Token> tokens;
  for (int pass = 0; pass < passes; ++pass) {
    if (pass > 0) {
      // The counts are copied fresh on each pass, so only the previous pass's tokens are added to
      // the input counts.
      SymbolCounts counts = *input.counts;
      for (const Token& token : tokens) counts.addToken(token);
      prices.setFromCounts(counts);
      tokens.clear();
    }
    findPath(window, pos, count, history, prices);
    tracePath(count, tokens);
  }
  // History moves only with the tokens of the final pass.
  for (const Token& token : tokens) {
    out.push_back(token);
    history.apply(token);
  }
  return stop;
}

}  // namespace lz
