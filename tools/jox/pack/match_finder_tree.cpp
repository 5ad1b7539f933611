// Binary-tree match finder (see the header).
#include "pack/match_finder_tree.h"

#include "pack/match_finder_hash.h"

namespace lz {

TreeFinder::TreeFinder(uint32_t windowSize, int hashBits, int maxDepth, uint32_t niceLength)
    : mask_(windowSize - 1),
      hashBits_(hashBits),
      maxDepth_(maxDepth),
      niceLength_(niceLength),
      head2_(new uint32_t[65536]()),
      head3_(new uint32_t[65536]()),
      head4_(new uint32_t[size_t{1} << hashBits]()),
      children_(new uint32_t[2 * static_cast<size_t>(windowSize)]()) {}

// Walks the bucket's tree from its root, splitting it around the new string:
// candidates below it gather in its left subtree, those above in its right.
// `known*` are the common runs with the nearest bounds on each side, which
// every candidate further down shares.
int TreeFinder::walk(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out, int count) {
  const uint8_t* data = window.data();
  const uint8_t* current = data + pos;
  uint32_t h4 = hash4(current, hashBits_);
  uint32_t candidate = head4_[h4];
  head4_[h4] = pos;
  uint32_t* below = &children_[2 * (pos & mask_)];
  uint32_t* above = below + 1;
  uint32_t knownBelow = 0, knownAbove = 0;
  uint32_t best = count ? out[count - 1].length : 3;
  uint32_t lowest = window.lowestSource(pos);
  uint32_t nice = niceLength_ < limit ? niceLength_ : limit;
  for (int depth = maxDepth_;; --depth) {
    if (candidate < lowest || candidate >= pos || depth == 0) {
      *below = *above = 0;
      break;
    }
    const uint8_t* source = data + candidate;
    uint32_t length = knownBelow < knownAbove ? knownBelow : knownAbove;
    length += commonLength(current + length, source + length, nice - length);
    uint32_t* node = &children_[2 * (candidate & mask_)];
    if (length > best && out) {
      best = length;
      if (count == kMaxMatches) --count;
      out[count++] = Match{length, pos - candidate};
    }
    if (length >= nice) {
      // Equal as far as we look: the new position takes the old one's place.
      *below = node[0];
      *above = node[1];
      break;
    }
    if (source[length] < current[length]) {
      *below = candidate;
      below = &node[1];
      candidate = node[1];
      knownBelow = length;
    } else {
      *above = candidate;
      above = &node[0];
      candidate = node[0];
      knownAbove = length;
    }
  }
  return count;
}

int TreeFinder::findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out) {
  const uint8_t* current = window.data() + pos;
  uint32_t h2 = hash2(current), h3 = hash3(current, 16);
  int count = shortCandidates(window, pos, limit, head2_[h2], head3_[h3], out, 0);
  head2_[h2] = head3_[h3] = pos;
  count = walk(window, pos, limit, out, count);
  // The walk looks no further than the nice length; stretch the longest.
  if (count && out[count - 1].length == niceLength_ && niceLength_ < limit) {
    Match& longest = out[count - 1];
    const uint8_t* data = window.data();
    longest.length += commonLength(current + longest.length, data + pos - longest.distance + longest.length,
                                   limit - longest.length);
  }
  return count;
}

void TreeFinder::insert(const LzWindow& window, uint32_t pos, uint32_t limit) {
  const uint8_t* current = window.data() + pos;
  head2_[hash2(current)] = head3_[hash3(current, 16)] = pos;
  walk(window, pos, limit, nullptr, 0);
}

void TreeFinder::rebase(uint32_t shift) {
  rebasePositions(head2_.get(), 65536, shift);
  rebasePositions(head3_.get(), 65536, shift);
  rebasePositions(head4_.get(), size_t{1} << hashBits_, shift);
  rebasePositions(children_.get(), 2 * (static_cast<size_t>(mask_) + 1), shift);
}

}  // namespace lz
