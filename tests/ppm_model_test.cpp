// The PPM model: round trips through the packer's encoder (which drives the
// same model), the parameter block, the restart and merge paths of the heap,
// damaged input, and the corpus archive with PPM and LZ blocks in one stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/packed_stream.h"
#include "crypto/crc32.h"
#include "pack/ppm_encoder.h"
#include "pack/ppm_memory_input.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- inputs

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// English-like text: words with a skewed choice, punctuation, line breaks and
// numbers, so that contexts of every order occur.
Bytes makeText(size_t size, uint64_t seed) {
  static const char* const kWords[] = {
      "the", "model", "of", "a", "context", "and", "to", "in", "is", "that", "archive", "for", "it",
      "with", "as", "was", "on", "data", "be", "by", "this", "are", "from", "or", "decoder", "have",
      "an", "they", "which", "one", "you", "were", "her", "all", "she", "there", "would", "their",
      "we", "him", "been", "has", "when", "who", "will", "more", "no", "if", "out", "so", "said",
      "what", "up", "its", "about", "into", "than", "them", "can", "only", "other", "new", "some",
      "could", "time", "these", "two", "may", "then", "do", "first", "any", "my", "now", "such",
      "like", "our", "over", "man", "me", "even", "most", "made", "after", "also", "did", "many",
      "before", "must", "through", "back", "years", "where", "much", "your", "way", "well", "down",
      "should", "because", "each", "just", "those", "people", "how", "too", "little", "state",
      "good", "very", "make", "world", "still", "own", "see", "men", "work", "long", "get", "here",
      "between", "both", "life", "being", "under", "never", "day", "same", "another", "know",
      "while", "last", "might", "us", "great", "old", "year", "off", "come", "since", "against",
      "go", "came", "right", "used", "take", "three", "Zephyr", "quartz", "jukebox", "vexing"};
  const size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  Rng rng(seed);
  Bytes out;
  out.reserve(size + 32);
  bool capital = true;
  while (out.size() < size) {
    uint32_t r = rng.below(1000);
    size_t index = (r * r / 1000) * kCount / 1000;  // skewed towards the front
    std::string word = kWords[index];
    if (rng.below(40) == 0) word = std::to_string(rng.below(100000));
    if (capital) word[0] = static_cast<char>(toupper(word[0]));
    capital = false;
    out.insert(out.end(), word.begin(), word.end());
    uint32_t p = rng.below(100);
    if (p < 8) {
      out.push_back('.');
      capital = true;
    } else if (p < 12) {
      out.push_back(',');
    }
    out.push_back(rng.below(12) == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Structured binary: records of little-endian counters, floats and tags.
Bytes makeBinary(size_t size, uint64_t seed) {
  Rng rng(seed);
  Bytes out;
  uint32_t counter = 0;
  while (out.size() < size) {
    counter += 1 + rng.below(3);
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
    float f = static_cast<float>(counter) * 0.25f;
    uint8_t fb[4];
    std::memcpy(fb, &f, 4);
    out.insert(out.end(), fb, fb + 4);
    out.push_back(static_cast<uint8_t>(rng.below(4)));
    out.push_back(0);
    out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(rng.next()));
  }
  out.resize(size);
  return out;
}

Bytes makeRandom(size_t size, uint64_t seed) {
  Rng rng(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng.next());
  return out;
}

using MemorySource = PpmMemoryInput;

// ------------------------------------------------------- stream drivers

struct Decoded {
  Bytes bytes;
  bool ended = false;  // command 2 was reached
  size_t consumed = 0;
  int blocks = 0;
};

bool copyMatch(Bytes& out, uint32_t length, uint32_t distance) {
  if (distance == 0 || distance > out.size()) return false;
  for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  return true;
}

// Runs a command after the escape byte, as the LZ decoder does (a filter
// record is stood in for by a length byte and that many bytes). False ends.
bool runCommand(PpmModel& model, MemorySource& src, int32_t& escape, int command, Decoded& d) {
  switch (command) {
    case 0:
      if (src.position > src.inputEnd - 25 && !src.refill()) return false;
      if (!(src.buffer[src.position] & 0x80)) return false;  // only PPM tables here
      d.blocks++;
      return model.readParametersFrom(src.input(), &escape);
    case 2:
      d.ended = true;
      return false;
    case 3: {
      int n = model.decodeByte();
      for (int i = 0; n > 0 && i < n; i++) {
        int b = model.decodeByte();
        if (b < 0) return false;
        d.bytes.push_back(static_cast<uint8_t>(b));
      }
      return n >= 0;
    }
    case 4: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        int b = model.decodeByte();
        if (b < 0) return false;
        distance = (distance << 8) | static_cast<uint32_t>(b);
      }
      int length = model.decodeByte();
      return length >= 0 && copyMatch(d.bytes, static_cast<uint32_t>(length) + 32, distance + 2);
    }
    case 5: {
      int length = model.decodeByte();
      return length >= 0 && copyMatch(d.bytes, static_cast<uint32_t>(length) + 4, 1);
    }
    default:
      d.bytes.push_back(static_cast<uint8_t>(escape));
      return true;
  }
}

