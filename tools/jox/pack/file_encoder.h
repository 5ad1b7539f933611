// FileEncoder: codes one file's bytes into the packed stream, through the
// LZ encoder or as a PPM block, with a filter record in front of every
// filtered block. Bytes arrive in pieces of any size; those inside a filter
// region gather into blocks of the region's block length (the last block of
// a region may be shorter), which FilterBlockChooser then codes plainly or
// filtered.
//
// A PPM file: the LZ part closes (symbol 256 with the new-table bit when the
// decoder holds tables), the PPM block's parameters follow, then every byte
// through the model; the bytes also enter the LZ encoder's history, since
// they sit in the decoder's window. The file ends with PPM command 2, after
// which the decoder holds no tables: a solid file that follows starts with
// a table block, LZ or PPM (a PPM block without the reset bit keeps the
// model). Entering the PPM bytes into the LZ encoder's match finder costs
// about as much as LZ coding them, so it is left out when no later file
// continues the stream (`keepHistory` false); the LZ encoder is then out of
// step with the decoder and must start afresh with the next file.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/file_layout.h"

class FilterBlockChooser;
class FilterRecordWriter;
class LzEncoder;
class PpmEncoder;

// How a PPM block starts.
struct PpmBlockStart {
  int order;
  int memoryMb;
  bool reset;      // a new model; otherwise the model carries on
  int escape;      // the new command escape byte, or -1 to keep it
};

struct FileEncoderParts {
  LzEncoder* lz;
  PpmEncoder* ppm;              // null: LZ blocks only
  FilterRecordWriter* records;
  FilterBlockChooser* chooser;  // null: no filters
  const std::vector<FilterRegion>* regions;  // may be null
  bool keepHistory;             // a PPM file's bytes enter the LZ encoder's history
};

class FileEncoder {
 public:
  // Starts the file; false when the PPM parameters are refused.
  bool begin(const FileEncoderParts& parts, bool solid, const PpmBlockStart* ppm, std::vector<uint8_t>* out);
  void add(const uint8_t* data, size_t size);
  void end();

  uint32_t filteredBlocks() const { return filtered_; }
  // Bit k set: standard filter kind k was used.
  uint32_t filterKinds() const { return kinds_; }

 private:
  const FilterRegion* regionAt(uint64_t position);
  size_t addUpToRegion(const uint8_t* data, size_t size);
  size_t gather(const FilterRegion* r, const uint8_t* data, size_t size);
  void addPlain(const uint8_t* data, size_t size);
  void addRecord(const std::vector<uint8_t>& record);
  void flushBlock();

  FileEncoderParts parts_ = {};
  uint64_t position_ = 0;       // file bytes taken so far
  size_t region_ = 0;           // the first region not yet behind position_
  std::vector<uint8_t> block_;  // bytes of the filter block being gathered
  const FilterRegion* blockRegion_ = nullptr;
  uint64_t blockStart_ = 0;
  uint32_t filtered_ = 0;
  uint32_t kinds_ = 0;
};
