// Filter records and filtered output: how records are interpreted (numbers,
// reuse, clearing, refusals), where invocations wait, and how flushWindow
// writes the window with the filters applied (deferral, incomplete blocks,
// chains, blocks that wrap the window end, global data kept between uses).
// Programs are written as bytecode here, a few instructions each.
#include <gtest/gtest.h>

#include <vector>

#include "archive/packed_stream.h"
#include "unpack/filter_records.h"
#include "unpack/lz_decoder.h"

namespace {

struct Bits {
  std::vector<bool> bits;
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bits.push_back((value >> i) & 1);
  }
  // The variable-length number of records and bytecode, shortest form.
  void number(uint32_t v) {
    if (v < 16) {
      put(0, 2);
      put(v, 4);
    } else if (v < 256) {
      put(1, 2);
      put(v, 8);
    } else if (v < 65536) {
      put(2, 2);
      put(v, 16);
    } else {
      put(3, 2);
      put(v, 32);
    }
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) {
      if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return out;
  }
};

// ---- bytecode ------------------------------------------------------------------

// Opcode field: 0 to 7 in four bits, 8 to 39 as six bits holding value + 24.
void opcode(Bits& b, uint32_t op, int byteMode = -1) {
  if (op < 8) b.put(op, 4); else b.put(op + 24, 6);
  if (byteMode >= 0) b.put(static_cast<uint32_t>(byteMode), 1);
}
void memoryAt(Bits& b, uint32_t address) {
  b.put(0x7, 4);  // 01 1 1: absolute address
  b.number(address);
}
void immediate(Bits& b, uint32_t v, bool byteMode) {
  b.put(0, 2);
  if (byteMode) b.put(v, 8); else b.number(v);
}
std::vector<uint8_t> program(const Bits& body) {
  Bits b;
  b.put(0, 1);  // no static data
  b.bits.insert(b.bits.end(), body.bits.begin(), body.bits.end());
  std::vector<uint8_t> code = b.bytes();
  uint8_t check = 0;
  for (uint8_t c : code) check ^= c;
  code.insert(code.begin(), check);
  return code;
}
// xor byte [0], 0xFF: the block's first byte inverted, output = the block.
std::vector<uint8_t> invertFirstByte() {
  Bits b;
  opcode(b, 9, 1);
  memoryAt(b, 0);
  immediate(b, 0xFF, true);
  return program(b);
}
// sub [0x3C01C], 1: the output is the block less its last byte.
std::vector<uint8_t> dropLastByte() {
  Bits b;
  opcode(b, 3, 0);
  memoryAt(b, 0x3C01C);
  immediate(b, 1, false);
  return program(b);
}
// A counter in the global data: add [0x3C040], 1; mov [0x3C030], 4 (keep
// four bytes); mov.b [0], [0x3C040] (the count becomes the first byte).
std::vector<uint8_t> countUses() {
  Bits b;
  opcode(b, 2, 0);
  memoryAt(b, 0x3C040);
  immediate(b, 1, false);
  opcode(b, 0, 0);
  memoryAt(b, 0x3C030);
  immediate(b, 4, false);
  opcode(b, 0, 1);
  memoryAt(b, 0);
  memoryAt(b, 0x3C040);
  return program(b);
}

// ---- records ----------------------------------------------------------------------

struct Record {
  int number = -1;              // definition number field (0x80), -1: none
  uint32_t start = 0;
  bool plus258 = false;
  int64_t length = -1;          // block length field (0x20), -1: none
  std::vector<uint8_t> code;    // for a new definition
  std::vector<uint8_t> global;  // 0x08 data
  bool hasGlobal = false;
  bool newDefinition = false;

  uint32_t flags() const {
    return (number >= 0 ? FilterHasNumber : 0) | (plus258 ? FilterStartPlus258 : 0) |
           (length >= 0 ? FilterHasLength : 0) | (hasGlobal ? FilterHasGlobalData : 0);
  }
  std::vector<uint8_t> body() const {
    Bits b;
    if (number >= 0) b.number(static_cast<uint32_t>(number));
    b.number(start);
    if (length >= 0) b.number(static_cast<uint32_t>(length));
    if (newDefinition) {
      b.number(static_cast<uint32_t>(code.size()));
      for (uint8_t c : code) b.put(c, 8);
    }
    if (hasGlobal) {
      b.number(static_cast<uint32_t>(global.size()));
      for (uint8_t c : global) b.put(c, 8);
    }
    return b.bytes();
  }
};

