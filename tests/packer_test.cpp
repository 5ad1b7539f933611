// The packer's choices: standard filters on executables, images, audio and
// record tables; PPM blocks forced, off and chosen by trial; stored data for
// incompressible input; solid streams that mix them. Every packed stream is
// decoded by the module's own LZ decoder, filter machine and PPM model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/packed_stream.h"
#include "crypto/crc32.h"
#include "pack/data_probe.h"
#include "pack/file_layout.h"
#include "pack/filter_code.h"
#include "pack/filter_record_writer.h"
#include "pack/packer.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t bit(int kind) { return 1u << kind; }

// ---- synthetic inputs ----------------------------------------------------------

void put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes* b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
void put64(Bytes* b, size_t at, uint64_t v) {
  put32(b, at, static_cast<uint32_t>(v));
  put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

Bytes text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "archive", "module", "extracts", "every", "file", "into", "a", "folder", "of", "your",
      "choice", "and", "runs", "setup", "program", "when", "asked", "license", "terms", "apply", "to",
      "this", "software", "without", "warranty", "copyright", "holders", "may", "distribute", "copies"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    s += rng() % 11 == 0 ? ".\r\n" : " ";
  }
  return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size));
}

Bytes noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng() >> 24);
  return b;
}

// Machine code: common instruction bytes between calls (E8) and, with
// `jumps`, jumps (E9) to a few hundred targets; with `fakeJumps`, E9 bytes
// followed by zeros (data, not jumps: converting them only hurts).
Bytes x86Code(size_t size, uint32_t seed, bool jumps, bool fakeJumps) {
  static const std::vector<Bytes> kFiller = {{0x48, 0x89, 0xC7}, {0x8B, 0x45, 0xF8}, {0x55}, {0x5D, 0xC3},
                                             {0x48, 0x83, 0xEC, 0x20}, {0x31, 0xC0}, {0x0F, 0x1F, 0x00},
                                             {0x48, 0x8D, 0x3D}, {0x89, 0x44, 0x24, 0x08}};
  std::mt19937 rng(seed);
  std::vector<uint32_t> targets(300);
  for (uint32_t& t : targets) t = static_cast<uint32_t>(rng() % size);
  Bytes b;
  while (b.size() + 8 < size) {
    uint32_t r = rng() % 10;
    uint8_t op = r < 3 ? 0xE8 : (r < 5 && jumps) ? 0xE9 : 0;
    if (op) {
      b.push_back(op);
      uint32_t rel = targets[rng() % targets.size()] - static_cast<uint32_t>(b.size() + 4);
      for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(rel >> (8 * i)));
    } else if (r < 6 && fakeJumps) {
      b.insert(b.end(), {0xE9, 0, 0, 0, 0});
    } else {
      const Bytes& f = kFiller[rng() % kFiller.size()];
      b.insert(b.end(), f.begin(), f.end());
    }
  }
  b.resize(size, 0x90);
  return b;
}

