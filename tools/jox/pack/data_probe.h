// Cheap looks at data before it is packed: whether a stretch is worth the
// LZ encoder's time at all, whether it reads like text, and which byte value
// is rarest (a good command escape for PPM blocks).
//
// Incompressible stretches are told by two measures per 64 KiB piece: the
// order-0 entropy of its bytes and of the differences between neighbouring
// bytes (1 to 4 apart, for samples and pixels), all near 8 bits for random,
// encrypted and already compressed data, and repeats of 64 bytes or more, found through
// content-defined anchors (a rolling hash over the last 64 bytes whose top
// bits are zero marks an anchor; the same hash seen again is a repeat). Both
// run at memory speed, so random data is never handed to the match finders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes judged at a time.
constexpr size_t kProbePiece = size_t{1} << 16;

// Remembers anchors of the data seen so far (about the LZ window's reach).
class RepeatIndex {
 public:
  RepeatIndex();
  // Counts the anchors in `data` and how many of them were seen before;
  // enters them. The rolling hash carries on from the previous call.
  void scan(const uint8_t* data, size_t size, uint32_t* anchors, uint32_t* repeats);

 private:
  std::vector<uint64_t> slots_;
  uint64_t hash_ = 0;
};

// Order-0 entropy of the bytes, in bits per byte (0 for no data).
double byteEntropy(const uint8_t* data, size_t size);

// Whether a piece (up to kProbePiece bytes) would pack to nearly its own
// size: high entropy and no long repeats. Updates `repeats`.
bool pieceLooksIncompressible(const uint8_t* data, size_t size, RepeatIndex* repeats);

// Bytes of `data` in pieces that look incompressible.
size_t incompressibleBytes(const uint8_t* data, size_t size, RepeatIndex* repeats);

// Whether the data reads like text: nearly all bytes printable ASCII,
// white space or parts of UTF-8 and 8-bit code page letters.
bool looksLikeText(const uint8_t* data, size_t size);

// The byte value that occurs least often (the lowest such value), preferring
// `preferred` when it occurs no more often than the rarest.
int rarestByte(const uint8_t* data, size_t size, int preferred);
