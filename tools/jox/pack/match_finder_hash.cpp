// Hash-bucket match finder (see the header).
#include "pack/match_finder_hash.h"

#include "pack/lz_parser_tokens.h"

namespace lz {

// Every table starts zeroed, and a stored 0 never passes `candidate >= lowest`, because
// lowestSource returns at least 1, so empty slots are skipped without a separate flag.
BucketFinder::BucketFinder(int hashBits, int ways, uint32_t niceLength, bool withShort)
    : hashBits_(hashBits),
      ways_(ways),
      niceLength_(niceLength),
      withShort_(withShort),
      buckets_(new uint32_t[static_cast<size_t>(ways) << hashBits]()),
      newest_(new uint8_t[size_t{1} << hashBits]()),
      head2_(new uint32_t[65536]()),
      head3_(new uint32_t[65536]()) {}

int shortCandidates(const LzWindow& window, uint32_t pos, uint32_t limit, uint32_t c2, uint32_t c3,
                    Match* out, int count) {
  const uint8_t* data = window.data();
  uint32_t lowest = window.lowestSource(pos);
  // With nothing found yet, `best` is 1, so any length-2 hit qualifies; the byte compare guards
  // against a stale head.
  uint32_t best = count ? out[count - 1].length : 1;
  if (c2 >= lowest && c2 < pos && pos - c2 <= kMaxShortDistance && best < 2 && limit >= 2 &&
      data[c2] == data[pos] && data[c2 + 1] == data[pos + 1]) {
    uint32_t length = 2 + commonLength(data + pos + 2, data + c2 + 2, limit - 2);
    out[count++] = Match{length, pos - c2};
    best = length;
  }
  // The 3-byte head is tried only when no candidate of length 3 or more exists yet; a hash
  // collision shows up as a short common run and is dropped by `length >= 3`.
  if (c3 >= lowest && c3 < pos && best < 3 && limit >= 3) {
    uint32_t length = commonLength(data + pos, data + c3, limit);
    if (length > best && length >= 3) out[count++] = Match{length, pos - c3};
  }
  return count;
}

int BucketFinder::findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out) {
  const uint8_t* data = window.data();
  const uint8_t* current = data + pos;
  int count = 0;
  if (withShort_) {
    uint32_t h2 = hash2(current), h3 = hash3(current, 16);
    count = shortCandidates(window, pos, limit, head2_[h2], head3_[h3], out, 0);
    head2_[h2] = head3_[h3] = pos;
  }
  uint32_t h4 = hash4(current, hashBits_);
  uint32_t* bucket = &buckets_[static_cast<size_t>(h4) * ways_];
  uint32_t mask = static_cast<uint32_t>(ways_ - 1);
  uint32_t newest = newest_[h4];
  uint32_t lowest = window.lowestSource(pos);
  for (int way = 0; way < ways_; ++way) {
    // Reads the ring newest to oldest; the mask needs `ways` to be a power of two, e.g. ways 8,
    // newest 2 gives slots 2, 1, 0, 7, 6…
    uint32_t candidate = bucket[(newest - way) & mask];
    if (candidate >= lowest && candidate < pos) __builtin_prefetch(data + candidate);
  }
  uint32_t best = count ? out[count - 1].length : 3;
  uint32_t nice = niceLength_ < limit ? niceLength_ : limit;
  uint32_t head = load32(current);
  for (int way = 0; way < ways_ && best < nice; ++way) {
    uint32_t candidate = bucket[(newest - way) & mask];
    if (candidate < lowest || candidate >= pos) continue;
    const uint8_t* source = data + candidate;
    // A longer match must agree at index `best`, so one byte rejects most candidates before the
    // 4-byte compare that catches hash collisions.
    if (source[best] != current[best] || load32(source) != head) continue;
    uint32_t length = 4 + commonLength(current + 4, source + 4, limit - 4);
    if (length <= best) continue;
    best = length;
    // When `out` is full, the last entry is overwritten; the new length is larger, so the lengths
    // stay rising.
    if (count == kMaxMatches) --count;
    out[count++] = Match{length, pos - candidate};
  }
  // `pos` is stored only after the search, so it never matches itself; it overwrites the oldest
  // slot.
  newest = (newest + 1) & mask;
  bucket[newest] = pos;
  newest_[h4] = static_cast<uint8_t>(newest);
  return count;
}

void BucketFinder::insert(const LzWindow& window, uint32_t pos) {
  const uint8_t* current = window.data() + pos;
  uint32_t h4 = hash4(current, hashBits_);
  uint32_t newest = (newest_[h4] + 1u) & static_cast<uint32_t>(ways_ - 1);
  buckets_[static_cast<size_t>(h4) * ways_ + newest] = pos;
  newest_[h4] = static_cast<uint8_t>(newest);
  if (withShort_) head2_[hash2(current)] = head3_[hash3(current, 16)] = pos;
}

// `newest_` holds ring slots, not positions, so it needs no shift.
void BucketFinder::rebase(uint32_t shift) {
  rebasePositions(buckets_.get(), static_cast<size_t>(ways_) << hashBits_, shift);
  rebasePositions(head2_.get(), 65536, shift);
  rebasePositions(head3_.get(), 65536, shift);
}

}  // namespace lz