// Decodes a stream of PPM blocks (joined by command 0, ended by command 2),
// stopping after `limit` bytes or at the first failure.
Decoded decodeStream(PpmModel& model, const Bytes& packed, size_t limit, bool resetFirst = false) {
  Decoded d;
  MemorySource src(packed);
  int32_t escape = 2;
  if (resetFirst) model.resetToDefaults();
  d.blocks = 1;
  if (!model.readParametersFrom(src.input(), &escape)) return d;
  while (d.bytes.size() < limit) {
    if (!src.refillIfLow()) break;
    int b = model.decodeByte();
    if (b < 0) break;
    if (b != escape) {
      d.bytes.push_back(static_cast<uint8_t>(b));
      continue;
    }
    int command = model.decodeByte();
    if (command < 0 || !runCommand(model, src, escape, command, d)) break;
  }
  d.consumed = src.consumed();
  return d;
}

Decoded decodeStream(const Bytes& packed, size_t limit) {
  PpmModel model;
  return decodeStream(model, packed, limit);
}

Bytes encode(const Bytes& data, int order, int memoryMb) {
  PpmEncoder encoder;
  Bytes out;
  EXPECT_TRUE(encoder.beginBlock(&out, order, memoryMb, true, -1));
  for (uint8_t b : data) EXPECT_TRUE(encoder.encodeByte(b));
  EXPECT_TRUE(encoder.endFile());
  return out;
}

// ------------------------------------------------------------ round trips

struct RoundTripCase {
  const char* kind;
  int order;
  int memoryMb;
  size_t size;
};

Bytes makeInput(const RoundTripCase& c, uint64_t seed) {
  std::string kind = c.kind;
  if (kind == "text") return makeText(c.size, seed);
  if (kind == "binary") return makeBinary(c.size, seed);
  return makeRandom(c.size, seed);
}

class PpmRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTrip, DecodesWhatTheEncoderWrote) {
  const RoundTripCase& c = GetParam();
  Bytes data = makeInput(c, static_cast<uint64_t>(c.order * 1000 + c.memoryMb));
  Bytes packed = encode(data, c.order, c.memoryMb);
  Decoded d = decodeStream(packed, data.size() + 1);
  ASSERT_TRUE(d.ended);
  ASSERT_EQ(d.bytes.size(), data.size());
  EXPECT_TRUE(d.bytes == data);
  // The decoder stops exactly behind the block: a table block may follow.
  EXPECT_EQ(d.consumed, packed.size());
}

std::vector<RoundTripCase> roundTripCases() {
  std::vector<RoundTripCase> cases;
  for (const char* kind : {"text", "binary", "random"}) {
    for (int order : {2, 4, 8, 16, 64}) {
      for (int mb : {1, 2, 16}) cases.push_back({kind, order, mb, 60000});
    }
  }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  return std::string(info.param.kind) + "_o" + std::to_string(info.param.order) + "_m" +
         std::to_string(info.param.memoryMb);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PpmRoundTrip, ::testing::ValuesIn(roundTripCases()), caseName);

