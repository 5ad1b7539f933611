/*
 * Codes one file's bytes into the output: add() moves through the sorted filter regions with
 * region_ as a forward-only cursor. Bytes outside any region go straight to addPlain; bytes inside
 * a region collect in block_, and flushBlock hands them to the chooser. A filtered block is
 * written as a record followed by the filtered bytes, through LZ or PPM as begin() set up. Call
 * begin, then add any number of times, then end, which flushes the last partial block and closes
 * the LZ or PPM part.
 */
#include "pack/file_encoder.h"

#include <algorithm>

#include "pack/filter_block_chooser.h"
#include "pack/filter_record_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

bool FileEncoder::begin(const FileEncoderParts& parts, bool solid, const PpmBlockStart* ppm,
                        std::vector<uint8_t>* out) {
  parts_ = parts;
  // With no chooser the regions are dropped, so every byte takes the plain path and flushBlock
  // never uses a null chooser.
  if (!parts_.chooser) parts_.regions = nullptr;
  position_ = 0;
  region_ = 0;
  block_.clear();
  blockRegion_ = nullptr;
  filtered_ = 0;
  kinds_ = 0;
  if (!solid) parts_.records->reset();  // the decoder clears its filters
  parts_.lz->beginFile(solid, *out);
  if (!parts_.ppm) return true;
  // The LZ part must close before the PPM block's parameters are written.
  parts_.lz->endForPpm();
  return parts_.ppm->beginBlock(out, ppm->order, ppm->memoryMb, ppm->reset, ppm->escape);
}

// The region that holds `position`, or null.
const FilterRegion* FileEncoder::regionAt(uint64_t position) {
  if (!parts_.regions) return nullptr;
  const std::vector<FilterRegion>& regions = *parts_.regions;
  while (region_ < regions.size() && regions[region_].end <= position) region_++;
  if (region_ < regions.size() && regions[region_].begin <= position) return &regions[region_];
  return nullptr;
}

void FileEncoder::add(const uint8_t* data, size_t size) {
  while (size) {
    const FilterRegion* r = regionAt(position_);
    size_t taken = r ? gather(r, data, size) : addUpToRegion(data, size);
    position_ += taken;
    data += taken;
    size -= taken;
    // For example, with blockSize 0x1E000 and a region 0x30000 long, blocks of 0x1E000 and 0x12000
    // are flushed, the second at r->end.
    if (r && (block_.size() == r->blockSize || position_ == r->end)) flushBlock();
  }
}

// Plain bytes up to the next region.
size_t FileEncoder::addUpToRegion(const uint8_t* data, size_t size) {
  const std::vector<FilterRegion>* regions = parts_.regions;
  if (regions && region_ < regions->size()) {
    // regionAt found no region here, so the next region begins after position_ and the difference
    // is positive.
    size = static_cast<size_t>(std::min<uint64_t>(size, (*regions)[region_].begin - position_));
  }
  addPlain(data, size);
  return size;
}

// Bytes of region `r` into the block being gathered.
size_t FileEncoder::gather(const FilterRegion* r, const uint8_t* data, size_t size) {
  if (block_.empty()) blockStart_ = position_, blockRegion_ = r;
  // The least of the input left, the region left and the room left in the block.
  size_t take = static_cast<size_t>(std::min<uint64_t>({size, r->end - position_, r->blockSize - block_.size()}));
  block_.insert(block_.end(), data, data + take);
  return take;
}

void FileEncoder::addPlain(const uint8_t* data, size_t size) {
  if (!parts_.ppm) {
    parts_.lz->addData(data, size);
    return;
  }
  for (size_t i = 0; i < size; i++) parts_.ppm->encodeByte(data[i]);
  if (parts_.keepHistory) parts_.lz->addDecodedHistory(data, size);
}

void FileEncoder::addRecord(const std::vector<uint8_t>& record) {
  if (parts_.ppm) {
    parts_.ppm->encodeFilterRecordBytes(record.data(), record.size());
  } else {
    parts_.lz->addFilterRecord(record.data(), record.size());
  }
}

void FileEncoder::flushBlock() {
  if (block_.empty()) return;
  FilteredBlock chosen;
  parts_.chooser->choose(block_, blockStart_, *blockRegion_, *parts_.records, &chosen);
  std::vector<uint8_t> record;
  // If the record cannot be built, the unfiltered bytes are coded instead.
  if (chosen.filtered && parts_.records->build(chosen.invocation, &record)) {
    addRecord(record);
    filtered_++;
    kinds_ |= 1u << chosen.invocation.kind;
    addPlain(chosen.data.data(), chosen.data.size());
  } else {
    addPlain(block_.data(), block_.size());
  }
  block_.clear();
}

void FileEncoder::end() {
  flushBlock();
  if (parts_.ppm) {
    parts_.ppm->endFile();
    parts_.lz->endFileInPpm();
  } else {
    parts_.lz->endFile();
  }
}
