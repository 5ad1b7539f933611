// The encoder's view of the history: a buffer of twice the window size into
// which input is copied, and the helpers every match finder shares. When the
// buffer is full its upper half slides down, so positions stay below 2^32 on
// inputs of any size; finders then subtract the same amount from what they
// store. Position 0 of the buffer is never offered as a match (a stored 0
// means "none"), which costs at most one match right after a reset or slide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace lz {

struct Match {
  uint32_t length;
  uint32_t distance;
};

class LzWindow {
 public:
  // windowSize: a power of two, the largest distance a match may have.
  explicit LzWindow(uint32_t windowSize);

  uint32_t windowSize() const { return windowSize_; }
  const uint8_t* data() const { return data_.get(); }
  uint32_t end() const { return end_; }          // valid bytes
  uint32_t room() const { return capacity_ - end_; }
  // Matches may not reach before this (the start of the current solid run).
  uint32_t historyStart() const { return historyStart_; }
  // Lowest position a match from `pos` may start at (never 0).
  uint32_t lowestSource(uint32_t pos) const {
    uint32_t low = pos > windowSize_ ? pos - windowSize_ : 0;
    if (low < historyStart_) low = historyStart_;
    return low ? low : 1;
  }

  // Appends up to room() bytes; returns how many were taken.
  uint32_t append(const uint8_t* source, size_t size);
  // Moves the newest windowSize bytes down; returns the shift (0 when there
  // was nothing to drop). Only valid while room() is 0.
  uint32_t slide();
  // A new, independent stream starts at the current end.
  void startNewHistory() { historyStart_ = end_; }

 private:
  uint32_t windowSize_;
  uint32_t capacity_;
  uint32_t end_ = 0;
  uint32_t historyStart_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

// Length of the common run of `a` and `b`, at most `limit`.
inline uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Hashes of the next 2, 3 and 4 bytes into `bits` bits.
inline uint32_t hash2(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t hash3(const uint8_t* p, int bits) {
  return ((load32(p) & 0xFFFFFF) * 0x9E3779B1u) >> (32 - bits);
}
inline uint32_t hash4(const uint8_t* p, int bits) { return (load32(p) * 0x9E3779B1u) >> (32 - bits); }

// Subtracts `shift` from stored positions; those that fall below become 0.
void rebasePositions(uint32_t* positions, size_t count, uint32_t shift);

}  // namespace lz
