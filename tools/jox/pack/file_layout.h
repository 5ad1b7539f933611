// Where a file's data could use a standard filter, read from its first
// bytes: the code of PE and ELF executables for x86 and x86-64 (call, or
// call-and-jump, addresses made absolute), the samples of PCM WAV files
// (audio or delta filter, one byte channel per byte of a sample frame), the
// pixels of 24- and 32-bit BMP and uncompressed TGA images (RGB filter with
// the row width, or delta), and tables of fixed-size records (delta, with
// the record size found from the byte differences that repeat best).
//
// Each region lists the filters worth trying and the block length its
// blocks are cut to: below the filter machine's limits (0x3C000 bytes for
// the x86 filters, which work in place; 0x1E000 for the others, which write
// their output behind their input) and a whole number of sample frames or
// pixel rows, so that every block starts where the filter's prediction
// restarts cleanly. Whether a filter pays is decided per block by packing
// it both ways (FilterBlockChooser).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Block lengths: in-place filters, and filters that copy.
constexpr uint32_t kX86BlockLimit = 0x3C000;
constexpr uint32_t kCopyingBlockLimit = 0x1E000;

struct FilterCandidate {
  int kind;           // StandardFilterKind
  uint32_t channels;  // R0: channels (delta, audio) or row width in bytes (RGB)
  uint32_t start;     // R1 of the RGB filter: where the first whole pixel begins
};

struct FilterRegion {
  uint64_t begin, end;  // file positions
  uint32_t blockSize;
  int candidateCount;
  FilterCandidate candidates[2];
};

// The regions of a file of `fileSize` bytes whose first `headSize` bytes are
// `head`, sorted and without overlaps (replacing `regions`).
void findFilterRegions(const uint8_t* head, size_t headSize, uint64_t fileSize, std::vector<FilterRegion>* regions);

// The record size (2 to 32) at which byte differences are much more regular
// than the bytes themselves, or 0 when there is none.
uint32_t findRecordSize(const uint8_t* data, size_t size);