// An ELF64 executable for x86-64: a read-only segment, then `code` in an
// executable segment at 0x1000, then text data.
Bytes elfFile(const Bytes& code) {
  Bytes b(0x1000, 0);
  std::memcpy(b.data(), "\x7F" "ELF\x02\x01\x01", 7);
  put16(&b, 16, 2);    // executable
  put16(&b, 18, 62);   // x86-64
  put64(&b, 32, 64);   // program headers
  put16(&b, 54, 56);
  put16(&b, 56, 2);
  for (int i = 0; i < 2; i++) {
    size_t p = 64 + 56 * i;
    put32(&b, p, 1);                     // PT_LOAD
    put32(&b, p + 4, i ? 5 : 4);         // R+X, R
    put64(&b, p + 8, i ? 0x1000 : 0);    // offset
    put64(&b, p + 32, i ? code.size() : 0x1000);
  }
  b.insert(b.end(), code.begin(), code.end());
  Bytes tail = text(20000, 3);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// A PE32+ file: headers, a code section at 0x400 and a data section.
Bytes peFile(const Bytes& code) {
  Bytes b(0x400, 0);
  b[0] = 'M', b[1] = 'Z';
  put32(&b, 0x3C, 0x80);
  std::memcpy(&b[0x80], "PE\0\0", 4);
  put16(&b, 0x84, 0x8664);
  put16(&b, 0x86, 2);
  put16(&b, 0x94, 0xF0);
  size_t table = 0x80 + 24 + 0xF0;
  const uint32_t flags[2] = {0x60000020, 0xC0000040};
  for (uint32_t i = 0; i < 2; i++) {
    size_t s = table + 40 * i;
    std::memcpy(&b[s], i ? ".data" : ".text", 5);
    put32(&b, s + 16, i ? 16384 : static_cast<uint32_t>(code.size()));
    put32(&b, s + 20, i ? 0x400 + static_cast<uint32_t>(code.size()) : 0x400);
    put32(&b, s + 36, flags[i]);
  }
  b.insert(b.end(), code.begin(), code.end());
  Bytes data = noise(16384, 9);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A 24-bit BMP of smooth colour gradients with a little noise.
Bytes bmpFile(int width, int height, uint32_t seed) {
  uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  Bytes b(54 + stride * static_cast<uint32_t>(height), 0);
  b[0] = 'B', b[1] = 'M';
  put32(&b, 2, static_cast<uint32_t>(b.size()));
  put32(&b, 10, 54);
  put32(&b, 14, 40);
  put32(&b, 18, static_cast<uint32_t>(width));
  put32(&b, 22, static_cast<uint32_t>(height));
  put16(&b, 26, 1);
  put16(&b, 28, 24);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      size_t p = 54 + stride * static_cast<uint32_t>(y) + 3 * static_cast<uint32_t>(x);
      int n = static_cast<int>(rng() % 5) - 2;
      b[p] = static_cast<uint8_t>(x + y / 2 + n);
      b[p + 1] = static_cast<uint8_t>(2 * x - y + n);
      b[p + 2] = static_cast<uint8_t>(x * y / 64 + n);
    }
  }
  return b;
}

