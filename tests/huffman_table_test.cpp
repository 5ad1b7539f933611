// Huffman tables and the bit reader: the canonical code, the defined results
// of damaged length sets, and the proof that the primary lookup table gives
// exactly what the limits search gives for every 16-bit input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/huffman_table.h"

namespace {

HuffmanTable buildTable(const std::vector<uint8_t>& lengths) {
  HuffmanTable table;
  table.clear();
  table.build(lengths.data(), static_cast<uint32_t>(lengths.size()));
  return table;
}

// Every 16-bit input: same symbol and same length from the primary table as
// from the limits search. Catches any prefix whose entry differs from the
// search (wrong cap handling, wrong index clipping, wrong fallback start).
void expectLookupMatchesSearch(const std::vector<uint8_t>& lengths) {
  HuffmanTable table = buildTable(lengths);
  for (uint32_t next = 0; next < 0x10000; next++) {
    uint32_t fastLength = 0, searchLength = 0;
    uint32_t fastSymbol = table.lookup(next, &fastLength);
    uint32_t searchSymbol = table.lookupBySearch(next, &searchLength);
    if (fastSymbol != searchSymbol || fastLength != searchLength) {
      FAIL() << "input " << next << ": table " << fastSymbol << "/" << fastLength << ", search "
             << searchSymbol << "/" << searchLength << " (count " << lengths.size() << ")";
    }
  }
}

// Random lengths whose code space is exactly full (Kraft sum 1), built by
// splitting leaves of a random tree.
std::vector<uint8_t> completeLengths(std::mt19937& rng, size_t count, int maxLength) {
  std::vector<uint8_t> lengths(count, 0);
  std::vector<size_t> used;
  lengths[0] = 0;
  std::uniform_int_distribution<size_t> pick(0, count - 1);
  size_t first = pick(rng);
  lengths[first] = 1;
  size_t second = (first + 1) % count;
  lengths[second] = 1;
  used = {first, second};
  size_t target = std::uniform_int_distribution<size_t>(2, count)(rng);
  while (used.size() < target) {
    size_t leaf = used[std::uniform_int_distribution<size_t>(0, used.size() - 1)(rng)];
    if (lengths[leaf] >= maxLength) break;
    size_t fresh;
    do fresh = pick(rng); while (lengths[fresh] != 0);
    lengths[leaf]++;
    lengths[fresh] = lengths[leaf];
    used.push_back(fresh);
  }
  return lengths;
}

const uint32_t kAlphabets[] = {17, 20, 28, 60, 299};

}  // namespace

TEST(HuffmanTable, CanonicalCodesInOrderOfLengthThenSymbol) {
  // Catches codes assigned by symbol order instead of by length first.
  // lengths a=2 b=1 c=3 d=3: b=0, a=10, c=110, d=111.
  HuffmanTable table = buildTable({2, 1, 3, 3});
  struct Case { uint32_t bits; uint32_t symbol; uint32_t length; } cases[] = {
      {0x0000, 1, 1}, {0x7FFE, 1, 1}, {0x8000, 0, 2}, {0xBFFE, 0, 2}, {0xC000, 2, 3}, {0xE000, 3, 3}, {0xFFFE, 3, 3}};
  for (const Case& c : cases) {
    uint32_t length;
    EXPECT_EQ(table.lookup(c.bits, &length), c.symbol) << c.bits;
    EXPECT_EQ(length, c.length) << c.bits;
  }
  EXPECT_EQ(table.limits[1], 0x8000u);
  EXPECT_EQ(table.limits[2], 0xC000u);
  EXPECT_EQ(table.limits[3], 0xFFFFu);  // 0x10000 cut at 0xFFFF
}

TEST(HuffmanTable, AllZeroLengthsDecodeSymbolZeroWith15Bits) {
  // Catches an empty table that loops, reads garbage or consumes nothing.
  HuffmanTable table = buildTable(std::vector<uint8_t>(20, 0));
  for (uint32_t next : {0u, 0x1234u, 0xFFFFu}) {
    uint32_t length;
    EXPECT_EQ(table.lookup(next, &length), 0u);
    EXPECT_EQ(length, 15u);
  }
}

TEST(HuffmanTable, SingleSymbolOfLengthOne) {
  // Catches an unowned code (bit 1) not taken as length 15. In a one-symbol
  // alphabet its index (1) is past the alphabet and becomes 0: the same
  // symbol. In a larger alphabet index 1 is a cleared entry: symbol 0.
  uint32_t length;
  HuffmanTable single = buildTable({1});
  EXPECT_EQ(single.lookup(0x0000, &length), 0u);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(single.lookup(0x8000, &length), 0u);
  EXPECT_EQ(length, 15u);

  std::vector<uint8_t> lengths(28, 0);
  lengths[5] = 1;
  HuffmanTable table = buildTable(lengths);
  EXPECT_EQ(table.lookup(0x0000, &length), 5u);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(table.lookup(0x8000, &length), 0u);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(table.lookup(0xFFFF, &length), 5u);  // index 1 + 0x3FFF: past the alphabet, so 0
  EXPECT_EQ(length, 15u);
}

