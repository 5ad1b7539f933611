// Binary-tree match finder for the strongest levels. Every position is a node
// in the tree of its 4-byte hash bucket, ordered by the bytes that follow it;
// walking from the bucket's root towards the new string meets the candidates
// with the longest common runs, and the walk re-links the tree so the new
// position becomes the root. Reports all improving matches, shortest first.
#pragma once

#include <memory>

#include "pack/match_finder.h"

namespace lz {

class TreeFinder {
 public:
  TreeFinder(uint32_t windowSize, int hashBits, int maxDepth, uint32_t niceLength);
  // Matches at `pos` with rising lengths (at most kMaxMatches), lengths at
  // most `limit`; enters `pos` into the tree. Needs 4 readable bytes.
  int findAndInsert(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out);
  // Enters `pos` without collecting matches.
  void insert(const LzWindow& window, uint32_t pos, uint32_t limit);
  void rebase(uint32_t shift);

  static constexpr int kMaxMatches = 24;

 private:
  int walk(const LzWindow& window, uint32_t pos, uint32_t limit, Match* out, int count);

  uint32_t mask_;
  int hashBits_;
  int maxDepth_;
  uint32_t niceLength_;
  std::unique_ptr<uint32_t[]> head2_;
  std::unique_ptr<uint32_t[]> head3_;
  std::unique_ptr<uint32_t[]> head4_;
  // Two children per position: [0] strings below it, [1] strings above.
  std::unique_ptr<uint32_t[]> children_;
};

}  // namespace lz
