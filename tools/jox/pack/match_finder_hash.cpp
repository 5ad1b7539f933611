// Hash-based match finders (see the header).
#include "pack/match_finder_hash.h"

#include "pack/lz_parser_tokens.h"

namespace lz {

BucketFinder::BucketFinder(int hashBits)
    : hashBits_(hashBits), buckets_(new uint32_t[static_cast<size_t>(kWays) << hashBits]()) {}

Match BucketFinder::findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit) {
  const uint8_t* data = window.data();
  uint32_t* bucket = &buckets_[static_cast<size_t>(hash4(data + pos, hashBits_)) * kWays];
  uint32_t lowest = window.lowestSource(pos);
  Match best = {0, 0};
  uint32_t head = load32(data + pos);
  for (int way = 0; way < kWays; ++way) {
    uint32_t candidate = bucket[way];
    if (candidate < lowest || candidate >= pos || load32(data + candidate) != head) continue;
    uint32_t length = 4 + commonLength(data + pos + 4, data + candidate + 4, limit - 4);
    if (length > best.length) best = Match{length, pos - candidate};
  }
  for (int way = kWays - 1; way > 0; --way) bucket[way] = bucket[way - 1];
  bucket[0] = pos;
  if (best.length > limit) best.length = limit;
  return best;
}

void BucketFinder::insert(const LzWindow& window, uint32_t pos) {
  uint32_t* bucket = &buckets_[static_cast<size_t>(hash4(window.data() + pos, hashBits_)) * kWays];
  for (int way = kWays - 1; way > 0; --way) bucket[way] = bucket[way - 1];
  bucket[0] = pos;
}

void BucketFinder::rebase(uint32_t shift) {
  rebasePositions(buckets_.get(), static_cast<size_t>(kWays) << hashBits_, shift);
}

ChainFinder::ChainFinder(uint32_t windowSize, int hashBits, int maxDepth, uint32_t niceLength)
    : mask_(windowSize - 1),
      hashBits_(hashBits),
      maxDepth_(maxDepth),
      niceLength_(niceLength),
      head2_(new uint32_t[65536]()),
      head3_(new uint32_t[65536]()),
      head4_(new uint32_t[size_t{1} << hashBits]()),
      chain_(new uint32_t[windowSize]()) {}

int shortCandidates(const LzWindow& window, uint32_t pos, uint32_t limit, uint32_t c2, uint32_t c3,
                    Match* out, int count) {
  const uint8_t* data = window.data();
  uint32_t lowest = window.lowestSource(pos);
  uint32_t best = count ? out[count - 1].length : 1;
  if (c2 >= lowest && c2 < pos && pos - c2 <= kMaxShortDistance && best < 2 && limit >= 2 &&
      data[c2] == data[pos] && data[c2 + 1] == data[pos + 1]) {
    uint32_t length = 2 + commonLength(data + pos + 2, data + c2 + 2, limit - 2);
    out[count++] = Match{length, pos - c2};
    best = length;
  }
  if (c3 >= lowest && c3 < pos && best < 3 && limit >= 3) {
    uint32_t length = commonLength(data + pos, data + c3, limit);
    if (length > best && length >= 3) out[count++] = Match{length, pos - c3};
  }
  return count;
}

int ChainFinder::findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out) {
  const uint8_t* data = window.data();
  const uint8_t* current = data + pos;
  uint32_t h2 = hash2(current), h3 = hash3(current, 16), h4 = hash4(current, hashBits_);
  int count = shortCandidates(window, pos, limit, head2_[h2], head3_[h3], out, 0);
  uint32_t best = count ? out[count - 1].length : 3;
  uint32_t candidate = head4_[h4];
  chain_[pos & mask_] = candidate;
  head2_[h2] = head3_[h3] = head4_[h4] = pos;

  uint32_t lowest = window.lowestSource(pos);
  uint32_t nice = niceLength_ < limit ? niceLength_ : limit;
  for (int depth = maxDepth_; depth > 0 && candidate >= lowest && candidate < pos; --depth) {
    const uint8_t* source = data + candidate;
    if (best < limit && source[best] == current[best] && load32(source) == load32(current)) {
      uint32_t length = commonLength(current, source, limit);
      if (length > best) {
        best = length;
        if (count == kMaxMatches) --count;
        out[count++] = Match{length, pos - candidate};
        if (length >= nice) break;
      }
    }
    candidate = chain_[candidate & mask_];
  }
  return count;
}

void ChainFinder::insert(const LzWindow& window, uint32_t pos) {
  const uint8_t* current = window.data() + pos;
  uint32_t h4 = hash4(current, hashBits_);
  chain_[pos & mask_] = head4_[h4];
  head2_[hash2(current)] = head3_[hash3(current, 16)] = head4_[h4] = pos;
}

void ChainFinder::rebase(uint32_t shift) {
  rebasePositions(head2_.get(), 65536, shift);
  rebasePositions(head3_.get(), 65536, shift);
  rebasePositions(head4_.get(), size_t{1} << hashBits_, shift);
  rebasePositions(chain_.get(), mask_ + 1, shift);
}

}  // namespace lz