// A 16-bit stereo PCM WAV of two slow tones.
Bytes wavFile(size_t frames, uint32_t seed) {
  Bytes b(44, 0);
  std::memcpy(&b[0], "RIFF", 4);
  put32(&b, 4, static_cast<uint32_t>(36 + frames * 4));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(&b, 16, 16);
  put16(&b, 20, 1);
  put16(&b, 22, 2);
  put32(&b, 24, 44100);
  put32(&b, 28, 44100 * 4);
  put16(&b, 32, 4);
  put16(&b, 34, 16);
  std::memcpy(&b[36], "data", 4);
  put32(&b, 40, static_cast<uint32_t>(frames * 4));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < frames; i++) {
    double t = static_cast<double>(i);
    int left = static_cast<int>(9000 * std::sin(t / 40) + 3000 * std::sin(t / 7.3)) + static_cast<int>(rng() % 9) - 4;
    int right = static_cast<int>(8000 * std::sin(t / 55 + 1)) + static_cast<int>(rng() % 9) - 4;
    for (int v : {left, right}) {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return b;
}

// Fixed-size records: an ascending id, a timestamp, a slowly changing
// measurement and a flags word.
Bytes recordTable(size_t records, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(records * 12);
  uint32_t time = 1700000000, value = 5000;
  for (size_t i = 0; i < records; i++) {
    time += 1 + rng() % 4;
    value += rng() % 7 - 3;
    put32(&b, 12 * i, static_cast<uint32_t>(1000 + i));
    put32(&b, 12 * i + 4, time);
    put16(&b, 12 * i + 8, value);
    put16(&b, 12 * i + 10, rng() % 16 == 0 ? 3 : 1);
  }
  return b;
}

// ---- packing and decoding --------------------------------------------------------

struct MemorySource {
  const Bytes* data;
  size_t position;
};

int32_t readMemory(void* context, uint8_t* buffer, int32_t count) {
  MemorySource* m = static_cast<MemorySource*>(context);
  size_t n = std::min<size_t>(static_cast<size_t>(count), m->data->size() - m->position);
  std::memcpy(buffer, m->data->data() + m->position, n);
  m->position += n;
  return static_cast<int32_t>(n);
}

bool rewindMemory(void* context) {
  static_cast<MemorySource*>(context)->position = 0;
  return true;
}

struct Packed {
  Bytes data;
  PackResult result;
  bool solid;
  int announced = -1;  // the method announced before the data
};

void collect(void* context, const uint8_t* data, uint32_t size) {
  Packed* out = static_cast<Packed*>(context);
  EXPECT_GE(out->announced, 0) << "data before its method";
  out->data.insert(out->data.end(), data, data + size);
}

bool restartCollect(void* context) {
  static_cast<Packed*>(context)->data.clear();
  return true;
}

void announce(void* context, uint8_t method) { static_cast<Packed*>(context)->announced = method; }

PackSettings settingsOf(PpmUse ppm, int order = 0, int memoryMb = 0, bool filtersOff = false) {
  return PackSettings{ppm, static_cast<uint8_t>(order), static_cast<uint16_t>(memoryMb), filtersOff};
}

// Packs the files in order, as the archive writer does: all after the first
// solid in a solid archive.
std::vector<Packed> packFiles(const std::vector<Bytes>& files, int method, bool solid, PackSettings settings,
                              Packer* packer = nullptr) {
  Packer own;
  if (!packer) initPacker(&own);
  Packer* p = packer ? packer : &own;
  std::vector<Packed> out;
  const uint8_t salt[8] = {};
  for (size_t i = 0; i < files.size(); i++) {
    Packed one;
    one.solid = solid && i > 0;
    MemorySource memory = {&files[i], 0};
    DataSource source = {readMemory, rewindMemory, &memory};
    PackOutput output = {collect, restartCollect, announce, &one};
    PackRequest request = {method, one.solid, solid, nullptr, salt, &source,
                           static_cast<int64_t>(files[i].size()), settings};
    packData(p, &request, &output, &one.result);
    EXPECT_EQ(one.announced, one.result.method);
    out.push_back(std::move(one));
  }
  if (!packer) releasePacker(&own);
  return out;
}

// Decodes the packed files with one decoder, as an extraction run does:
// stored files are copied and leave the decoder alone.
std::vector<Bytes> decodeFiles(const std::vector<Packed>& packed, const std::vector<Bytes>& files) {
  PackedStream stream;
  LzDecoder decoder(&stream);
  decoder.prepareWindow(nullptr);
  std::vector<Bytes> out;
  for (size_t i = 0; i < packed.size(); i++) {
    if (packed[i].result.method == 0x30) {
      out.push_back(packed[i].data);
      continue;
    }
    Bytes output(files[i].size() + 1024, 0xEE);
    stream.resetStream();
    stream.setMemoryInput(packed[i].data.data(), packed[i].data.size());
    stream.setMemoryOutput(output.data(), output.size());
    decoder.destinationSize = static_cast<int64_t>(files[i].size());
    decoder.decode(29, packed[i].solid);
    output.resize(output.size() - stream.memoryRoom);
    out.push_back(std::move(output));
  }
  return out;
}

uint32_t crcOf(const Bytes& b) { return ~Crc32::update(0xFFFFFFFFu, b.data(), b.size()); }

// Packs, decodes and compares every file; returns the packed files.
std::vector<Packed> roundTrip(const std::vector<Bytes>& files, int method, bool solid, PackSettings settings) {
  std::vector<Packed> packed = packFiles(files, method, solid, settings);
  std::vector<Bytes> decoded = decodeFiles(packed, files);
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE("file " + std::to_string(i));
    EXPECT_EQ(packed[i].result.unpackedSize, static_cast<int64_t>(files[i].size()));
    EXPECT_EQ(packed[i].result.crc, crcOf(files[i]));
    EXPECT_EQ(packed[i].result.packedSize, static_cast<int64_t>(packed[i].data.size()));
    EXPECT_EQ(decoded[i].size(), files[i].size());
    if (decoded[i].size() != files[i].size()) continue;
    auto diff = std::mismatch(decoded[i].begin(), decoded[i].end(), files[i].begin());
    EXPECT_TRUE(diff.first == decoded[i].end()) << "first difference at " << (diff.first - decoded[i].begin());
  }
  return packed;
}

