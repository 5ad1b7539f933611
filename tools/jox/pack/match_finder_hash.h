// Hash-based match finders. BucketFinder: a small table of 4-way buckets of
// recent positions per 4-byte hash, for the fastest level. ChainFinder: hash
// chains over the whole window (a head per 4-byte hash and a link per
// position), plus the latest position of each 2-byte and 3-byte hash for
// short matches.
#pragma once

#include <memory>

#include "pack/match_finder.h"

namespace lz {

class BucketFinder {
 public:
  explicit BucketFinder(int hashBits);
  // The longest match of at least 4 bytes at `pos`, length 0 if none; `pos`
  // is entered into its bucket. `limit` bounds the length.
  Match findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit);
  void insert(const LzWindow& window, uint32_t pos);
  void rebase(uint32_t shift);

 private:
  static constexpr int kWays = 4;
  int hashBits_;
  std::unique_ptr<uint32_t[]> buckets_;
};

class ChainFinder {
 public:
  ChainFinder(uint32_t windowSize, int hashBits, int maxDepth, uint32_t niceLength);
  // Matches at `pos` with rising lengths (at most kMaxMatches), after
  // entering `pos`; lengths are at most `limit`. Needs 4 readable bytes.
  int findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out);
  void insert(const LzWindow& window, uint32_t pos);
  void rebase(uint32_t shift);

  static constexpr int kMaxMatches = 16;

 private:
  uint32_t mask_;
  int hashBits_;
  int maxDepth_;
  uint32_t niceLength_;
  std::unique_ptr<uint32_t[]> head2_;  // 65536 entries, by the two bytes
  std::unique_ptr<uint32_t[]> head3_;  // 65536 entries
  std::unique_ptr<uint32_t[]> head4_;
  std::unique_ptr<uint32_t[]> chain_;  // previous position with the same hash
};

// Short candidates from the 2-byte and 3-byte heads, shared with the tree
// finder: appends a length-2 match within the short distances and a length-3
// match when they exist and are longer than what `out` holds.
int shortCandidates(const LzWindow& window, uint32_t pos, uint32_t limit, uint32_t c2, uint32_t c3,
                    Match* out, int count);

}  // namespace lz
