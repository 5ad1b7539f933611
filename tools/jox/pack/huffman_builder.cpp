// Length-limited code lengths: plain Huffman when its longest code fits,
// else package-merge, where each level of the list holds the leaves and the
// pairs of the level below, sorted by weight, and the cheapest 2n - 2 items
// of the top level decide how deep each leaf goes.
#include "pack/huffman_builder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lz {
namespace {

struct Item {
  uint64_t weight;
  bool isPackage;
};

// The next level: pairs of `below` merged with the leaves by weight.
std::vector<Item> mergeLevel(const std::vector<Item>& below, const std::vector<uint64_t>& leaves) {
  std::vector<Item> level;
  level.reserve(leaves.size() + below.size() / 2);
  size_t leaf = 0, pair = 0, pairs = below.size() / 2;
  while (leaf < leaves.size() || pair < pairs) {
    uint64_t packaged = pair < pairs ? below[2 * pair].weight + below[2 * pair + 1].weight : 0;
    if (pair >= pairs || (leaf < leaves.size() && leaves[leaf] <= packaged)) {
      level.push_back(Item{leaves[leaf++], false});
    } else {
      level.push_back(Item{packaged, true});
      ++pair;
    }
  }
  return level;
}

// Plain Huffman lengths of the sorted leaves by the two-queue method (the
// merged nodes come out in rising weight); returns the longest length.
int huffmanLengths(const std::vector<uint64_t>& leaves, std::vector<int>& depth) {
  size_t n = leaves.size();
  std::vector<uint64_t> merged(n - 1);
  std::vector<size_t> parent(2 * n - 1);  // leaves 0..n-1, merged nodes n..
  size_t leaf = 0, next = 0;
  for (size_t k = 0; k + 1 < n; ++k) {
    uint64_t sum = 0;
    for (int pick = 0; pick < 2; ++pick) {
      if (leaf < n && (next >= k || leaves[leaf] <= merged[next])) {
        sum += leaves[leaf];
        parent[leaf++] = n + k;
      } else {
        sum += merged[next];
        parent[n + next++] = n + k;
      }
    }
    merged[k] = sum;
  }
  std::vector<int> level(2 * n - 1, 0);
  for (size_t node = 2 * n - 2; node-- > 0;) level[node] = level[parent[node]] + 1;
  depth.assign(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(n));
  return *std::max_element(depth.begin(), depth.end());
}

}  // namespace

void buildCodeLengths(const uint32_t* counts, int count, int maxBits, uint8_t* lengths) {
  std::memset(lengths, 0, static_cast<size_t>(count));
  std::vector<int> used;
  for (int s = 0; s < count; ++s) {
    if (counts[s]) used.push_back(s);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return counts[a] < counts[b]; });
  std::vector<uint64_t> leaves;
  for (int s : used) leaves.push_back(counts[s]);
  // Most codes fit the limit as they are; package-merge only when not.
  std::vector<int> depth;
  if (huffmanLengths(leaves, depth) <= maxBits) {
    for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = static_cast<uint8_t>(depth[i]);
    return;
  }

  std::vector<std::vector<Item>> levels;
  levels.push_back(mergeLevel({}, leaves));
  for (int depth = 1; depth < maxBits; ++depth) levels.push_back(mergeLevel(levels.back(), leaves));

  // Walk down: the leaves among the chosen items are the lightest ones, and
  // each chosen package takes two items of the level below.
  size_t take = 2 * used.size() - 2;
  for (int depth = maxBits - 1; depth >= 0 && take > 0; --depth) {
    size_t packages = 0, leafCount = 0;
    for (size_t i = 0; i < take; ++i) {
      if (levels[depth][i].isPackage) {
        ++packages;
      } else {
        ++leafCount;
      }
    }
    for (size_t i = 0; i < leafCount; ++i) ++lengths[used[i]];
    take = 2 * packages;
  }
}

void assignCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t perLength[16] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s] & 15];
  perLength[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < count; ++s) {
    int bits = lengths[s] & 15;
    codes[s] = static_cast<uint16_t>(bits ? next[bits]++ : 0);
  }
}

uint64_t codedBits(const uint32_t* counts, const uint8_t* lengths, int count) {
  uint64_t bits = 0;
  for (int s = 0; s < count; ++s) {
    if (!counts[s]) continue;
    if (!lengths[s]) return kNoCode;
    bits += static_cast<uint64_t>(counts[s]) * lengths[s];
  }
  return bits;
}

void HuffmanCode::setLengths(const uint8_t* source, int count) {
  symbolCount = count;
  std::memcpy(lengths, source, static_cast<size_t>(count));
  assignCanonicalCodes(lengths, count, codes);
}

}  // namespace lz