size_t totalSize(const std::vector<Packed>& packed) {
  size_t n = 0;
  for (const Packed& p : packed) n += p.data.size();
  return n;
}

class PackerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Crc32::buildTable(); }
};

}  // namespace

namespace {

Bytes tgaFile(int width, int height) {
  Bytes b(18, 0);
  b[2] = 2;
  put16(&b, 12, static_cast<uint32_t>(width));
  put16(&b, 14, static_cast<uint32_t>(height));
  b[16] = 24;
  Bytes pixels = bmpFile(width, height, 5);
  b.insert(b.end(), pixels.begin() + 54, pixels.end());
  return b;
}

// ---- where filters may go --------------------------------------------------------

struct RegionCase {
  const char* name;
  Bytes file;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  int firstKind;  // of every region
  uint32_t channels;
  uint32_t blockSize;
};

TEST_F(PackerTest, FilterRegionsFromHeaders) {
  Bytes code = x86Code(300000, 1, true, false);
  const uint32_t x86Block = kX86BlockLimit - 0x100;
  Bytes truncatedPe = peFile(code);
  put32(&truncatedPe, 0x3C, 0x7FFFFFF0);  // the PE header would lie far beyond the data
  Bytes armElf = elfFile(code);
  put16(&armElf, 18, 40);
  Bytes shortElf(armElf.begin(), armElf.begin() + 70);  // program headers cut off
  put16(&shortElf, 18, 62);
  std::vector<RegionCase> cases = {
      {"ELF code segment", elfFile(code), {{0x1000, 0x1000 + code.size()}}, StandardFilterX86CallJump, 0, x86Block},
      {"PE code section", peFile(code), {{0x400, 0x400 + code.size()}}, StandardFilterX86CallJump, 0, x86Block},
      {"PE without a readable header", truncatedPe, {}, 0, 0, 0},
      {"ELF for another machine", armElf, {}, 0, 0, 0},
      {"ELF without program headers: all of it", shortElf, {{0, 70}}, StandardFilterX86CallJump, 0, x86Block},
      {"BMP rows of whole pixels", bmpFile(200, 300, 1), {{54, 54 + 600 * 300}}, StandardFilterRgb, 600,
       (0x1E000 - 1) / 600 * 600},
      {"BMP padded rows", bmpFile(201, 100, 1), {{54, 54 + 604 * 100}}, StandardFilterDelta, 3, (0x1E000 - 1) / 3 * 3},
      {"TGA", tgaFile(100, 100), {{18, 18 + 30000}}, StandardFilterRgb, 300, (0x1E000 - 1) / 300 * 300},
      {"WAV 16-bit stereo", wavFile(50000, 1), {{44, 44 + 200000}}, StandardFilterAudio, 4, (0x1E000 - 1) / 4 * 4},
      {"record table", recordTable(20000, 1), {{0, 240000}}, StandardFilterDelta, 12, (0x1E000 - 1) / 12 * 12},
      {"text", text(100000, 1), {}, 0, 0, 0},
      {"noise", noise(100000, 1), {}, 0, 0, 0},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FilterRegion> regions;
    findFilterRegions(c.file.data(), c.file.size(), c.file.size(), &regions);
    ASSERT_EQ(regions.size(), c.ranges.size());
    for (size_t i = 0; i < regions.size(); i++) {
      EXPECT_EQ(regions[i].begin, c.ranges[i].first);
      EXPECT_EQ(regions[i].end, c.ranges[i].second);
      EXPECT_EQ(regions[i].candidates[0].kind, c.firstKind);
      EXPECT_EQ(regions[i].candidates[0].channels, c.channels);
      EXPECT_EQ(regions[i].blockSize, c.blockSize);
    }
  }
}

// Sections beyond the file's end are cut; sections that overlap do not
// produce overlapping regions.
TEST_F(PackerTest, FilterRegionsStayInsideTheFileAndApart) {
  Bytes pe = peFile(x86Code(100000, 2, true, false));
  size_t table = 0x80 + 24 + 0xF0;
  put32(&pe, table + 40 + 20, 0x500);          // .data starts inside .text ...
  put32(&pe, table + 40 + 36, 0x60000020);     // ... and is code too
  put32(&pe, table + 40 + 16, 0x7FFFFFFF);     // and claims far more than the file
  std::vector<FilterRegion> regions;
  findFilterRegions(pe.data(), pe.size(), pe.size(), &regions);
  ASSERT_FALSE(regions.empty());
  for (size_t i = 0; i < regions.size(); i++) {
    EXPECT_LT(regions[i].begin, regions[i].end);
    EXPECT_LE(regions[i].end, pe.size());
    if (i) EXPECT_LE(regions[i - 1].end, regions[i].begin);
  }
}

// ---- filter records --------------------------------------------------------------

TEST_F(PackerTest, FilterRecordsDefineOnceThenReuse) {
  FilterRecordWriter writer;
  Bytes record;
  FilterInvocation delta = {StandardFilterDelta, 0, 4000, 1, {4}};
  ASSERT_TRUE(writer.build(delta, &record));
  Bytes code;
  ASSERT_TRUE(standardFilterCode(StandardFilterDelta, &code));
  EXPECT_EQ(record[0] & 0xB0, 0xB0) << "number, length and registers";
  EXPECT_GT(record.size(), code.size());
  size_t first = record.size();
  ASSERT_TRUE(writer.build(delta, &record));
  EXPECT_EQ(record[0] & 0xA0, 0) << "the same definition and length: neither is sent";
  EXPECT_LT(record.size(), 6u);
  FilterInvocation x86 = {StandardFilterX86Call, 0, 4000, 0, {}};
  ASSERT_TRUE(writer.build(x86, &record));
  EXPECT_EQ(record[0] & 0x90, 0x80) << "a new definition, no registers";
  EXPECT_EQ(writer.definitions(), 2u);
  delta.blockLength = 3000;
  ASSERT_TRUE(writer.build(delta, &record));
  EXPECT_EQ(record[0] & 0xA0, 0xA0) << "named again, with its new length";
  EXPECT_LT(record.size(), first / 2) << "without its code";
  writer.reset();
  ASSERT_TRUE(writer.build(delta, &record));
  EXPECT_EQ(record.size(), first) << "defined anew, with its code";
  FilterInvocation unknown = {StandardFilterNone, 0, 10, 0, {}};
  EXPECT_FALSE(writer.build(unknown, &record));
}

// ---- standard filters chosen and undone by the decoder ----------------------------

struct FilterCase {
  const char* name;
  Bytes file;
  int kind;  // the filter that must be chosen
};

TEST_F(PackerTest, EachFilterIsChosenWhereItPaysAndUndoneByTheDecoder) {
  std::vector<FilterCase> cases = {
      {"ELF with calls and jumps", elfFile(x86Code(400000, 3, true, false)), StandardFilterX86CallJump},
      {"PE with calls and E9 data", peFile(x86Code(300000, 4, false, true)), StandardFilterX86Call},
      {"24-bit BMP", bmpFile(256, 300, 2), StandardFilterRgb},
      {"16-bit stereo WAV", wavFile(60000, 2), StandardFilterAudio},
      {"record table", recordTable(30000, 2), StandardFilterDelta},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Packed> with = roundTrip({c.file}, 3, false, settingsOf(PpmUse::Off));
    std::vector<Packed> without = roundTrip({c.file}, 3, false, settingsOf(PpmUse::Off, 0, 0, true));
    EXPECT_TRUE(with[0].result.filterKinds & bit(c.kind)) << "kinds used: " << with[0].result.filterKinds;
    EXPECT_GT(with[0].result.filteredBlocks, 0u);
    EXPECT_EQ(without[0].result.filterKinds, 0u);
    EXPECT_LT(with[0].data.size(), without[0].data.size() * 97 / 100);
  }
}

// Filter records go through PPM blocks as well (command 3), and a solid
// stream reuses the definitions of earlier files.
TEST_F(PackerTest, FiltersInPpmBlocksAndAcrossSolidFiles) {
  std::vector<Bytes> files = {elfFile(x86Code(200000, 5, true, false)), bmpFile(120, 200, 3), text(50000, 4),
                              elfFile(x86Code(100000, 6, true, false)), bmpFile(120, 100, 4)};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    std::vector<Packed> packed = roundTrip(files, 2, solid, settingsOf(PpmUse::Forced, 6, 8));
    for (const Packed& p : packed) EXPECT_TRUE(p.result.usedPpm);
    EXPECT_NE(packed[0].result.filterKinds, 0u);
    EXPECT_NE(packed[1].result.filterKinds, 0u);
    EXPECT_NE(packed[3].result.filterKinds, 0u);
  }
}

}  // namespace

