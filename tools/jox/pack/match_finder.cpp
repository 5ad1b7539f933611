// The sliding history buffer shared by the match finders.
#include "pack/match_finder.h"

namespace lz {

// Matches compare up to 8 bytes at a time and hashes load 4 bytes: the
// buffer has slack behind its end so those loads never leave it.
constexpr uint32_t kReadSlack = 16;

LzWindow::LzWindow(uint32_t windowSize)
    : windowSize_(windowSize),
      capacity_(2 * windowSize),
      data_(new uint8_t[2 * static_cast<size_t>(windowSize) + kReadSlack]()) {}

uint32_t LzWindow::append(const uint8_t* source, size_t size) {
  uint32_t take = size < room() ? static_cast<uint32_t>(size) : room();
  std::memcpy(data_.get() + end_, source, take);
  end_ += take;
  std::memset(data_.get() + end_, 0, kReadSlack);
  return take;
}

uint32_t LzWindow::slide() {
  // A shift of exactly the window size keeps every position's place in the
  // finders' cyclic tables (indexed by position modulo the window size).
  if (end_ < capacity_) return 0;
  uint32_t shift = windowSize_;
  std::memmove(data_.get(), data_.get() + shift, windowSize_);
  end_ = windowSize_;
  historyStart_ = historyStart_ > shift ? historyStart_ - shift : 0;
  return shift;
}

void rebasePositions(uint32_t* positions, size_t count, uint32_t shift) {
  for (size_t i = 0; i < count; ++i) positions[i] = positions[i] > shift ? positions[i] - shift : 0;
}

}  // namespace lz
