// Fuzz target for the LZ decoder (with its table blocks, PPM blocks, filter
// records and filtered output). The first four input bytes choose the run:
//   byte 0  bit 0: version 36 instead of 29
//           bit 1: two files, the second one solid
//   byte 1  refill cap in 16-byte units (0: whole requests), so that input
//           arrives in small pieces and the careful loop runs often
//   byte 2-3  destination size in units of 16 bytes (little-endian)
// The rest is the packed data (split at its middle for two files). Every
// input is decoded twice, with the fast loop and with the careful loop
// alone; both must write the same bytes and leave the same state.
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "archive/packed_stream.h"
#include "crypto/crc32.h"
#include "unpack/lz_decoder.h"

// The core is built without run-time type information, so the vptr check of
// the undefined-behaviour sanitizer has no type data for its classes.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("vptr"))), apply_to = function)
#endif

namespace {

struct FuzzRun {
  PackedStream stream;
  LzDecoder decoder{&stream};

  explicit FuzzRun(bool fast) {
    decoder.prepareWindow(nullptr);
    decoder.fastLoopEnabled = fast;
    decoder.filterMachine.stepBudget = 200000;  // each input ends quickly
  }
  void file(const uint8_t* data, size_t size, int64_t destination, int version, bool solid) {
    stream.resetStream();
    stream.setMemoryInput(data, size);
    stream.setMemoryOutput(nullptr, 0);  // bytes are only counted and checksummed
    decoder.destinationSize = destination;
    decoder.decode(version, solid);
  }
};

bool sameState(const FuzzRun& a, const FuzzRun& b) {
  const LzDecoder& x = a.decoder;
  const LzDecoder& y = b.decoder;
  return a.stream.unpackedCrc == b.stream.unpackedCrc &&
         a.stream.processedUnpacked == b.stream.processedUnpacked && x.decodePos == y.decodePos &&
         x.flushedPos == y.flushedPos && x.bytesWritten == y.bytesWritten &&
         x.reader.bytePosition == y.reader.bytePosition && x.reader.bitOffset == y.reader.bitOffset &&
         x.inputEnd == y.inputEnd && x.tablesPresent == y.tablesPresent && x.blockMode == y.blockMode &&
         x.lowDistanceCarry == y.lowDistanceCarry && x.lowDistanceRepeats == y.lowDistanceRepeats &&
         x.lastMatchDistance == y.lastMatchDistance && x.lastMatchLength == y.lastMatchLength &&
         x.pendingFilters.length == y.pendingFilters.length;
}

}  // namespace

// True when the fast and the careful loop agree on the input.
bool checkLzDecoderInput(const uint8_t* data, size_t size) {
  static FuzzRun* fast = nullptr;
  static FuzzRun* careful = nullptr;
  if (!fast) {
    Crc32::buildTable();
    fast = new FuzzRun(true);
    careful = new FuzzRun(false);
  }
  if (size < 4) return true;
  int version = (data[0] & 1) ? 36 : 29;
  bool twoFiles = (data[0] & 2) != 0;
  int32_t chunk = data[1] * 16;
  int64_t destination = static_cast<int64_t>(data[2] | (data[3] << 8)) * 16;
  data += 4;
  size -= 4;
  size_t firstSize = twoFiles ? size / 2 : size;

  for (FuzzRun* run : {fast, careful}) {
    // The same starting window for every input keeps runs reproducible.
    __builtin_memset(run->decoder.window, 0, kWindowSize);
    run->decoder.readChunkLimit = chunk;
    run->file(data, firstSize, destination, version, false);
  }
  if (!sameState(*fast, *careful)) return false;
  if (!twoFiles) return true;
  for (FuzzRun* run : {fast, careful}) {
    run->file(data + firstSize, size - firstSize, destination, version, true);
  }
  return sameState(*fast, *careful);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif

#ifndef LZ_DECODER_FUZZER_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!checkLzDecoderInput(data, size)) __builtin_trap();
  return 0;
}
#endif