namespace {

// ---- PPM blocks ------------------------------------------------------------------

// Text with the decoder's first escape byte (2) in it, and without 0x07.
Bytes textWithEscapes(size_t size, uint32_t seed) {
  Bytes b = text(size, seed);
  for (size_t i = 0; i < b.size(); i += 37) b[i] = 2;
  return b;
}

struct PpmCase {
  int order;
  int memoryMb;
  bool solid;
};

TEST_F(PackerTest, ForcedPpmAtSeveralOrdersAndHeapSizes) {
  std::vector<Bytes> files = {text(300000, 7), x86Code(80000, 8, true, false), textWithEscapes(60000, 9), {},
                              text(10, 10), noise(3000, 11)};
  std::vector<PpmCase> cases = {{2, 1, false}, {4, 1, true}, {8, 16, false}, {16, 64, true}, {19, 2, false},
                                {64, 3, true}};
  for (const PpmCase& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + ", " + std::to_string(c.memoryMb) + " MiB" +
                 (c.solid ? ", solid" : ""));
    std::vector<Packed> packed = roundTrip(files, 3, c.solid, settingsOf(PpmUse::Forced, c.order, c.memoryMb));
    EXPECT_TRUE(packed[0].result.usedPpm);
    EXPECT_TRUE(packed[2].result.usedPpm);
    EXPECT_FALSE(packed[3].result.usedPpm) << "an empty file has nothing for a model";
  }
}

