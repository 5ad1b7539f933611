// PpmEncoder: writes PPM blocks that the module's LZ decoder reads back. It
// drives the very model the decoder uses (PpmCore through ppm_coding.h) with
// a range encoder that is the exact inverse of the module's range decoder.
//
// Use:
//   beginBlock(&out, order, memoryMb, reset, newEscapeSymbol)
//       appends the parameter bytes. The first has its top bit set: it is the
//       table block's PPM marker, so the caller's bit stream must be
//       byte-aligned here. reset starts a new model of `order` (2 to 16, 19,
//       22, ... 64) in a heap of memoryMb MiB (1 to 256); without reset the
//       model and its statistics carry on and only the range coder restarts.
//       newEscapeSymbol (0 to 255) replaces the command escape byte; -1 keeps it.
//   encodeByte(b)                 one output byte (the escape byte is sent as
//                                 escape + a command outside the table)
//   encodeMatch(length, distance) a match, where a command can express it
//   encodeFilterRecordBytes(...)  command 3 and a filter record's bytes
//   endForTables()                escape + 0 and flush: the caller appends a
//                                 table block (LZ or PPM) right behind
//   endFile()                     escape + 2 and flush: the file's data ends
// After the flush the decoder's read position is exactly behind the block's
// bytes. A solid stream's next file starts with a table block again, so call
// beginBlock (reset false to keep the model) before coding more.
// The escape byte starts as 2, as the decoder's does for a non-solid stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/ppm_core.h"

// The carry-less range encoder: the inverse of RangeDecoder, operation by
// operation, including the range truncation rule of normalise.
struct RangeEncoder {
  uint32_t low = 0, range = 0xFFFFFFFF;
  uint32_t lowCount = 0, highCount = 0, scale = 1;
  int32_t target = -1;  // the byte being coded
  std::vector<uint8_t>* out = nullptr;

  void start(std::vector<uint8_t>* sink) {
    out = sink;
    low = 0;
    range = 0xFFFFFFFF;
  }
  // Coder operations for ppm_coding.h.
  bool countFor(uint32_t total) {
    scale = total;
    return true;
  }
  void countBinary() { scale = 1u << kBinaryScaleBits; }
  bool hit(uint32_t, int symbol) const { return symbol == target; }
  bool mayHit(uint32_t) const { return true; }
  void consume() {
    range /= scale;
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void normalise() {
    for (;;) {
      if ((low ^ (low + range)) >= (1u << 24)) {
        if (range >= (1u << 15)) break;
        range = (0u - low) & ((1u << 15) - 1);
      }
      out->push_back(static_cast<uint8_t>(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // The four bytes of low: the decoder's code register reads them last.
  void flush() {
    for (int i = 0; i < 4; i++, low <<= 8) out->push_back(static_cast<uint8_t>(low >> 24));
  }
};

class PpmEncoder {
 public:
  bool beginBlock(std::vector<uint8_t>* out, int order, int memoryMb, bool reset, int newEscapeSymbol);
  bool encodeByte(uint8_t b);
  // Command 5 (distance 1, length 4 to 259) or 4 (distance 2 to 2^24 + 1,
  // length 32 to 287); false when neither fits.
  bool encodeMatch(uint32_t length, uint32_t distance);
  bool encodeFilterRecordBytes(const uint8_t* bytes, size_t count);
  bool endForTables();
  bool endFile();

  int escapeSymbol() const { return escape_; }
  // The order code of a model order, or -1 when the order has none.
  static int orderCode(int order);
  const PpmCore& model() const { return core_; }

 private:
  bool codeRaw(uint8_t b);
  bool codeCommand(uint8_t command);
  bool finish(uint8_t command);

  PpmCore core_;
  RangeEncoder coder_;
  int escape_ = 2;
  bool open_ = false;
};
