// PpmMemoryInput: the LZ decoder's input buffer over bytes in memory, refilled
// by the same rules (unread bytes kept, moved down once the position passes
// 16384, reads in multiples of 16), so the PPM model can be run alone by the
// packer's checks, the tests, the benchmarks and the fuzzer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/range_decoder.h"

struct PpmMemoryInput {
  const uint8_t* data;
  size_t size;
  size_t offset = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kInputSize + kInputSlack, 0);
  int32_t position = 0;
  int32_t inputEnd = 0;

  PpmMemoryInput(const uint8_t* bytes, size_t count) : data(bytes), size(count) { refill(); }
  explicit PpmMemoryInput(const std::vector<uint8_t>& bytes) : PpmMemoryInput(bytes.data(), bytes.size()) {}

  bool refill() {
    int32_t unread = inputEnd - position;
    if (unread < 0) return false;
    if (position > 16384) {
      if (unread > 0) std::memmove(buffer.data(), buffer.data() + position, static_cast<size_t>(unread));
      position = 0;
      inputEnd = unread;
    }
    size_t want = static_cast<size_t>(kInputSize - inputEnd) & ~static_cast<size_t>(15);
    size_t got = std::min(want, size - offset);
    if (got) std::memcpy(buffer.data() + inputEnd, data + offset, got);
    offset += got;
    inputEnd += static_cast<int32_t>(got);
    return true;
  }
  // What the LZ decoder does before every symbol.
  bool refillIfLow() { return position <= inputEnd - 30 || refill(); }
  static bool refillThunk(void* owner) { return static_cast<PpmMemoryInput*>(owner)->refill(); }
  PpmInput input() {
    PpmInput in;
    in.buffer = buffer.data();
    in.bytePosition = &position;
    in.refill = refillThunk;
    in.owner = this;
    return in;
  }
  // Bytes of the data consumed so far.
  size_t consumed() const { return offset - static_cast<size_t>(inputEnd - position); }
};
