#include "pack/file_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/data_probe.h"
#include "unpack/filter_machine.h"

namespace {

// Headers are read from the first bytes only; every field is bounds-checked
// against them, so a short or damaged header just finds nothing.
struct Head {
  const uint8_t* data;
  size_t size;
  uint64_t fileSize;

  bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint32_t u8(uint64_t at) const { return has(at, 1) ? data[at] : 0; }
  uint32_t u16(uint64_t at) const { return has(at, 2) ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 : 0; }
  uint32_t u32(uint64_t at) const { return has(at, 4) ? u16(at) | u16(at + 2) << 16 : 0; }
  uint64_t u64(uint64_t at) const { return has(at, 8) ? u32(at) | uint64_t(u32(at + 4)) << 32 : 0; }
  bool tagAt(uint64_t at, const char* tag) const {
    size_t n = std::strlen(tag);
    return has(at, n) && std::memcmp(data + at, tag, n) == 0;
  }
};

// The largest multiple of `unit` below `limit` (limit > unit).
uint32_t blockOf(uint32_t unit, uint32_t limit) { return (limit - 1) / unit * unit; }

void addRegion(const Head& h, uint64_t begin, uint64_t length, uint32_t blockSize,
               std::initializer_list<FilterCandidate> candidates, std::vector<FilterRegion>* out) {
  uint64_t end = begin + std::min(length, h.fileSize - std::min(begin, h.fileSize));
  if (end - std::min(begin, end) < 64 || blockSize == 0) return;
  FilterRegion r = {begin, end, blockSize, 0, {}};
  for (const FilterCandidate& c : candidates) r.candidates[r.candidateCount++] = c;
  out->push_back(r);
}

void addCode(const Head& h, uint64_t begin, uint64_t length, std::vector<FilterRegion>* out) {
  addRegion(h, begin, length, kX86BlockLimit - 0x100,
            {{StandardFilterX86CallJump, 0, 0}, {StandardFilterX86Call, 0, 0}}, out);
}

// PE: the sections marked as code or executable, for i386 and AMD64.
bool findPeCode(const Head& h, std::vector<FilterRegion>* out) {
  if (!h.tagAt(0, "MZ")) return false;
  uint64_t pe = h.u32(0x3C);
  if (!h.tagAt(pe, "PE\0") || h.u8(pe + 3) != 0) return false;
  uint32_t machine = h.u16(pe + 4);
  if (machine != 0x14C && machine != 0x8664) return true;
  uint32_t sections = h.u16(pe + 6);
  uint64_t table = pe + 24 + h.u16(pe + 20);
  size_t before = out->size();
  for (uint32_t i = 0; i < sections && h.has(table + 40 * i, 40); i++) {
    uint64_t s = table + 40 * i;
    if (h.u32(s + 36) & (0x20 | 0x20000000)) addCode(h, h.u32(s + 20), h.u32(s + 16), out);
  }
  if (out->size() == before) addCode(h, 0, h.fileSize, out);
  return true;
}

// ELF: loadable segments with execute permission (program headers sit near
// the start); without them (object files) the whole file.
bool findElfCode(const Head& h, std::vector<FilterRegion>* out) {
  if (!h.tagAt(0, "\x7F" "ELF") || h.u8(5) != 1) return false;
  bool wide = h.u8(4) == 2;
  uint32_t machine = h.u16(18);
  if (machine != 3 && machine != 62) return true;
  uint64_t table = wide ? h.u64(32) : h.u32(28);
  uint32_t entrySize = h.u16(wide ? 54 : 42), count = h.u16(wide ? 56 : 44);
  size_t before = out->size();
  for (uint32_t i = 0; entrySize >= (wide ? 56u : 32u) && i < count; i++) {
    uint64_t p = table + uint64_t(entrySize) * i;
    if (!h.has(p, entrySize)) break;
    uint32_t flags = h.u32(p + (wide ? 4 : 24));
    if (h.u32(p) != 1 || !(flags & 1)) continue;
    if (wide) addCode(h, h.u64(p + 8), h.u64(p + 32), out);
    else addCode(h, h.u32(p + 4), h.u32(p + 16), out);
  }
  if (out->size() == before) addCode(h, 0, h.fileSize, out);
  return true;
}

}  // namespace