// A small heap fills and the model restarts on both sides at the same byte.
TEST_F(PackerTest, PpmHeapRestartsInStep) {
  Bytes varied;
  std::mt19937 rng(12);
  while (varied.size() < 1500000) varied.push_back(static_cast<uint8_t>('a' + rng() % 26 + (rng() % 9 == 0 ? 32 : 0)));
  for (bool solid : {false, true}) {
    std::vector<Packed> packed = roundTrip({varied, text(200000, 13)}, 3, solid, settingsOf(PpmUse::Forced, 16, 1));
    EXPECT_TRUE(packed[0].result.usedPpm);
  }
}

// The rarest byte becomes the escape: files where 2 is common, and a solid
// run in which the best escape changes from file to file.
TEST_F(PackerTest, PpmEscapeFollowsTheData) {
  Bytes twos = textWithEscapes(100000, 14);
  for (size_t i = 0; i < twos.size(); i += 5) twos[i] = 2;
  Bytes sevens = text(50000, 15);
  for (size_t i = 0; i < sevens.size(); i += 11) sevens[i] = 7;
  Bytes all(256 * 64);
  for (size_t i = 0; i < all.size(); i++) all[i] = static_cast<uint8_t>(i);
  std::vector<Bytes> files = {twos, sevens, all, twos, text(1000, 16)};
  for (bool solid : {false, true}) {
    std::vector<Packed> packed = roundTrip(files, 3, solid, settingsOf(PpmUse::Forced, 6, 4));
    for (const Packed& p : packed) EXPECT_TRUE(p.result.usedPpm);
  }
}