// Inputs several times larger than a 1 MiB heap: the model restarts when the
// heap is full and the allocator merges its free blocks; both sides must do
// it at the same byte.
TEST(PpmModel, FullHeapRestartsInStepWithTheEncoder) {
  struct Case {
    const char* kind;
    int order;
    size_t size;
  } cases[] = {{"text", 64, 1500000}, {"random", 16, 500000}, {"binary", 8, 1500000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    RoundTripCase rc{c.kind, c.order, 1, c.size};
    Bytes data = makeInput(rc, 7);
    PpmEncoder encoder;
    Bytes packed;
    ASSERT_TRUE(encoder.beginBlock(&packed, c.order, 1, true, -1));
    for (uint8_t b : data) ASSERT_TRUE(encoder.encodeByte(b));
    ASSERT_TRUE(encoder.endFile());
    EXPECT_GE(encoder.model().restartCount, 2u);
    EXPECT_GE(encoder.model().allocator.mergeCount, 1u);

    PpmModel model;
    Decoded d = decodeStream(model, packed, data.size() + 1);
    ASSERT_TRUE(d.ended);
    EXPECT_TRUE(d.bytes == data);
    EXPECT_EQ(model.core.restartCount, encoder.model().restartCount);
    EXPECT_EQ(model.core.allocator.mergeCount, encoder.model().allocator.mergeCount);
  }
}

// Commands inside the block: the escape byte as a literal, both match forms,
// a filter record's bytes, a new escape symbol and a second block that keeps
// the model.
TEST(PpmModel, CommandsAndBlocksRoundTrip) {
  Bytes text = makeText(20000, 3);
  PpmEncoder encoder;
  Bytes packed;
  Bytes expected;
  ASSERT_TRUE(encoder.beginBlock(&packed, 6, 2, true, -1));
  auto put = [&](uint8_t b) {
    ASSERT_TRUE(encoder.encodeByte(b));
    expected.push_back(b);
  };
  for (size_t i = 0; i < 5000; i++) put(text[i]);
  put(2);  // the escape symbol itself
  put(2);
  ASSERT_TRUE(encoder.encodeMatch(259, 1));
  expected.insert(expected.end(), 259, 2);
  ASSERT_TRUE(encoder.encodeMatch(287, 4000));
  for (int i = 0; i < 287; i++) expected.push_back(expected[expected.size() - 4000]);
  ASSERT_FALSE(encoder.encodeMatch(3, 1));
  ASSERT_FALSE(encoder.encodeMatch(31, 2));
  Bytes record = {5, 'a', 'b', 'c', 'd', 'e'};  // the test driver's record: length, bytes
  ASSERT_TRUE(encoder.encodeFilterRecordBytes(record.data(), record.size()));
  expected.insert(expected.end(), record.begin() + 1, record.end());
  ASSERT_TRUE(encoder.endForTables());
  ASSERT_TRUE(encoder.beginBlock(&packed, 0, 0, false, 'e'));
  EXPECT_EQ(encoder.escapeSymbol(), 'e');
  for (size_t i = 5000; i < 20000; i++) put(text[i]);
  ASSERT_TRUE(encoder.endFile());

  Decoded d = decodeStream(packed, expected.size() + 1);
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(d.blocks, 2);
  ASSERT_EQ(d.bytes.size(), expected.size());
  EXPECT_TRUE(d.bytes == expected);
  EXPECT_EQ(d.consumed, packed.size());
}

// A block without the reset bit keeps every statistic: a text coded again
// behind itself costs a fraction of coding it on its own.
TEST(PpmModel, BlockWithoutResetKeepsStatistics) {
  Bytes first = makeText(40000, 11), second = first;
  Bytes text = first;
  text.insert(text.end(), second.begin(), second.end());
  PpmEncoder encoder;
  Bytes packed;
  ASSERT_TRUE(encoder.beginBlock(&packed, 16, 4, true, -1));
  for (uint8_t b : first) ASSERT_TRUE(encoder.encodeByte(b));
  ASSERT_TRUE(encoder.endForTables());
  size_t secondStart = packed.size();
  ASSERT_TRUE(encoder.beginBlock(&packed, 16, 4, false, -1));
  EXPECT_EQ(packed[secondStart], 0x80);  // marker only: no reset, no escape byte
  for (uint8_t b : second) ASSERT_TRUE(encoder.encodeByte(b));
  ASSERT_TRUE(encoder.endFile());
  EXPECT_LT(packed.size() - secondStart, encode(second, 16, 4).size() / 3);

  Decoded d = decodeStream(packed, text.size() + 1);
  EXPECT_TRUE(d.ended);
  EXPECT_TRUE(d.bytes == text);
}

// Right after resetToDefaults a block without reset decodes with the default
// model: order 2 in a 1 MiB heap.
TEST(PpmModel, BlockWithoutResetAfterDefaultsUsesOrderTwo) {
  Bytes text = makeText(30000, 5);
  PpmEncoder encoder;
  Bytes scratch, packed;
  ASSERT_TRUE(encoder.beginBlock(&scratch, 2, 1, true, -1));  // the default model
  ASSERT_TRUE(encoder.beginBlock(&packed, 0, 0, false, -1));
  for (uint8_t b : text) ASSERT_TRUE(encoder.encodeByte(b));
  ASSERT_TRUE(encoder.endFile());

  PpmModel model;
  Decoded d = decodeStream(model, packed, text.size() + 1, true);
  EXPECT_TRUE(d.ended);
  EXPECT_TRUE(d.bytes == text);
  EXPECT_EQ(model.core.modelOrder, 2);
  EXPECT_EQ(model.core.allocator.heapSize, 1u << 20);
}

// --------------------------------------------------------- the parameters

TEST(PpmModel, OrderCodes) {
  const int32_t table[][2] = {{0, 1}, {1, 2}, {14, 15}, {15, 16}, {16, 19}, {17, 22}, {30, 61}, {31, 64}};
  for (const auto& row : table) {
    EXPECT_EQ(PpmModel::orderFromCode(static_cast<uint32_t>(row[0])), row[1]) << row[0];
    if (row[1] >= 2) EXPECT_EQ(PpmEncoder::orderCode(row[1]), row[0]);
  }
  EXPECT_EQ(PpmEncoder::orderCode(1), -1);
  EXPECT_EQ(PpmEncoder::orderCode(17), -1);
  EXPECT_EQ(PpmEncoder::orderCode(65), -1);
}

struct ParameterCase {
  Bytes bytes;
  bool heapBefore;  // a 1 MiB default model exists before the block
  bool accepted;
  uint32_t heapMb;  // afterwards; 0: none
  int32_t order;
  int32_t escape;
};

TEST(PpmModel, ParameterBlocks) {
  const Bytes code = {0, 0, 0, 0, 0, 0, 0, 0};
  auto with = [&](Bytes head) {
    head.insert(head.end(), code.begin(), code.end());
    return head;
  };
  const ParameterCase cases[] = {
      {with({0xA0 | 7, 0}), false, true, 1, 8, 2},        // memory byte 0: 1 MiB
      {with({0xA0 | 31, 255}), false, true, 256, 64, 2},  // memory byte 255: 256 MiB
      {with({0xE0 | 15, 3, 'x'}), false, true, 4, 16, 'x'},
      {with({0xA0 | 0, 3}), true, false, 0, 0, 2},  // order 1 frees the heap and fails
      {with({0x80}), false, false, 0, 0, 2},        // no reset and no heap
      {with({0xC0, 9}), true, true, 1, 2, 9},       // no reset: the model carries on
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bytes[0]));
    PpmModel model;
    if (c.heapBefore) model.resetToDefaults();
    MemorySource src(c.bytes);
    int32_t escape = 2;
    EXPECT_EQ(model.readParametersFrom(src.input(), &escape), c.accepted);
    EXPECT_EQ(model.core.allocator.heapSize, c.heapMb << 20);
    if (c.accepted) EXPECT_EQ(model.core.modelOrder, c.order);
    EXPECT_EQ(escape, c.escape);
  }
}

