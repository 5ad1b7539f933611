// The tool's LZ encoder: Huffman code lengths, table blocks, and round trips
// through the module's own LZ decoder for every level, solid and not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/packed_stream.h"
#include "pack/bit_writer.h"
#include "pack/filter_code.h"
#include "pack/filter_encode.h"
#include "pack/huffman_builder.h"
#include "pack/lz_encoder.h"
#include "unpack/filter_machine.h"
#include "unpack/huffman_table.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Huffman code lengths ----------------------------------------------------

// Kraft sum scaled by 2^15: exactly 2^15 for a complete code.
uint64_t kraftSum(const uint8_t* lengths, int count) {
  uint64_t sum = 0;
  for (int s = 0; s < count; ++s) {
    if (lengths[s]) sum += 1u << (15 - lengths[s]);
  }
  return sum;
}

struct LengthCase {
  const char* name;
  std::vector<uint32_t> counts;
};

std::vector<LengthCase> lengthCases() {
  std::vector<LengthCase> cases;
  cases.push_back({"uniform 299", std::vector<uint32_t>(299, 7)});
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  cases.push_back({"fibonacci needs limiting", fibonacci});
  std::vector<uint32_t> powers(28);
  for (size_t i = 0; i < powers.size(); ++i) powers[i] = 1u << i;
  cases.push_back({"powers of two need limiting", powers});
  std::vector<uint32_t> sparse(299, 0);
  sparse[3] = 1000000;
  sparse[100] = 1;
  sparse[298] = 1;
  cases.push_back({"three used, very skewed", sparse});
  cases.push_back({"two used", {0, 5, 0, 0, 9}});
  std::mt19937 rng(7);
  std::vector<uint32_t> random(299);
  for (auto& c : random) c = rng() % 3 == 0 ? 0 : rng() % 100000;
  cases.push_back({"random with gaps", random});
  std::vector<uint32_t> steep(60);
  for (size_t i = 0; i < steep.size(); ++i) steep[i] = i < 20 ? 1 : 1u << std::min<size_t>(i - 20, 30);
  cases.push_back({"steep tail", steep});
  return cases;
}

TEST(LzEncoderHuffmanTest, CodesAreCompleteAndWithinFifteenBits) {
  for (const LengthCase& c : lengthCases()) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.counts.size());
    std::vector<uint8_t> lengths(n);
    lz::buildCodeLengths(c.counts.data(), n, 15, lengths.data());
    for (int s = 0; s < n; ++s) {
      EXPECT_LE(lengths[s], 15);
      EXPECT_EQ(c.counts[s] != 0, lengths[s] != 0) << "symbol " << s;
    }
    EXPECT_EQ(kraftSum(lengths.data(), n), 1u << 15);
  }
}

// Without the limit biting, package-merge gives what plain Huffman gives:
// the cost of the classic two-smallest merge.
TEST(LzEncoderHuffmanTest, CostIsOptimalWhenTheLimitDoesNotBite) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    int n = 2 + static_cast<int>(rng() % 60);
    std::vector<uint32_t> counts(n);
    for (auto& c : counts) c = 1 + rng() % 1000;
    std::vector<uint64_t> heap(counts.begin(), counts.end());
    uint64_t huffmanCost = 0;
    std::make_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
    while (heap.size() > 1) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
      uint64_t a = heap.back();
      heap.pop_back();
      std::pop_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
      uint64_t b = heap.back();
      heap.pop_back();
      huffmanCost += a + b;
      heap.push_back(a + b);
      std::push_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
    }
    std::vector<uint8_t> lengths(n);
    lz::buildCodeLengths(counts.data(), n, 15, lengths.data());
    EXPECT_EQ(lz::codedBits(counts.data(), lengths.data(), n), huffmanCost);
  }
}

TEST(LzEncoderHuffmanTest, SingleAndNoSymbols) {
  uint32_t one[5] = {0, 0, 4, 0, 0};
  uint8_t lengths[5];
  lz::buildCodeLengths(one, 5, 15, lengths);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
  uint32_t none[5] = {};
  lz::buildCodeLengths(none, 5, 15, lengths);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 5), std::vector<uint8_t>(5, 0));
}

