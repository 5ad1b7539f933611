#include "pack/data_probe.h"

#include <algorithm>
#include <cmath>

namespace {

// One anchor per 1024 positions on average: top 10 bits of the hash zero.
constexpr int kAnchorShift = 54;
// Anchors remembered: about 4 MiB of data at one anchor per KiB, doubled
// so that collisions rarely push out a live one.
constexpr size_t kRepeatSlots = size_t{1} << 13;
// Above this entropy a piece gains next to nothing from Huffman-coded
// literals (under 1.3 %); below it, it is worth packing.
constexpr double kIncompressibleEntropy = 7.9;

// Random 64-bit values per byte value for the rolling hash: each step
// shifts the hash left by one, so after 64 bytes a byte has left it.
struct GearTable {
  uint64_t values[256];
  GearTable() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t& v : values) {
      state += 0x9E3779B97F4A7C15ull;
      uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      v = z ^ (z >> 31);
    }
  }
};
const GearTable kGear;

}  // namespace

RepeatIndex::RepeatIndex() : slots_(kRepeatSlots, 0) {}

void RepeatIndex::scan(const uint8_t* data, size_t size, uint32_t* anchors, uint32_t* repeats) {
  uint64_t h = hash_;
  uint32_t found = 0, seen = 0;
  for (size_t i = 0; i < size; i++) {
    h = (h << 1) + kGear.values[data[i]];
    if ((h >> kAnchorShift) != 0) continue;
    // The low bits of a hash whose top bits are zero are still well mixed.
    uint64_t& slot = slots_[(h ^ (h >> 29)) & (kRepeatSlots - 1)];
    found++;
    if (slot == h) seen++;
    slot = h;
  }
  hash_ = h;
  *anchors = found;
  *repeats = seen;
}

namespace {

double entropyOf(const uint32_t* counts, size_t size) {
  double bits = 0, n = static_cast<double>(size);
  for (int b = 0; b < 256; b++) {
    if (counts[b]) bits -= counts[b] * std::log2(counts[b] / n);
  }
  return bits / n;
}

// The lowest order-0 entropy of the bytes themselves and of the
// differences between bytes 1 to 4 apart: smooth samples and pixels use
// every byte value, but their differences do not.
double lowestEntropy(const uint8_t* data, size_t size) {
  uint32_t counts[5][256] = {};
  for (size_t i = 0; i < size; i++) {
    uint8_t b = data[i];
    counts[0][b]++;
    if (i >= 4) {
      counts[1][static_cast<uint8_t>(b - data[i - 1])]++;
      counts[2][static_cast<uint8_t>(b - data[i - 2])]++;
      counts[3][static_cast<uint8_t>(b - data[i - 3])]++;
      counts[4][static_cast<uint8_t>(b - data[i - 4])]++;
    }
  }
  double lowest = entropyOf(counts[0], size);
  for (int k = 1; k < 5 && size > 4; k++) lowest = std::min(lowest, entropyOf(counts[k], size - 4));
  return lowest;
}

}  // namespace

double byteEntropy(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  return entropyOf(counts, size);
}

bool pieceLooksIncompressible(const uint8_t* data, size_t size, RepeatIndex* repeats) {
  uint32_t anchors = 0, seen = 0;
  repeats->scan(data, size, &anchors, &seen);
  // Too little to judge: a short tail goes with the pieces before it.
  if (size < 4096) return false;
  return seen * 16 <= anchors && lowestEntropy(data, size) >= kIncompressibleEntropy;
}

size_t incompressibleBytes(const uint8_t* data, size_t size, RepeatIndex* repeats) {
  size_t total = 0;
  for (size_t at = 0; at < size; at += kProbePiece) {
    size_t n = size - at < kProbePiece ? size - at : kProbePiece;
    if (pieceLooksIncompressible(data + at, n, repeats)) total += n;
  }
  return total;
}

bool looksLikeText(const uint8_t* data, size_t size) {
  size_t control = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t b = data[i];
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F) control++;
  }
  return size > 0 && control * 200 <= size;
}

int rarestByte(const uint8_t* data, size_t size, int preferred) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = 0;
  for (int b = 1; b < 256; b++) {
    if (counts[b] < counts[best]) best = b;
  }
  return counts[preferred] <= counts[best] ? preferred : best;
}