// Auto at -m4 and -m5 takes PPM for text and LZ for data that LZ packs
// better (copies of noise, each with a few bytes changed: after every
// change the model has lost its long contexts, while LZ just starts a new
// match); -m3 and --ppm=off never use PPM.
TEST_F(PackerTest, AutoChoosesPpmWhereItIsSmaller) {
  Bytes piece = noise(20000, 17), repeats;
  std::mt19937 rng(17);
  for (int i = 0; i < 30; i++) {
    for (size_t k = 0; k < piece.size(); k += 40 + rng() % 20) piece[k] = static_cast<uint8_t>(rng());
    repeats.insert(repeats.end(), piece.begin(), piece.end());
  }
  Bytes bigText = text(1500000, 18);  // beyond the head: decided on a sample
  std::vector<Bytes> files = {text(200000, 19), repeats, bigText, text(5000, 20)};
  for (bool solid : {false, true}) {
    for (int method : {4, 5}) {
      SCOPED_TRACE("method " + std::to_string(method) + (solid ? " solid" : ""));
      std::vector<Packed> packed = roundTrip(files, method, solid, settingsOf(PpmUse::ByMethod));
      EXPECT_TRUE(packed[0].result.usedPpm);
      EXPECT_FALSE(packed[1].result.usedPpm);
      EXPECT_TRUE(packed[2].result.usedPpm);
      EXPECT_TRUE(packed[3].result.usedPpm);
    }
  }
  std::vector<Packed> byMethod = roundTrip(files, 3, false, settingsOf(PpmUse::ByMethod));
  std::vector<Packed> off = roundTrip(files, 5, true, settingsOf(PpmUse::Off));
  for (size_t i = 0; i < files.size(); i++) {
    EXPECT_FALSE(byMethod[i].result.usedPpm);
    EXPECT_FALSE(off[i].result.usedPpm);
  }
}

// One solid stream through filters, PPM, LZ and stored data: an image, text,
// an executable, more text, noise, and text again.
TEST_F(PackerTest, SolidStreamMixesFiltersPpmLzAndStoredFiles) {
  std::vector<Bytes> files = {bmpFile(200, 200, 21), text(300000, 22), elfFile(x86Code(300000, 23, true, false)),
                              text(100000, 24), noise(200000, 25), text(100000, 26)};
  std::vector<Packed> packed = roundTrip(files, 5, true, settingsOf(PpmUse::Auto));
  EXPECT_NE(packed[0].result.filterKinds, 0u);
  EXPECT_TRUE(packed[1].result.usedPpm);
  EXPECT_NE(packed[2].result.filterKinds, 0u);
  EXPECT_TRUE(packed[3].result.usedPpm);
  EXPECT_EQ(packed[4].result.method, 0x30);
  EXPECT_TRUE(packed[5].result.usedPpm);
  // A filtered file right after a PPM file, and the other way round.
  std::vector<Bytes> swapped = {text(200000, 27), wavFile(50000, 28), text(20000, 29)};
  std::vector<Packed> again = roundTrip(swapped, 4, true, settingsOf(PpmUse::Auto));
  EXPECT_TRUE(again[0].result.usedPpm);
  EXPECT_NE(again[1].result.filterKinds, 0u);
}

}  // namespace