// Canonical codes written by the encoder decode to the same symbols with the
// decoder's own table, for every case above.
TEST(LzEncoderHuffmanTest, CanonicalCodesDecodeWithTheDecoderTable) {
  for (const LengthCase& c : lengthCases()) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.counts.size());
    lz::HuffmanCode code;
    std::vector<uint8_t> lengths(n);
    lz::buildCodeLengths(c.counts.data(), n, 15, lengths.data());
    code.setLengths(lengths.data(), n);
    std::vector<int> symbols;
    for (int s = 0; s < n; ++s) {
      if (lengths[s]) symbols.push_back(s);
    }
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) symbols.push_back(symbols[rng() % symbols.size()]);
    Bytes bytes;
    BitWriter writer(bytes);
    for (int s : symbols) code.write(writer, s);
    writer.flush();
    HuffmanTable table;
    table.build(lengths.data(), static_cast<uint32_t>(n));
    BitReader reader;
    ASSERT_LE(bytes.size(), static_cast<size_t>(kInputSize));
    std::memcpy(reader.buffer, bytes.data(), bytes.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
      ASSERT_EQ(table.decode(reader), static_cast<uint32_t>(symbols[i])) << "symbol #" << i;
    }
  }
}

TEST(LzEncoderBitWriterTest, FieldsGoMostSignificantBitFirst) {
  Bytes bytes;
  BitWriter writer(bytes);
  writer.putBits(1, 1);
  writer.putBits(0x5, 3);
  writer.putBits(0xABC, 12);
  writer.putBits(0x3FFFF, 18);
  writer.flush();
  // 1 101 1010 1011 1100 1111 1111 1111 1111 11 + six zero bits
  EXPECT_EQ(bytes, (Bytes{0xDA, 0xBC, 0xFF, 0xFF, 0xC0}));
  EXPECT_TRUE(writer.aligned());
}

TEST(LzEncoderTableBlockTest, DeltaCodingIsChosenForRepeatedTables) {
  uint8_t lengths[lz::kTableLengths], zeros[lz::kTableLengths] = {};
  std::mt19937 rng(5);
  for (auto& l : lengths) l = static_cast<uint8_t>(rng() % 16);
  uint64_t plain = lz::tableBlockBits(lengths, zeros);
  uint64_t same = lz::tableBlockBits(lengths, lengths);
  EXPECT_LT(same * 3, plain) << "a repeated table must cost far less than a plain one";
  // The bit after the block-kind bit says delta.
  Bytes bytes;
  BitWriter writer(bytes);
  uint8_t previous[lz::kTableLengths];
  std::memcpy(previous, lengths, sizeof(previous));
  lz::writeTableBlock(writer, lengths, previous);
  writer.flush();
  EXPECT_EQ(bytes[0] >> 6, 1);
}

// ---- round trips through the decoder ------------------------------------------

struct InputFile {
  std::string name;
  Bytes data;
};

Bytes readFile(const char* path, size_t limit) {
  Bytes data;
  FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  data.resize(size > 0 ? std::min(static_cast<size_t>(size), limit) : 0);
  data.resize(std::fread(data.data(), 1, data.size(), f));
  std::fclose(f);
  return data;
}

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Text-like bytes from a small vocabulary, for when real files are missing.
Bytes wordSalad(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ",    "archive ", "module ", "window ", "table ",   "of ",
                                       "decoder ", "and ",    "file ",   "match\n", "length ", "bits, "};
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    const char* w = kWords[rng() % 12];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

Bytes fileOr(const char* path, size_t limit, const Bytes& fallback) {
  Bytes data = readFile(path, limit);
  return data.empty() ? fallback : data;
}

// The mixed set: text, source, an executable, compressed data, an empty file,
// long runs, random data, short files.
std::vector<InputFile> mixedFiles() {
  std::vector<InputFile> files;
  files.push_back({"text", fileOr("/usr/share/common-licenses/GPL-3", 1 << 20, wordSalad(40000, 1))});
  files.push_back({"source", fileOr("/usr/include/stdio.h", 1 << 20, wordSalad(30000, 2))});
  files.push_back({"empty", {}});
  files.push_back({"executable", fileOr("/usr/bin/ls", 1 << 20, randomBytes(100000, 3))});
  files.push_back({"one byte", {42}});
  files.push_back({"compressed", fileOr("/usr/share/doc/bash/changelog.Debian.gz", 1 << 20, randomBytes(9000, 4))});
  Bytes runs(300000, 0);
  for (size_t i = 100000; i < 200000; ++i) runs[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xAA : 0x55);
  files.push_back({"long runs", runs});
  files.push_back({"random", randomBytes(200000, 5)});
  files.push_back({"two bytes", {7, 7}});
  files.push_back({"words", wordSalad(250000, 6)});
  return files;
}

