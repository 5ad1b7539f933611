// Level 1: greedy parsing over a small table of 4-way hash buckets. Each
// position checks the recent distances, its bucket and, when those offer
// nothing, the last place of its two bytes, and takes the choice that saves
// most; on data that keeps missing, it searches only every
// second or fourth position until something matches again.
#pragma once

#include "pack/lz_parser.h"
#include "pack/match_finder_hash.h"

namespace lz {

class FastParser : public Parser {
 public:
  FastParser() : finder_(15, 4, kMaxMatchLength, false) {}
  uint32_t parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                 const ParseInput& input, std::vector<Token>& out) override;
  void enter(const LzWindow& window, uint32_t pos, uint32_t stop) override;
  void rebase(uint32_t shift) override;

 private:
  BucketFinder finder_;
  // Latest position of each 2-byte value, for length-2 matches at short
  // distances (the buckets hold 4-byte hashes only).
  std::unique_ptr<uint32_t[]> head2_{new uint32_t[65536]()};
  LiteralSums literals_;
  uint32_t misses_ = 0;  // positions in a row without a match
};

}  // namespace lz