TEST(HuffmanTable, OnlyLowFourBitsOfALengthCount) {
  // Catches lengths used unmasked: 0x11 is length 1, 0x10 is absent.
  HuffmanTable masked = buildTable({0x11, 0x10, 0x21});
  HuffmanTable plain = buildTable({1, 0, 1});
  for (uint32_t next = 0; next < 0x10000; next += 0x111) {
    uint32_t a, b;
    EXPECT_EQ(masked.lookup(next, &a), plain.lookup(next, &b));
    EXPECT_EQ(a, b);
  }
}

TEST(HuffmanTable, IndexPastTheAlphabetBecomesZero) {
  // Over-full: three codes of length 1. The third's index is 2 < 3, fine; a
  // length-15 fallback far past the alphabet must yield symbols[0].
  HuffmanTable table = buildTable({1, 1, 1});
  uint32_t length;
  EXPECT_EQ(table.lookup(0x0000, &length), 0u);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(table.lookup(0x8000, &length), 1u);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(table.limits[2], 0xFFFFu);
  // Length 2: v >= 0xFFFF never holds, so every code is at most 2 bits.
  EXPECT_EQ(table.lookup(0xFFFF, &length), 1u);
}

TEST(HuffmanTable, PrimaryTableEqualsSearchForCompleteCodes) {
  std::mt19937 rng(1);
  for (uint32_t count : kAlphabets) {
    for (int round = 0; round < 40; round++) {
      expectLookupMatchesSearch(completeLengths(rng, count, 15));
    }
  }
}

TEST(HuffmanTable, PrimaryTableEqualsSearchForDamagedLengthSets) {
  // Random, over-full (many short codes) and incomplete (few long codes)
  // length sets, where unowned codes and the 0xFFFF cap decide the result.
  std::mt19937 rng(2);
  for (uint32_t count : kAlphabets) {
    for (int round = 0; round < 30; round++) {
      std::vector<uint8_t> random(count), overFull(count), incomplete(count, 0), mixed(count);
      for (uint32_t i = 0; i < count; i++) {
        random[i] = static_cast<uint8_t>(rng() & 15);
        overFull[i] = static_cast<uint8_t>(1 + rng() % 6);
        mixed[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 9 + rng() % 7);
      }
      for (int k = 0; k < 3; k++) incomplete[rng() % count] = static_cast<uint8_t>(1 + rng() % 15);
      expectLookupMatchesSearch(random);
      expectLookupMatchesSearch(overFull);
      expectLookupMatchesSearch(incomplete);
      expectLookupMatchesSearch(mixed);
    }
  }
}

TEST(HuffmanTable, ClearedTableActsAsAllZeroLengths) {
  HuffmanTable table;
  table.clear();
  uint32_t length;
  EXPECT_EQ(table.lookup(0xABCD, &length), 0u);
  EXPECT_EQ(length, 15u);
}

TEST(HuffmanTable, DecodeConsumesTheCodeLength) {
  // Catches decode() skipping a wrong number of bits.
  HuffmanTable table = buildTable({2, 1, 3, 3});
  BitReader reader;
  // b(0) a(10) d(111) c(110) -> 0 10 111 110 = 0101 1111 0...
  reader.buffer[0] = 0x5F;
  reader.buffer[1] = 0x00;
  uint32_t expected[] = {1, 0, 3, 2};
  for (uint32_t symbol : expected) EXPECT_EQ(table.decode(reader), symbol);
  EXPECT_EQ(reader.bytePosition, 1);
  EXPECT_EQ(reader.bitOffset, 1);
}

TEST(BitReader, Peek16AtBitOffsetSeven) {
  // The lowest bit of the first byte, all of the second, the top seven of
  // the third.
  BitReader reader;
  reader.buffer[0] = 0x01;
  reader.buffer[1] = 0x23;
  reader.buffer[2] = 0xFE;
  reader.bitOffset = 7;
  EXPECT_EQ(reader.peek16(), (1u << 15) | (0x23u << 7) | (0xFEu >> 1));
}

TEST(BitReader, SkipCarriesIntoBytes) {
  BitReader reader;
  reader.skip(13);
  EXPECT_EQ(reader.bytePosition, 1);
  EXPECT_EQ(reader.bitOffset, 5);
  reader.alignToByte();
  EXPECT_EQ(reader.bytePosition, 2);
  EXPECT_EQ(reader.bitOffset, 0);
  reader.alignToByte();  // already aligned: no move
  EXPECT_EQ(reader.bytePosition, 2);
}

TEST(BitReader, BufferIsZeroedIncludingTheTail) {
  // Peeks past the valid data must read zeros, not heap contents.
  BitReader reader;
  for (int32_t i = 0; i < kInputSize + kInputSlack; i++) ASSERT_EQ(reader.buffer[i], 0) << i;
}