// Decodes packed files one after another with one decoder, as an extraction
// run does.
std::vector<Bytes> decodeFiles(const std::vector<Bytes>& packed, const std::vector<size_t>& sizes,
                               const std::vector<bool>& solid) {
  PackedStream stream;
  LzDecoder decoder(&stream);
  decoder.prepareWindow(nullptr);
  std::vector<Bytes> out;
  for (size_t i = 0; i < packed.size(); ++i) {
    Bytes output(sizes[i] + 1024, 0xEE);
    stream.resetStream();
    stream.setMemoryInput(packed[i].data(), packed[i].size());
    stream.setMemoryOutput(output.data(), output.size());
    decoder.destinationSize = static_cast<int64_t>(sizes[i]);
    decoder.decode(29, solid[i]);
    output.resize(output.size() - stream.memoryRoom);
    out.push_back(std::move(output));
  }
  return out;
}

// Encodes the files in order (all solid after the first, or none), decodes
// them and compares; returns the total packed size.
size_t roundTrip(const std::vector<InputFile>& files, int level, bool solid) {
  LzEncoder encoder(level);
  std::vector<Bytes> packed(files.size());
  std::vector<size_t> sizes;
  std::vector<bool> solidFlags;
  size_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    bool continues = solid && i > 0;
    encoder.encodeFile(files[i].data.data(), files[i].data.size(), continues, packed[i]);
    sizes.push_back(files[i].data.size());
    solidFlags.push_back(continues);
    total += packed[i].size();
  }
  std::vector<Bytes> decoded = decodeFiles(packed, sizes, solidFlags);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(decoded[i].size(), files[i].data.size());
    auto diff = std::mismatch(decoded[i].begin(), decoded[i].end(), files[i].data.begin(), files[i].data.end());
    EXPECT_TRUE(decoded[i] == files[i].data)
        << "level " << level << (solid ? " solid" : "") << ": first difference at "
        << (diff.first - decoded[i].begin());
  }
  return total;
}

class LzEncoderLevelTest : public ::testing::TestWithParam<int> {};

TEST_P(LzEncoderLevelTest, MixedFilesRoundTrip) { roundTrip(mixedFiles(), GetParam(), false); }

TEST_P(LzEncoderLevelTest, MixedFilesRoundTripSolid) { roundTrip(mixedFiles(), GetParam(), true); }

void expectSame(const Bytes& decoded, const Bytes& expected, const char* what) {
  ASSERT_EQ(decoded.size(), expected.size()) << what;
  auto diff = std::mismatch(decoded.begin(), decoded.end(), expected.begin());
  ASSERT_TRUE(diff.first == decoded.end()) << what << ": first difference at " << (diff.first - decoded.begin());
}

// One file through a fresh decoder.
Bytes decodeOne(const Bytes& packed, size_t size) { return decodeFiles({packed}, {size}, {false})[0]; }

// Text, then random bytes, then text again: the statistics change twice, so
// the encoder must send new tables (the random part would cost far more with
// the text's tables, and the text far more with the random part's).
TEST_P(LzEncoderLevelTest, NewTablesWhenStatisticsChange) {
  Bytes data = wordSalad(300000, 21);
  Bytes noise = randomBytes(300000, 22);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes tail = wordSalad(300000, 23);
  data.insert(data.end(), tail.begin(), tail.end());
  size_t separate = 0;
  for (const Bytes* part : {&data, &noise, &tail}) {
    LzEncoder alone(GetParam());
    Bytes out;
    size_t size = part == &data ? 300000 : part->size();
    alone.encodeFile(part->data(), size, false, out);
    separate += out.size();
  }
  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.encodeFile(data.data(), data.size(), false, packed);
  EXPECT_GE(encoder.stats().tableBlocks, 3u);
  EXPECT_LT(packed.size(), separate + separate / 50) << "one set of tables for unlike parts";
  expectSame(decodeOne(packed, data.size()), data, "text, random, text");
}