// The root context after a reset codes any first byte with probability 1/257.
TEST(PpmModel, FirstByteComesFromTheRootAtOneIn257) {
  for (int value : {0, 1, 0x41, 0xFF}) {
    Bytes packed = encode(Bytes(1, static_cast<uint8_t>(value)), 4, 1);
    PpmModel model;
    MemorySource src(packed);
    int32_t escape = 2;
    ASSERT_TRUE(model.readParametersFrom(src.input(), &escape));
    EXPECT_EQ(model.decodeByte(), value);
    EXPECT_EQ(model.coder.scale, 257u);
    EXPECT_EQ(model.coder.highCount - model.coder.lowCount, 1u);
    EXPECT_EQ(model.coder.lowCount, static_cast<uint32_t>(value));
  }
}

// After 255 escapes with the symbol found further down, the exclusion round
// wraps to 0 and the stamps are cleared before the next byte.
TEST(PpmModel, ExclusionRoundWrapClearsStamps) {
  Bytes data = makeRandom(20000, 9);
  Bytes packed = encode(data, 3, 1);
  PpmModel model;
  MemorySource src(packed);
  int32_t escape = 2;
  ASSERT_TRUE(model.readParametersFrom(src.input(), &escape));
  int wraps = 0;
  size_t produced = 0;
  while (produced < data.size()) {
    ASSERT_TRUE(src.refillIfLow());
    uint8_t before = model.core.exclusionRound;
    int b = model.decodeByte();
    ASSERT_GE(b, 0);
    if (b == escape) {
      ASSERT_EQ(model.decodeByte(), 1);
      b = escape;
    }
    ASSERT_EQ(b, data[produced]);
    produced++;
    if (before == 255 && model.core.exclusionRound == 1) {
      wraps++;
      for (uint8_t stamp : model.core.exclusionStamp) ASSERT_EQ(stamp, 0);
    }
    ASSERT_NE(model.core.exclusionRound, 0);
  }
  EXPECT_GE(wraps, 2);
}

