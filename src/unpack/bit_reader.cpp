#include "unpack/bit_reader.h"

#include "text/memory.h"

// The zeroed tail lets every reader peek (and the LZ decoder's fast loop load
// 8 bytes) a little past the valid data without leaving the allocation.
BitReader::BitReader() {
  size_t size = static_cast<size_t>(kInputSize) + kInputSlack;
  buffer = static_cast<uint8_t*>(allocBlockOrFail(size));
  fillBytes(buffer, 0, size);
}

BitReader::~BitReader() { freeBlock(buffer); }