// A solid file whose predecessor set the new-tables bit starts with a table
// block; one whose predecessor did not starts with symbols.
TEST_P(LzEncoderLevelTest, SolidFilesWithAndWithoutNewTablesBit) {
  std::vector<Bytes> files = {wordSalad(20000, 31), wordSalad(15000, 32), randomBytes(5000, 33), wordSalad(9000, 34)};
  LzEncoder encoder(GetParam());
  std::vector<Bytes> packed(files.size());
  std::vector<size_t> sizes;
  for (size_t i = 0; i < files.size(); ++i) {
    encoder.encodeFile(files[i].data(), files[i].size(), i > 0, packed[i], /*nextStartsWithTables=*/i == 1);
    sizes.push_back(files[i].size());
  }
  std::vector<Bytes> decoded = decodeFiles(packed, sizes, {false, true, true, true});
  for (size_t i = 0; i < files.size(); ++i) expectSame(decoded[i], files[i], "solid file");
  EXPECT_EQ(packed[2][0] & 0x80, 0) << "third file must begin with an LZ table block";
}

// Matches reach back exactly the window size (4 MiB) and never further; the
// history slides through files larger than the window.
TEST_P(LzEncoderLevelTest, MatchesReachExactlyTheWindow) {
  const size_t kMiB = 1 << 20;
  Bytes block = randomBytes(kMiB, 41);
  Bytes data = block;
  data.resize(4 * kMiB, 0);  // zeros keep the finders' other buckets intact
  data.insert(data.end(), block.begin(), block.end());  // at distance 4 MiB
  data.resize(data.size() + 3 * kMiB + 1, 0);
  data.insert(data.end(), block.begin(), block.end());  // at 4 MiB + 1: out of reach
  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.encodeFile(data.data(), data.size(), false, packed);
  EXPECT_LT(packed.size(), 2 * kMiB + kMiB / 10) << "the copy at 4 MiB was not found";
  EXPECT_GT(packed.size(), 2 * kMiB) << "a copy out of reach cannot be matched";
  expectSame(decodeOne(packed, data.size()), data, "window reach");
}

// Long distances whose low four bits stay the same: the low-distance repeat
// symbol codes sixteen of them at once.
TEST_P(LzEncoderLevelTest, LowDistanceRepeatSymbol) {
  Bytes base = randomBytes(1 << 16, 51);
  Bytes data = base;
  std::mt19937 rng(52);
  for (int piece = 0; piece < 400; ++piece) {
    data.push_back(static_cast<uint8_t>(rng()));  // a literal between the matches
    // A source whose distance - 1 has low bits 0101 and is new each time.
    uint32_t distance;
    do {
      distance = static_cast<uint32_t>(data.size() - (rng() % (base.size() - 64)));
    } while (((distance - 1) & 15) != 5);
    size_t from = data.size() - distance;
    for (int i = 0; i < 48; ++i) data.push_back(data[from + i]);
  }
  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.encodeFile(data.data(), data.size(), false, packed);
  EXPECT_GT(encoder.stats().lowRepeatSymbols, 5u);
  expectSame(decodeOne(packed, data.size()), data, "repeated low distance bits");
}

// A switch to a PPM block that comes straight back: 256 with the new-table
// bit, then (with no PPM data in between) the next LZ table block. History
// and recent distances carry on across the switch.
TEST_P(LzEncoderLevelTest, EndForPpmAndResume) {
  Bytes first = wordSalad(70000, 61), second = wordSalad(50000, 62);
  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.beginFile(false, packed);
  encoder.addData(first.data(), first.size());
  encoder.endForPpm();
  EXPECT_TRUE(encoder.writer().aligned());
  size_t switchAt = packed.size();
  encoder.addData(second.data(), second.size());
  encoder.endFile();
  EXPECT_EQ(packed[switchAt] & 0x80, 0) << "an LZ table block follows";
  Bytes data = first;
  data.insert(data.end(), second.begin(), second.end());
  expectSame(decodeOne(packed, data.size()), data, "switch and resume");
  EXPECT_EQ(encoder.fileBytes(), data.size());
}