// Runs of bytes (the LZ decoder's way) give the bytes single steps give, for
// any room, and stop at the escape symbol, at damage and at the input limit.
TEST(PpmModel, RunsDecodeWhatSingleStepsDecode) {
  Bytes data = makeBinary(30000, 4);  // holds the escape byte 2 now and then
  Bytes packed = encode(data, 6, 1);
  for (int32_t room : {1, 3, 4096, 1 << 20}) {
    SCOPED_TRACE(room);
    PpmModel model;
    MemorySource src(packed);
    int32_t escape = 2;
    ASSERT_TRUE(model.readParametersFrom(src.input(), &escape));
    Bytes out(data.size() + 8);
    size_t n = 0;
    int escapes = 0;
    while (n < data.size()) {
      ASSERT_TRUE(src.refillIfLow());
      int stop;
      int32_t space = static_cast<int32_t>(minOf<size_t>(static_cast<size_t>(room), out.size() - n));
      int32_t got = model.decodeBytes(out.data() + n, space, escape, src.inputEnd - 30, &stop);
      ASSERT_GE(got, 0);
      ASSERT_LE(got, space);
      n += static_cast<size_t>(got);
      ASSERT_GE(stop, 0);
      if (stop == kPpmRunOpen) continue;
      ASSERT_EQ(stop, escape);
      ASSERT_EQ(model.decodeByte(), 1);
      out[n++] = static_cast<uint8_t>(escape);
      escapes++;
    }
    out.resize(n);
    EXPECT_TRUE(out == data);
    EXPECT_GT(escapes, 100);
    int stop;
    EXPECT_EQ(model.decodeBytes(out.data(), 1, escape, src.inputEnd - 30, &stop), 0);
    EXPECT_EQ(stop, escape);  // the end command's escape
  }
  // Past the input limit only the first byte comes (the caller has checked
  // its input for it); a model without a block gives -1 at once.
  PpmModel model;
  MemorySource src(packed);
  int32_t escape = 2;
  ASSERT_TRUE(model.readParametersFrom(src.input(), &escape));
  uint8_t bytes[16];
  int stop;
  EXPECT_EQ(model.decodeBytes(bytes, 16, escape, src.position - 1, &stop), 1);
  EXPECT_EQ(stop, kPpmRunOpen);
  EXPECT_EQ(bytes[0], data[0]);
  uint8_t byte;
  PpmModel fresh;
  EXPECT_EQ(fresh.decodeBytes(&byte, 1, escape, 1 << 30, &stop), 0);
  EXPECT_EQ(stop, -1);
}

// --------------------------------------------------------- damaged input

