// Level 1 parser (see the header).
#include "pack/lz_parser_fast.h"

namespace lz {
namespace {

// After this many positions without a match, search every second position;
// after four times as many, every fourth.
constexpr uint32_t kSparseAfter = 256;

// Below 256 misses every position is searched. From 256 to 1023 the mask 1 passes even counts.
// From 1024 on, the mask 3 passes every fourth count. For example, misses 300 searches and 301
// does not.
bool searchHere(uint32_t misses) {
  if (misses < kSparseAfter) return true;
  uint32_t step = misses < 4 * kSparseAfter ? 1 : 3;
  return (misses & step) == 0;
}

}  // namespace

uint32_t FastParser::parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                           const ParseInput& input, std::vector<Token>& out) {
  const PriceModel& prices = *input.prices;
  const uint8_t* data = window.data();
  uint32_t end = window.end();
  // The sums reach kMaxMatchLength past stop, clamped to the end, because a token started before
  // stop may run that far.
  literals_.compute(window, pos, stop + kMaxMatchLength < end ? stop + kMaxMatchLength : end, prices);
  while (pos < stop) {
    uint32_t limit = end - pos < kMaxMatchLength ? end - pos : kMaxMatchLength;
    Choice best = bestRecentChoice(window, pos, limit, history, prices, literals_);
    // A skipped position goes into neither the buckets nor head2_.
    if (pos + kHashBytes <= end && (best.value > 0 || searchHere(misses_))) {
      Match matches[BucketFinder::kMaxMatches];
      int count = finder_.findAndInsert(window, pos, limit, matches);
      // Only the last entry the finder returns is weighed.
      if (count) considerMatch(matches[count - 1], pos, history, prices, literals_, best);
      // The slot is held by reference so that shortCandidates still sees the previous position of
      // these two bytes before it is overwritten with pos.
      uint32_t& head = head2_[hash2(data + pos)];
      if (best.value <= 0) {
        int found = shortCandidates(window, pos, limit, head, 0, matches, 0);
        if (found) considerMatch(matches[0], pos, history, prices, literals_, best);
      }
      head = pos;
    }
    if (best.value <= 0) {
      out.push_back(Token::literal(data[pos]));
      ++pos;
      ++misses_;
      continue;
    }
    misses_ = 0;
    out.push_back(best.token);
    history.apply(best.token);
    uint32_t next = pos + best.token.length;
    // Only positions with kHashBytes bytes left can be inserted. The guard keeps end - kHashBytes
    // from wrapping when the data is shorter than that.
    uint32_t enterEnd = end >= kHashBytes ? end - kHashBytes + 1 : 0;
    // Positions inside a match go into the buckets but not into head2_.
    for (uint32_t p = pos + 1; p < next && p < enterEnd; ++p) finder_.insert(window, p);
    pos = next;
  }
  // This can be past stop when the last match runs beyond it.
  return pos;
}

void FastParser::enter(const LzWindow& window, uint32_t pos, uint32_t stop) {
  for (uint32_t p = pos; p < stop && p + kHashBytes <= window.end(); ++p) {
    finder_.insert(window, p);
    head2_[hash2(window.data() + p)] = p;
  }
}

void FastParser::rebase(uint32_t shift) {
  finder_.rebase(shift);
  // head2_ has one entry per two-byte value, 65536 in all.
  rebasePositions(head2_.get(), 65536, shift);
}

}  // namespace lz