namespace {

void addFrames(const Head& h, uint64_t begin, uint64_t length, uint32_t frame, bool audio,
               std::vector<FilterRegion>* out) {
  if (frame == 0 || frame > 64) return;
  uint32_t block = blockOf(frame, kCopyingBlockLimit);
  if (audio) {
    addRegion(h, begin, length, block, {{StandardFilterAudio, frame, 0}, {StandardFilterDelta, frame, 0}}, out);
  } else {
    addRegion(h, begin, length, block, {{StandardFilterDelta, frame, 0}}, out);
  }
}

// WAV: PCM samples (plain or in the extensible format) of the data chunk.
bool findWaveSamples(const Head& h, std::vector<FilterRegion>* out) {
  if (!h.tagAt(0, "RIFF") || !h.tagAt(8, "WAVE")) return false;
  uint32_t frame = 0;
  for (uint64_t at = 12; h.has(at, 8); at += 8 + ((uint64_t(h.u32(at + 4)) + 1) & ~uint64_t(1))) {
    uint64_t size = h.u32(at + 4);
    if (h.tagAt(at, "fmt ")) {
      uint32_t format = h.u16(at + 8);
      bool pcm = format == 1 || (format == 0xFFFE && h.u16(at + 32) == 1);
      frame = pcm && h.u16(at + 22) >= 8 ? h.u16(at + 20) : 0;
    } else if (h.tagAt(at, "data")) {
      addFrames(h, at + 8, size, frame, true, out);
      break;
    }
  }
  return true;
}

// Pixels of `rowBytes` per row: the RGB filter when rows hold whole
// three-byte pixels (blocks of whole rows), and delta by bytes per pixel.
void addPixels(const Head& h, uint64_t begin, uint64_t length, uint32_t pixelBytes, uint32_t rowBytes,
               std::vector<FilterRegion>* out) {
  if (pixelBytes == 3 && rowBytes % 3 == 0 && rowBytes >= 6 && rowBytes < kCopyingBlockLimit) {
    addRegion(h, begin, length, blockOf(rowBytes, kCopyingBlockLimit),
              {{StandardFilterRgb, rowBytes, 0}, {StandardFilterDelta, 3, 0}}, out);
  } else if (pixelBytes == 3 || pixelBytes == 4) {
    addFrames(h, begin, length, pixelBytes, false, out);
  }
}

// BMP: uncompressed 24- and 32-bit pixels; rows are padded to four bytes.
bool findBitmapPixels(const Head& h, std::vector<FilterRegion>* out) {
  if (!h.tagAt(0, "BM") || h.u32(14) < 40 || h.u16(26) != 1 || h.u32(30) != 0) return false;
  uint32_t bits = h.u16(28);
  int64_t width = static_cast<int32_t>(h.u32(18)), height = static_cast<int32_t>(h.u32(22));
  if ((bits != 24 && bits != 32) || width <= 0 || width > 0x1000000 || height == 0) return true;
  uint64_t rowBytes = (uint64_t(width) * (bits / 8) + 3) & ~uint64_t(3);
  uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  addPixels(h, h.u32(10), rowBytes * rows, bits / 8, static_cast<uint32_t>(rowBytes), out);
  return true;
}

// TGA (no signature at the start): an uncompressed true-colour image whose
// pixels end at most 64 KiB (footer and extension area) before the file.
bool findTargaPixels(const Head& h, std::vector<FilterRegion>* out) {
  if (!h.has(0, 18) || h.u8(1) != 0 || h.u8(2) != 2) return false;
  uint32_t bits = h.u8(16), width = h.u16(12), height = h.u16(14);
  for (int i = 3; i < 8; i++) {
    if (h.u8(i) != 0) return false;  // no colour map
  }
  if ((bits != 24 && bits != 32) || width == 0 || height == 0) return false;
  uint64_t begin = 18 + h.u8(0), length = uint64_t(width) * height * (bits / 8);
  if (begin + length > h.fileSize || h.fileSize - (begin + length) > 65536) return false;
  addPixels(h, begin, length, bits / 8, width * (bits / 8), out);
  return true;
}

// Order-0 entropy of the differences between bytes `stride` apart.
double differenceEntropy(const uint8_t* data, size_t size, uint32_t stride) {
  uint32_t counts[256] = {};
  for (size_t i = stride; i < size; i++) counts[static_cast<uint8_t>(data[i] - data[i - stride])]++;
  double bits = 0, n = static_cast<double>(size - stride);
  for (uint32_t c : counts) {
    if (c) bits -= c * std::log2(c / n);
  }
  return bits / n;
}

}  // namespace

uint32_t findRecordSize(const uint8_t* data, size_t size) {
  // Differences must save most of a bit per byte to be worth a filter.
  constexpr double kRequiredGain = 0.75;
  size = std::min(size, kProbePiece);
  if (size < 4096) return 0;
  double plain = byteEntropy(data, size), best = plain - kRequiredGain;
  uint32_t found = 0;
  for (uint32_t stride = 1; stride <= 32; stride++) {
    double e = differenceEntropy(data, size, stride);
    if (e < best) best = e, found = stride;
  }
  return found;
}

void findFilterRegions(const uint8_t* head, size_t headSize, uint64_t fileSize, std::vector<FilterRegion>* regions) {
  regions->clear();
  Head h = {head, headSize, fileSize};
  bool known = findPeCode(h, regions) || findElfCode(h, regions) || findWaveSamples(h, regions) ||
               findBitmapPixels(h, regions) || findTargaPixels(h, regions);
  if (!known && !looksLikeText(head, std::min(headSize, kProbePiece))) {
    uint32_t record = findRecordSize(head, headSize);
    if (record) addFrames(h, 0, fileSize, record, false, regions);
  }
  std::sort(regions->begin(), regions->end(),
            [](const FilterRegion& a, const FilterRegion& b) { return a.begin < b.begin; });
  // Overlapping sections: the later one starts where the earlier ends.
  uint64_t reach = 0;
  for (FilterRegion& r : *regions) {
    r.begin = std::max(r.begin, reach);
    r.end = std::max(r.end, r.begin);
    reach = r.end;
  }
  regions->erase(std::remove_if(regions->begin(), regions->end(),
                                [](const FilterRegion& r) { return r.end - r.begin < 64; }),
                 regions->end());
}