// A filter record placed between two pieces of data: the decoder applies the
// delta filter to the block right after it.
TEST_P(LzEncoderLevelTest, FilterRecordAtTheChosenPoint) {
  Bytes prefix = wordSalad(30000, 71), suffix = wordSalad(20000, 72);
  Bytes pixels(30000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 3 + (i % 3) * 40);
  const uint32_t kChannels = 3;
  Bytes coded;
  ASSERT_TRUE(encodeDelta(pixels, kChannels, &coded));
  std::vector<uint8_t> code;
  ASSERT_TRUE(standardFilterCode(StandardFilterDelta, &code));
  // Body: definition 0 (new), block start 0, block length, R0 = channels,
  // the code.
  std::vector<bool> bits;
  FilterProgramWriter::putNumber(&bits, 0);
  FilterProgramWriter::putNumber(&bits, 0);
  FilterProgramWriter::putNumber(&bits, static_cast<uint32_t>(coded.size()));
  FilterProgramWriter::putBits(&bits, 1, 7);
  FilterProgramWriter::putNumber(&bits, kChannels);
  FilterProgramWriter::putNumber(&bits, static_cast<uint32_t>(code.size()));
  for (uint8_t b : code) FilterProgramWriter::putBits(&bits, b, 8);
  Bytes body((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) body[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  ASSERT_GT(body.size(), 6u);
  ASSERT_LT(body.size(), 263u);
  Bytes record = {0x80 | 0x20 | 0x10 | 6, static_cast<uint8_t>(body.size() - 7)};
  record.insert(record.end(), body.begin(), body.end());

  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.beginFile(false, packed);
  encoder.addData(prefix.data(), prefix.size());
  EXPECT_EQ(encoder.fileBytes(), prefix.size());
  encoder.addFilterRecord(record.data(), record.size());
  encoder.addData(coded.data(), coded.size());
  encoder.addData(suffix.data(), suffix.size());
  encoder.endFile();
  EXPECT_EQ(encoder.stats().filterRecords, 1u);
  Bytes expected = prefix;
  expected.insert(expected.end(), pixels.begin(), pixels.end());
  expected.insert(expected.end(), suffix.begin(), suffix.end());
  expectSame(decodeOne(packed, expected.size()), expected, "filtered block");
}

// Many small files built from literals and copies of every kind: short and
// long lengths, distances from 1 to far back, repeats of a recent distance
// and of the last copy, in solid runs broken by non-solid starts.
TEST_P(LzEncoderLevelTest, RandomCopyStructures) {
  std::mt19937 rng(90 + GetParam());
  LzEncoder encoder(GetParam());
  std::vector<Bytes> files, packed;
  std::vector<size_t> sizes;
  std::vector<bool> solid;
  uint32_t recent[4] = {1, 2, 3, 4};
  for (int f = 0; f < 60; ++f) {
    Bytes data;
    size_t target = rng() % 3 == 0 ? rng() % 64 : rng() % 40000;
    while (data.size() < target) {
      uint32_t kind = rng() % 8;
      if (data.empty() || kind < 2) {
        for (uint32_t n = 1 + rng() % 8; n > 0; --n) data.push_back(static_cast<uint8_t>(rng() % (kind ? 256 : 4)));
        continue;
      }
      uint32_t distance = kind == 2   ? 1 + rng() % 16
                          : kind == 3 ? 1 + rng() % 300
                          : kind < 6  ? recent[rng() % 4]
                                      : 1 + rng() % 70000;
      if (distance > data.size()) distance = static_cast<uint32_t>(data.size());
      uint32_t length = rng() % 4 == 0 ? 2 + rng() % 300 : 2 + rng() % 12;
      for (uint32_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
      recent[rng() % 4] = distance;
    }
    data.resize(target);
    bool continues = f > 0 && rng() % 4 != 0;
    packed.emplace_back();
    encoder.encodeFile(data.data(), data.size(), continues, packed.back(), rng() % 5 == 0);
    files.push_back(std::move(data));
    sizes.push_back(target);
    solid.push_back(continues);
  }
  std::vector<Bytes> decoded = decodeFiles(packed, sizes, solid);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    expectSame(decoded[i], files[i], "random copies");
  }
}

// Records of an array: each repeats eight bytes of the record before it
// (the same distance and length again and again: symbol 258), pairs of
// bytes recur a few bytes back (short distances), and text with its words
// at varying distances (new and recent distances). Every level must use
// every kind.
TEST_P(LzEncoderLevelTest, EveryLevelUsesEveryKindOfMatch) {
  std::mt19937 rng(99);
  Bytes data = wordSalad(60000, 98);
  for (int record = 0; record < 3000; ++record) {
    data.push_back(static_cast<uint8_t>(record));  // differs from the record before
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(0xF0 + i));
  }
  for (int i = 0; i < 20000; ++i) {
    data.push_back(static_cast<uint8_t>(rng()));
    if (i % 7 == 0) {
      size_t back = 3 + rng() % 200;
      data.push_back(data[data.size() - back]);
      data.push_back(data[data.size() - back]);
    }
  }
  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.encodeFile(data.data(), data.size(), false, packed);
  const LzEncoderStats& stats = encoder.stats();
  EXPECT_GT(stats.longMatches, 20u);
  EXPECT_GT(stats.recentMatches, 20u);
  EXPECT_GT(stats.repeatLastMatches, 20u);
  EXPECT_GT(stats.shortMatches, 20u);
  expectSame(decodeOne(packed, data.size()), data, "every kind of match");
}

INSTANTIATE_TEST_SUITE_P(Levels, LzEncoderLevelTest, ::testing::Values(1, 2, 3, 4, 5));

TEST(LzEncoderTest, SmallWindowKeepsDistancesWithinIt) {
  Bytes block = randomBytes(20000, 95);
  Bytes data = block;
  data.resize(100000, 0);
  data.insert(data.end(), block.begin(), block.end());  // 100000 back: beyond 64 KiB
  data.resize(data.size() + 30000, 0);
  data.insert(data.end(), block.begin(), block.end());  // 50000 back: within
  for (int level : {1, 3, 5}) {
    LzEncoder encoder(level, 70000);  // taken down to 64 KiB
    Bytes packed;
    encoder.encodeFile(data.data(), data.size(), false, packed);
    EXPECT_GT(packed.size(), 2 * block.size()) << "level " << level;
    EXPECT_LT(packed.size(), 2 * block.size() + 2000) << "level " << level;
    expectSame(decodeOne(packed, data.size()), data, "64 KiB window");
  }
}

// 50 MB: text with variations, random stretches and long runs, solid and
// across many window lengths.
class LzEncoderLargeFileTest : public ::testing::TestWithParam<int> {};

Bytes largeMixedFile() {
  Bytes data;
  data.reserve(50000000);
  std::mt19937 rng(81);
  Bytes text = wordSalad(1 << 20, 82);
  while (data.size() < 50000000) {
    switch (rng() % 4) {
      case 0: {  // a stretch of the text with a few changed bytes
        size_t from = rng() % (text.size() - 300000);
        size_t at = data.size();
        data.insert(data.end(), text.begin() + from, text.begin() + from + 300000);
        for (int i = 0; i < 50; ++i) data[at + rng() % 300000] = static_cast<uint8_t>(rng());
        break;
      }
      case 1: {
        Bytes noise = randomBytes(100000 + rng() % 200000, rng());
        data.insert(data.end(), noise.begin(), noise.end());
        break;
      }
      case 2: data.resize(data.size() + 200000 + rng() % 400000, static_cast<uint8_t>(rng())); break;
      default: {  // an earlier stretch again, from up to several MiB back
        size_t length = 200000 + rng() % 300000;
        size_t from = data.size() > length ? rng() % (data.size() - length) : 0;
        for (size_t i = 0; i < length && from + i < data.size(); ++i) data.push_back(data[from + i]);
        break;
      }
    }
  }
  data.resize(50000000);
  return data;
}

TEST_P(LzEncoderLargeFileTest, FiftyMegabytesRoundTrip) {
  static const Bytes data = largeMixedFile();
  LzEncoder encoder(GetParam());
  Bytes packed;
  encoder.encodeFile(data.data(), data.size(), false, packed);
  EXPECT_LT(packed.size(), data.size() / 2);
  expectSame(decodeOne(packed, data.size()), data, "50 MB");
}

INSTANTIATE_TEST_SUITE_P(Levels, LzEncoderLargeFileTest, ::testing::Values(1, 2, 3, 4, 5));

}  // namespace