struct Fixture {
  PackedStream stream;
  LzDecoder decoder{&stream};
  std::vector<uint8_t> output = std::vector<uint8_t>(1 << 23);

  Fixture() {
    decoder.prepareWindow(nullptr);
    stream.setMemoryOutput(output.data(), output.size());
    decoder.destinationSize = 1 << 24;
    for (uint32_t i = 0; i < kWindowSize; i++) decoder.window[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  bool add(const Record& r) {
    std::vector<uint8_t> body = r.body();
    return decoder.addFilter(r.flags(), body.data(), static_cast<uint32_t>(body.size()));
  }
  std::vector<uint8_t> written() const {
    return std::vector<uint8_t>(output.begin(), output.begin() + (output.size() - stream.memoryRoom));
  }
  std::vector<uint8_t> windowRange(uint32_t from, uint32_t to) const {
    std::vector<uint8_t> v;
    for (uint32_t p = from; p != to; p = (p + 1) & kWindowMask) v.push_back(decoder.window[p]);
    return v;
  }
  size_t liveInvocations() const {
    size_t n = 0;
    for (size_t i = 0; i < decoder.pendingFilters.length; i++) n += decoder.pendingFilters[i] != nullptr;
    return n;
  }
};

Record define(int number, uint32_t start, uint32_t length, std::vector<uint8_t> code) {
  Record r;
  r.number = number;
  r.start = start;
  r.length = length;
  r.code = std::move(code);
  r.newDefinition = true;
  return r;
}

}  // namespace

TEST(FilterRecords, FilteredBlockIsWrittenInPlaceOfItsWindowBytes) {
  // Catches: the block's window bytes written as well as (or instead of)
  // the filter output, or the bytes around the block lost.
  Fixture f;
  f.decoder.decodePos = 100;
  ASSERT_TRUE(f.add(define(1, 20, 30, invertFirstByte())));
  f.decoder.decodePos = 1000;
  f.decoder.flushWindow();
  std::vector<uint8_t> expected = f.windowRange(0, 1000);
  expected[120] ^= 0xFF;
  EXPECT_EQ(f.written(), expected);
  EXPECT_EQ(f.decoder.flushedPos, 1000u);
  EXPECT_EQ(f.liveInvocations(), 0u);
  EXPECT_EQ(f.decoder.bytesWritten, 1000);
}

TEST(FilterRecords, DefinitionZeroClearsEverythingFirst) {
  // Catches a record with number 0 that keeps old definitions, pending
  // invocations or block lengths.
  Fixture f;
  ASSERT_TRUE(f.add(define(1, 10, 5, invertFirstByte())));
  ASSERT_TRUE(f.add(define(2, 20, 6, dropLastByte())));
  EXPECT_EQ(f.decoder.filterDefinitions.length, 2u);
  EXPECT_EQ(f.liveInvocations(), 2u);
  ASSERT_TRUE(f.add(define(0, 30, 7, invertFirstByte())));
  EXPECT_EQ(f.decoder.filterDefinitions.length, 1u);
  EXPECT_EQ(f.liveInvocations(), 1u);
  EXPECT_EQ(f.decoder.previousBlockLengths.length, 1u);
  EXPECT_EQ(f.decoder.pendingFilters[0]->blockStart, 30u);
}

TEST(FilterRecords, ReuseTakesTheLastBlockLengthAndCountsUses) {
  // Catches: a reuse without 0x20 not taking its definition's last length,
  // a record without 0x80 not using the last definition, wrong use counts.
  Fixture f;
  ASSERT_TRUE(f.add(define(1, 0, 77, invertFirstByte())));
  ASSERT_TRUE(f.add(define(2, 0, 55, dropLastByte())));
  Record reuseFirst;
  reuseFirst.number = 1;
  reuseFirst.start = 200;
  ASSERT_TRUE(f.add(reuseFirst));
  Record again;  // no number: the last definition used (index 0)
  again.start = 300;
  ASSERT_TRUE(f.add(again));
  FilterRecord* a = f.decoder.pendingFilters[2];
  FilterRecord* b = f.decoder.pendingFilters[3];
  EXPECT_EQ(a->blockLength, 77u);
  EXPECT_EQ(a->definitionIndex, 0u);
  EXPECT_EQ(a->useCount, 1u);
  EXPECT_EQ(b->blockLength, 77u);
  EXPECT_EQ(b->useCount, 2u);
  EXPECT_EQ(b->program.initialRegisters[4], 77u);  // R4 = block length
  EXPECT_EQ(b->program.initialRegisters[5], 2u);   // R5 = use count
  EXPECT_EQ(b->program.initialRegisters[3], kGlobalAreaAddress);
  EXPECT_EQ(loadLE32(b->program.globalData.data + 0x2C), 2u);
}

TEST(FilterRecords, RefusedRecords) {
  // Each refusal reason of the record format.
  Fixture f;
  ASSERT_TRUE(f.add(define(1, 0, 10, invertFirstByte())));
  Record beyond;  // definition 3 when only 1 exists (next new would be 2)
  beyond.number = 3;
  EXPECT_FALSE(f.add(beyond));
  Record emptyCode = define(2, 0, 10, {});
  EXPECT_FALSE(f.add(emptyCode));
  Record bigData = define(0, 0, 10, invertFirstByte());
  bigData.hasGlobal = true;
  bigData.global.assign(8129, 0);
  EXPECT_FALSE(f.add(bigData));
  Record okData = bigData;
  okData.global.assign(8128, 1);
  EXPECT_TRUE(f.add(okData));
  EXPECT_EQ(f.decoder.pendingFilters[f.decoder.pendingFilters.length - 1]->program.globalData.length, 8128u + 64);
}

TEST(FilterRecords, AtMost1025Definitions) {
  Fixture f;
  std::vector<uint8_t> code = invertFirstByte();
  for (int n = 1; n <= 1025; n++) ASSERT_TRUE(f.add(define(n, 0, 4, code))) << n;
  EXPECT_FALSE(f.add(define(1026, 0, 4, code)));
  EXPECT_EQ(f.decoder.filterDefinitions.length, 1025u);
}

TEST(FilterRecords, DeferredBlockIsPassedByOnceThenApplied) {
  // A block that starts beyond the free space in front of decodePos lies
  // in bytes of the previous window round: the next flush must not apply
  // the filter to them, a later one does.
  Fixture f;
  f.decoder.flushedPos = 0;
  f.decoder.decodePos = kWindowSize - 1000;  // 1000 bytes free in front
  ASSERT_TRUE(f.add(define(1, 1500, 40, invertFirstByte())));  // block at 500
  EXPECT_TRUE(f.decoder.pendingFilters[0]->deferToNextFlush);
  f.decoder.flushWindow();
  std::vector<uint8_t> expected = f.windowRange(0, kWindowSize - 1000);
  EXPECT_EQ(f.written(), expected);  // plain, filter still pending
  EXPECT_EQ(f.liveInvocations(), 1u);

  f.decoder.decodePos = 2000;  // the window wrapped, position 500 decoded anew
  f.decoder.flushWindow();
  std::vector<uint8_t> second = f.windowRange(kWindowSize - 1000, 2000);
  second[1000 + 500] ^= 0xFF;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(f.written(), expected);
  EXPECT_EQ(f.liveInvocations(), 0u);
}

TEST(FilterRecords, IncompleteBlockStopsTheFlushAtItsStart) {
  // Catches a flush that writes into (or past) a block not yet complete.
  Fixture f;
  ASSERT_TRUE(f.add(define(1, 50, 200, invertFirstByte())));  // block 50 .. 250
  f.decoder.decodePos = 100;
  f.decoder.flushWindow();
  EXPECT_EQ(f.written(), f.windowRange(0, 50));
  EXPECT_EQ(f.decoder.flushedPos, 50u);
  f.decoder.decodePos = 400;
  f.decoder.flushWindow();
  std::vector<uint8_t> expected = f.windowRange(0, 400);
  expected[50] ^= 0xFF;
  EXPECT_EQ(f.written(), expected);
}

TEST(FilterRecords, ChainOfTwoFiltersOnOneBlock) {
  // The second record names the same start and the first one's output
  // length: it filters that output; only the final output is written.
  Fixture f;
  f.decoder.decodePos = 10;
  ASSERT_TRUE(f.add(define(1, 0, 64, dropLastByte())));   // 64 -> 63 bytes
  ASSERT_TRUE(f.add(define(2, 0, 63, invertFirstByte())));
  f.decoder.decodePos = 200;
  f.decoder.flushWindow();
  std::vector<uint8_t> expected = f.windowRange(0, 10);
  std::vector<uint8_t> block = f.windowRange(10, 73);
  block[0] ^= 0xFF;
  expected.insert(expected.end(), block.begin(), block.end());
  std::vector<uint8_t> rest = f.windowRange(74, 200);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(f.written(), expected);
  EXPECT_EQ(f.decoder.bytesWritten, 10 + 63 + 126);
}

TEST(FilterRecords, BlockWrappingTheWindowEndIsAssembled) {
  // Catches a block copied from the window end only (or out of bounds).
  Fixture f;
  f.decoder.flushedPos = kWindowSize - 100;
  f.decoder.decodePos = kWindowSize - 100;
  ASSERT_TRUE(f.add(define(1, 90, 30, dropLastByte())));  // kWindowSize-10 .. 20
  f.decoder.decodePos = 50;
  f.decoder.flushWindow();
  std::vector<uint8_t> expected = f.windowRange(kWindowSize - 100, 19);
  std::vector<uint8_t> rest = f.windowRange(20, 50);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(f.written(), expected);
}

TEST(FilterRecords, GlobalDataIsHandedToTheNextUse) {
  // A program keeps 4 bytes of global data (a use counter): each use must
  // see what the previous one left.
  Fixture f;
  f.decoder.decodePos = 0;
  Record first = define(1, 0, 8, countUses());
  first.hasGlobal = true;
  first.global = {0, 0, 0, 0};
  ASSERT_TRUE(f.add(first));
  for (uint32_t k = 1; k <= 3; k++) {
    Record next;
    next.number = 1;
    next.start = 16 * k;
    ASSERT_TRUE(f.add(next));
  }
  f.decoder.decodePos = 100;
  f.decoder.flushWindow();
  std::vector<uint8_t> out = f.written();
  ASSERT_EQ(out.size(), 100u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[16], 2);
  EXPECT_EQ(out[32], 3);
  EXPECT_EQ(out[48], 4);
}

TEST(FilterRecords, FilteredOutputIsNotClippedAtTheFileSize) {
  Fixture f;
  f.decoder.destinationSize = 5;
  f.decoder.decodePos = 0;
  ASSERT_TRUE(f.add(define(1, 2, 20, invertFirstByte())));
  f.decoder.decodePos = 100;
  f.decoder.flushWindow();
  std::vector<uint8_t> expected = f.windowRange(0, 22);
  expected[2] ^= 0xFF;
  EXPECT_EQ(f.written(), expected);  // 2 plain bytes, then all 20 filtered ones
  EXPECT_EQ(f.decoder.bytesWritten, 22);
}

TEST(FilterRecords, PendingSlotsKeepOrderAndAreReused) {
  // Catches: null slots not reused, order of pending invocations changed.
  Fixture f;
  f.decoder.decodePos = 0;
  ASSERT_TRUE(f.add(define(1, 0, 4, invertFirstByte())));
  Record r;
  r.number = 1;
  r.start = 500;
  ASSERT_TRUE(f.add(r));
  f.decoder.decodePos = 100;
  f.decoder.flushWindow();  // the first ran: slot 0 null
  ASSERT_EQ(f.decoder.pendingFilters[0], nullptr);
  r.start = 600;
  ASSERT_TRUE(f.add(r));
  EXPECT_EQ(f.decoder.pendingFilters.length, 2u);
  EXPECT_EQ(f.decoder.pendingFilters[0]->blockStart, 500u);
  EXPECT_EQ(f.decoder.pendingFilters[1]->blockStart, 700u);
}

TEST(FilterRecords, RecordFromTheBitStream) {
  // readFilterFromBits: flags, a length byte (code 6: byte + 7), body bytes
  // as 8-bit fields at any bit offset.
  Fixture f;
  Record r = define(1, 3, 9, invertFirstByte());
  std::vector<uint8_t> body = r.body();
  ASSERT_GE(body.size(), 7u);
  Bits b;
  b.put(0, 3);  // start at bit offset 3
  b.put(r.flags() | 6, 8);
  b.put(static_cast<uint32_t>(body.size() - 7), 8);
  for (uint8_t c : body) b.put(c, 8);
  std::vector<uint8_t> bytes = b.bytes();
  std::copy(bytes.begin(), bytes.end(), f.decoder.reader.buffer);
  f.decoder.inputEnd = static_cast<int32_t>(bytes.size()) + 100;  // no refill needed
  f.decoder.reader.skip(3);
  ASSERT_TRUE(f.decoder.readFilterFromBits());
  EXPECT_EQ(f.decoder.pendingFilters[0]->blockStart, 3u);
  EXPECT_EQ(f.decoder.pendingFilters[0]->blockLength, 9u);
  EXPECT_EQ(f.decoder.reader.bytePosition * 8 + f.decoder.reader.bitOffset,
            static_cast<int32_t>(3 + 16 + 8 * body.size()));
}