namespace {

// ---- incompressible data ---------------------------------------------------------

TEST_F(PackerTest, IncompressibleDataIsStoredAtEveryLevel) {
  Bytes random = noise(3 << 20, 30);
  for (int method = 1; method <= 5; method++) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(method) + (solid ? " solid" : ""));
      std::vector<Packed> packed = roundTrip({text(5000, 31), random, text(5000, 31)}, method, solid,
                                             settingsOf(PpmUse::ByMethod));
      EXPECT_EQ(packed[1].result.method, 0x30);
      EXPECT_EQ(packed[1].data.size(), random.size());
      EXPECT_NE(packed[2].result.method, 0x30);
      if (solid && !packed[2].result.usedPpm) {
        EXPECT_LT(packed[2].data.size(), 100u) << "the text after the noise still matches the first";
      }
    }
  }
}

// A solid archive that starts with a stored file: the next, solid file
// starts from a fresh decoder, even when the packer was used before (for
// the archive comment, which the module decodes on its own).
TEST_F(PackerTest, StoredFirstFileLeavesAFreshStreamBehind) {
  for (int method : {3, 5}) {
    Packer packer;
    initPacker(&packer);
    packFiles({text(40000, 32)}, method, false, settingsOf(PpmUse::ByMethod), &packer);  // the comment
    std::vector<Bytes> files = {noise(100000, 33), text(40000, 32), text(30000, 34)};
    std::vector<Packed> packed = packFiles(files, method, true, settingsOf(PpmUse::ByMethod), &packer);
    releasePacker(&packer);
    EXPECT_EQ(packed[0].result.method, 0x30);
    std::vector<Bytes> decoded = decodeFiles(packed, files);
    for (size_t i = 0; i < files.size(); i++) EXPECT_TRUE(decoded[i] == files[i]) << "method " << method << " file " << i;
  }
}

// Noise at the start, text after it: storing gives up and the file is
// packed from the start after all.
TEST_F(PackerTest, StoringGivesUpWhenTheRestIsCompressible) {
  Bytes file = noise(1200000, 35);
  Bytes rest = text(3000000, 36);
  file.insert(file.end(), rest.begin(), rest.end());
  for (bool solid : {false, true}) {
    std::vector<Packed> packed = roundTrip({text(1000, 37), file}, 3, solid, settingsOf(PpmUse::ByMethod));
    EXPECT_EQ(packed[1].result.method, 0x33);
    EXPECT_LT(packed[1].data.size(), 2000000u);
  }
}

// Data too short to judge: compression that comes out larger falls back to
// stored outside solid archives only.
TEST_F(PackerTest, ShortNoiseFallsBackToStoredOutsideSolidArchives) {
  std::vector<Bytes> files = {text(20000, 38), noise(3000, 39), text(20000, 40)};
  std::vector<Packed> plain = roundTrip(files, 3, false, settingsOf(PpmUse::ByMethod));
  std::vector<Packed> solid = roundTrip(files, 3, true, settingsOf(PpmUse::ByMethod));
  EXPECT_EQ(plain[1].result.method, 0x30);
  EXPECT_EQ(solid[1].result.method, 0x33);
}

TEST_F(PackerTest, ProbesTellNoiseFromData) {
  RepeatIndex repeats;
  Bytes random = noise(kProbePiece, 41);
  EXPECT_TRUE(pieceLooksIncompressible(random.data(), random.size(), &repeats));
  EXPECT_FALSE(pieceLooksIncompressible(random.data(), random.size(), &repeats)) << "seen before: a repeat";
  Bytes words = text(kProbePiece, 42);
  RepeatIndex fresh;
  EXPECT_FALSE(pieceLooksIncompressible(words.data(), words.size(), &fresh));
  EXPECT_TRUE(looksLikeText(words.data(), words.size()));
  EXPECT_FALSE(looksLikeText(random.data(), random.size()));
  EXPECT_EQ(rarestByte(words.data(), words.size(), 2), 2);
  Bytes twos(1000, 2);
  EXPECT_EQ(rarestByte(twos.data(), twos.size(), 2), 0);
  EXPECT_EQ(findRecordSize(words.data(), words.size()), 0u);
  Bytes table = recordTable(6000, 43);
  EXPECT_EQ(findRecordSize(table.data(), table.size()), 12u);
}

}  // namespace