// Truncated, flipped and random input ends in -1 or in wrong bytes, but
// within bounds and in bounded time (the decode limit stops garbage runs).
TEST(PpmModel, DamagedInputNeverEscapesTheHeap) {
  Bytes data = makeText(40000, 21);
  Bytes packed = encode(data, 8, 1);
  Rng rng(77);
  int failures = 0;
  for (int round = 0; round < 60; round++) {
    Bytes damaged = packed;
    switch (round % 3) {
      case 0:
        damaged.resize(3 + rng.below(static_cast<uint32_t>(packed.size() - 3)));
        break;
      case 1:
        for (int i = 0; i < 4; i++) damaged[3 + rng.below(static_cast<uint32_t>(packed.size() - 3))] ^= 1 << rng.below(8);
        break;
      default:
        for (size_t i = 3; i < damaged.size(); i++) damaged[i] = static_cast<uint8_t>(rng.next());
        break;
    }
    Decoded d = decodeStream(damaged, data.size() * 2);
    if (!d.ended || d.bytes != data) failures++;
    EXPECT_LE(d.bytes.size(), data.size() * 2 + 300);
  }
  EXPECT_GT(failures, 40);
}

// A model that failed is restarted with its defaults and can decode again.
TEST(PpmModel, DecodeAfterFailureAndResetToDefaults) {
  PpmModel model;
  EXPECT_EQ(model.decodeByte(), -1);  // no heap, no context
  Bytes random = makeRandom(5000, 1);
  random[0] = 0xA0 | 3;  // a reset block with garbage behind
  random[1] = 0;
  Decoded garbage = decodeStream(model, random, 100000);
  EXPECT_FALSE(garbage.ended);
  model.resetToDefaults();
  Bytes text = makeText(10000, 2);
  Decoded d = decodeStream(model, encode(text, 6, 1), text.size() + 1);
  EXPECT_TRUE(d.ended);
  EXPECT_TRUE(d.bytes == text);
}

// ------------------------------------------------------------- the corpus

Bytes readFile(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

// 20,131,111 bytes of text from 15,934 packed bytes with PPM and LZ blocks in
// one stream. The headers are parsed just enough to find the packed data and
// the CRC-32 of the file. The LZ decoder takes PPM bytes in runs (up to the
// flush margin and the window end, which 20 MB pass many times), one at a
// time (its careful loop), and with its input in 16-byte pieces.
struct CorpusRun {
  bool runs;
  int32_t readChunk;
};

class PpmCorpus : public ::testing::TestWithParam<CorpusRun> {};

TEST_P(PpmCorpus, PpmAndLzBlocksInOneStream) {
  Bytes archive = readFile(std::string(JOX_SOURCE_DIR) + "/tests/corpus/ppm-lz-switch.jox");
  ASSERT_GT(archive.size(), 100u);
  size_t mainAt = 7;
  size_t fileAt = mainAt + loadLE16(&archive[mainAt + 5]);
  ASSERT_EQ(archive[fileAt + 2], 0x74);
  size_t dataAt = fileAt + loadLE16(&archive[fileAt + 5]);
  uint32_t packSize = loadLE32(&archive[fileAt + 7]);
  uint32_t unpSize = loadLE32(&archive[fileAt + 11]);
  uint32_t fileCrc = loadLE32(&archive[fileAt + 16]);
  int version = archive[fileAt + 24];
  ASSERT_EQ(unpSize, 20131111u);
  ASSERT_LE(dataAt + packSize, archive.size());

  Bytes output(unpSize);
  PackedStream stream;
  stream.setMemoryInput(archive.data() + dataAt, packSize);
  stream.setMemoryOutput(output.data(), output.size());
  stream.showProgress = false;
  LzDecoder decoder(&stream);
  decoder.prepareWindow(nullptr);
  decoder.fastLoopEnabled = GetParam().runs;
  decoder.readChunkLimit = GetParam().readChunk;
  decoder.destinationSize = unpSize;
  decoder.decode(version, false);
  EXPECT_EQ(decoder.bytesWritten, static_cast<int64_t>(unpSize));
  Crc32::buildTable();
  uint32_t crc = ~Crc32::update(0xFFFFFFFF, output.data(), output.size());
  EXPECT_EQ(crc, fileCrc);
}

INSTANTIATE_TEST_SUITE_P(Loops, PpmCorpus,
                         ::testing::Values(CorpusRun{true, 0}, CorpusRun{false, 0}, CorpusRun{true, 16}),
                         [](const ::testing::TestParamInfo<CorpusRun>& info) {
                           return std::string(info.param.runs ? "Runs" : "Steps") +
                                  (info.param.readChunk ? "SmallReads" : "");
                         });

}  // namespace
