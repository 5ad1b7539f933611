// FilterBlockChooser: decides for one block of a filter region whether a
// standard filter pays, and which: the block is packed plainly and through
// each candidate filter by a small level-1 LZ encoder, and the smallest
// result wins, the filter record's own bytes counted in. A filter that is
// not smaller is left out, so a region that only looked like code or
// samples costs nothing but the trial. The fast methods try the filters on
// the first part of each block only (setProbeBytes), so the trials do not
// cost more than the packing itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/file_layout.h"
#include "pack/filter_record_writer.h"

class LzEncoder;

struct FilteredBlock {
  bool filtered;
  FilterInvocation invocation;  // block start 0: the block follows the record at once
  std::vector<uint8_t> data;    // the bytes to code: the filter's input form
};

class FilterBlockChooser {
 public:
  FilterBlockChooser();
  ~FilterBlockChooser();

  // Bytes of each block that the trials pack (0: the whole block).
  void setProbeBytes(size_t bytes) { probeBytes_ = bytes; }
  // `block` starts at file position `position` (the x86 filters' R6);
  // `records` tells which definitions the decoder holds already.
  void choose(const std::vector<uint8_t>& block, uint64_t position, const FilterRegion& region,
              const FilterRecordWriter& records, FilteredBlock* out);

 private:
  size_t packedSize(const std::vector<uint8_t>& data);

  std::unique_ptr<LzEncoder> probe_;
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> trial_;
  std::vector<uint8_t> probeBlock_;
  size_t probeBytes_ = 0;
};

// The filter's input form of `block` for candidate `c` and its invocation;
// false when the filter cannot code this block.
bool applyCandidate(const FilterCandidate& c, const std::vector<uint8_t>& block, uint64_t position,
                    std::vector<uint8_t>* out, FilterInvocation* invocation);
