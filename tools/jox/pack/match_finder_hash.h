// Hash-bucket match finder for the fast and lazy levels. Each 4-byte hash
// owns a bucket of the most recent positions with that hash, kept as a ring;
// a search reads one bucket (one or two cache lines), fetches all its
// candidates at once and compares them. Unlike a chain through the whole
// window, whose every step waits for the one before, the candidates' bytes
// are fetched in parallel, which is what a 4 MiB window needs. The latest
// position of each 2-byte and 3-byte hash adds the short matches.
#pragma once

#include <memory>

#include "pack/match_finder.h"

namespace lz {

class BucketFinder {
 public:
  // ways: positions kept per bucket (a power of two, at most 64);
  // withShort: also keep the 2-byte and 3-byte heads for short matches.
  BucketFinder(int hashBits, int ways, uint32_t niceLength, bool withShort);
  // Matches at `pos` with rising lengths (at most kMaxMatches), after
  // entering `pos`; lengths are at most `limit`. Needs 4 readable bytes.
  // With short heads, length-2 and length-3 matches are looked for too.
  int findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out);
  void insert(const LzWindow& window, uint32_t pos);
  void rebase(uint32_t shift);

  static constexpr int kMaxMatches = 16;

 private:
  int hashBits_;
  int ways_;
  uint32_t niceLength_;
  bool withShort_;
  std::unique_ptr<uint32_t[]> buckets_;  // ways_ positions per bucket
  std::unique_ptr<uint8_t[]> newest_;    // per bucket: slot of the newest
  std::unique_ptr<uint32_t[]> head2_;    // 65536 entries, by the two bytes
  std::unique_ptr<uint32_t[]> head3_;    // 65536 entries
};

// Short candidates from the 2-byte and 3-byte heads, shared with the tree
// finder: appends a length-2 match within the short distances and a length-3
// match when they exist and are longer than what `out` holds.
int shortCandidates(const LzWindow& window, uint32_t pos, uint32_t limit, uint32_t c2, uint32_t c3,
                    Match* out, int count);

}  // namespace lz
