// BitWriter: appends bit fields to a byte vector, most significant bit of each
// byte first, the order in which the LZ decoder's bit reader takes them.
// Bits gather in a 64-bit accumulator and leave in whole bytes, so a field
// costs a shift and an or; flush() pads the last byte with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(&out) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  // The low `count` bits of `value` (count 0 to 32), highest first.
  void putBits(uint32_t value, int count) {
    accumulator_ = (accumulator_ << count) | (value & maskOf(count));
    pending_ += count;
    if (pending_ >= 32) drainBytes();
  }
  void putBit(bool bit) { putBits(bit ? 1 : 0, 1); }
  // A byte as an 8-bit field, wherever the bit position is.
  void putByteField(uint8_t value) { putBits(value, 8); }

  // Zero bits up to the next byte boundary (the table block starts there).
  void alignToByte() {
    int fill = (8 - (pending_ & 7)) & 7;
    putBits(0, fill);
    drainBytes();
  }
  // Aligns and moves every complete byte to the vector.
  void flush() { alignToByte(); }

  bool aligned() const { return (pending_ & 7) == 0; }
  // Bits written so far, including those still in the accumulator.
  uint64_t bitCount() const { return (static_cast<uint64_t>(out_->size()) << 3) + pending_; }
  std::vector<uint8_t>& bytes() { return *out_; }

 private:
  static uint64_t maskOf(int count) { return count >= 64 ? ~0ull : (1ull << count) - 1; }
  // Moves whole bytes out; at most 7 bits stay behind.
  void drainBytes() {
    while (pending_ >= 8) {
      pending_ -= 8;
      out_->push_back(static_cast<uint8_t>(accumulator_ >> pending_));
    }
  }

  std::vector<uint8_t>* out_;
  uint64_t accumulator_ = 0;  // the last `pending_` bits are unwritten
  int pending_ = 0;
};
