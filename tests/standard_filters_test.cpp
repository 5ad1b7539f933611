// The standard filters against straightforward references written here from
// their description, the packer's forward transforms through the decoder's
// routines (random and real data), and the standard filter code bytes:
// length, CRC-32, check byte, recognition, and the programs interpreted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "crypto/crc32.h"
#include "pack/filter_code.h"
#include "pack/filter_encode.h"
#include "unpack/filter_machine.h"

namespace {

typedef std::vector<uint8_t> Bytes;
// Each buffer is the machine memory plus four more bytes, and it is copied into and out of the
// machine whole, so whole-memory comparisons also cover those trailing bytes.
constexpr size_t kMemory = kMachineMemorySize + 4;
// The references write their results at offsets 0x1C and 0x20 from here, and the machine's
// routines must leave the same values there.
constexpr uint32_t kFieldsAt = kGlobalAreaAddress;

// Reads little-endian; the top byte is widened to uint32_t before the shift by 24, so a byte of
// 0x80 or more cannot shift into the sign bit of an int.
uint32_t get32(const Bytes& m, size_t at) {
  return m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) | (static_cast<uint32_t>(m[at + 3]) << 24);
}
void put32(Bytes& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

// ---- references, one per filter, in the plainest form ------------------------------

void referenceX86(Bytes& m, int32_t n, uint32_t position, uint8_t second) {
  // n is signed here, so a register of 0xFFFFFFFF arrives as -1 and is also rejected.
  if (n < 4 || n >= 0x3C000) return;
  int32_t i = 0;
  // The bound n - 4 means no marker is read in the last four bytes: for n = 9 the marker at 4 is
  // read and its operand fills bytes 5 to 8, while for n = 8 the loop stops after byte 3.
  while (i < n - 4) {
    uint8_t b = m[i];
    i = i + 1;
    if (b == 0xE8 || b == second) {
      int32_t a = static_cast<int32_t>(get32(m, i));
      int32_t o = static_cast<int32_t>(static_cast<uint32_t>(i) + position);
      if (a < 0) {
        // The sum is formed in unsigned arithmetic and then reinterpreted, so it wraps as the
        // machine's 32-bit registers do rather than overflowing a signed int.
        if (static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(o)) >= 0) {
          put32(m, i, static_cast<uint32_t>(a) + 0x1000000);
        }
      } else if (a < 0x1000000) {
        put32(m, i, static_cast<uint32_t>(a) - static_cast<uint32_t>(o));
      }
      // Skipping the operand keeps its bytes from being taken as further markers.
      i = i + 4;
    }
  }
}

uint32_t bundleField(const Bytes& m, size_t bundle, uint32_t q, uint32_t width) {
  // A 32-bit read at byte q / 8 shifted by q % 8 holds up to 32 - 7 = 25 usable bits, enough for
  // the widest field asked for, which is 20 bits.
  return (get32(m, bundle + q / 8) >> (q % 8)) & ((1u << width) - 1);
}

// Walks 16-byte bundles. Only templates 16 to 31 (low five bits of byte 0) are examined. For each
// slot s allowed by the mask, the 20-bit field 13 bits into the slot has f subtracted, modulo
// 2^20, when the 4-bit field at bit p + 37 equals 5. f starts at position / 16 and grows by one
// per bundle.
void referenceIa64(Bytes& m, int32_t n, uint32_t position) {
  // Bit s of masks[t] says whether slot s is examined for template 16 + t.
  const int masks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n < 21 || n >= 0x3C000) return;
  uint32_t f = position >> 4;
  // A bundle at i is visited only while i < n - 21: n = 21 visits none, n = 22 visits bundle 0
  // only, and n = 38 visits the bundles at 0 and 16.
  for (int32_t i = 0; i < n - 21; i += 16) {
    int t = (m[i] & 0x1F) - 16;
    if (t >= 0) {
      for (int s = 0; s < 3; s++) {
        if (!((masks[t] >> s) & 1)) continue;
        uint32_t p = 41 * s + 5;
        if (bundleField(m, i, p + 37, 4) != 5) continue;
        uint32_t q = p + 13, v = (bundleField(m, i, q, 20) - f) & 0xFFFFF;
        uint32_t word = get32(m, i + q / 8);
        // Clears the 20-bit field inside the word covering it and ORs the new value in; the
        // neighbouring bits of that word are written back unchanged.
        word &= ~(0xFFFFFu << (q % 8));
        word |= v << (q % 8);
        put32(m, i + q / 8, word);
      }
    }
    f += 1;
  }
}

// Input bytes are consumed in order from address 0. Channel k fills output positions n + k, n + k
// + channels and so on, with a running value that each input byte is subtracted from. The block
// length is stored at 0x20 before the size check, so even a refused block records it.
void referenceDelta(Bytes& m, int32_t n, int32_t channels) {
  put32(m, kFieldsAt + 0x20, static_cast<uint32_t>(n));
  if (n >= 0x1E000) return;
  int64_t src = 0;
  // The k < n bound also stops a channel count such as 0x7FFFFFFF from looping long; a count of 0
  // or one that is negative as int32 produces no output.
  for (int32_t k = 0; k < channels && k < n; k++) {  // later channels get nothing
    uint8_t p = 0;
    // The position is 64-bit so that n + k and pos + channels cannot overflow for large counts.
    for (int64_t pos = static_cast<int64_t>(n) + k; pos < 2 * static_cast<int64_t>(n); pos += channels) {
      p = static_cast<uint8_t>(p - m[src++]);
      m[pos] = p;
    }
  }
}

// r0 is the row width in bytes and start comes from r1. Each of three interleaved channels is
// decoded from consecutive input bytes against a predictor. Then, from `start` on, every third
// output byte and the byte two after it have the byte between them added.
void referenceRgb(Bytes& m, int32_t n, int32_t r0, int32_t start) {
  put32(m, kFieldsAt + 0x20, static_cast<uint32_t>(n));
  if (n >= 0x1E000 || start < 0) return;
  // 32-bit arithmetic, wrapping like the machine's registers
  int32_t w = static_cast<int32_t>(static_cast<uint32_t>(r0) - 3);
  int64_t src = 0;
  for (int k = 0; k < 3; k++) {
    int p = 0;
    for (int32_t i = k; i < n; i += 3) {
      int predictor = p;
      // up = i - width + 3; with width 30 and i = 40, up = 13, so u is output byte 13 and ul
      // output byte 10.
      int32_t up = static_cast<int32_t>(static_cast<uint32_t>(i) - static_cast<uint32_t>(w));
      // A width such as 0x80000000 makes up negative, so only the previous byte of the channel
      // predicts. A width such as 0xFFF00000 makes up huge, and the access then wraps through the
      // mask.
      if (up >= 3) {
        // masked into the machine memory like every access of the machine
        uint32_t at = static_cast<uint32_t>(n) + static_cast<uint32_t>(up);
        int u = m[at & kMachineMemoryMask], ul = m[(at - 3) & kMachineMemoryMask];
        // e is an estimate; the predictor is whichever of p, u and ul lies closest to it, with
        // ties going to p and then to u.
        int e = p + u - ul, da = absolute(e - p), db = absolute(e - u), dc = absolute(e - ul);
        predictor = (da <= db && da <= dc) ? p : (db <= dc ? u : ul);
      }
      p = (predictor - m[src++]) & 0xFF;
      m[n + i] = static_cast<uint8_t>(p);
    }
  }
  // Stopping at n - 2 keeps i + 2 inside the block; a start of 0x7FFFFFFF simply runs no
  // iterations.
  for (int32_t i = start; i < n - 2; i += 3) {
    uint8_t g = m[n + i + 1];
    m[n + i] = static_cast<uint8_t>(m[n + i] + g);
    m[n + i + 2] = static_cast<uint8_t>(m[n + i + 2] + g);
  }
}

// Decodes each channel with an adaptive predictor. The previous sample weighs 8, and the last
// three delta terms weigh k1 to k3, all divided by 8. Seven error sums compare the input against
// each term added or subtracted. At counts 0, 32, 64 and so on, the weight of the smallest sum
// moves one step and the sums restart.
void referenceAudio(Bytes& m, int32_t n, int32_t channels) {
  put32(m, kFieldsAt + 0x20, static_cast<uint32_t>(n));
  if (n >= 0x1E000) return;
  int64_t src = 0;
  for (int32_t k = 0; k < channels && k < n; k++) {
    int p = 0, pd = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0, count = 0;
    long e[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int64_t i = k; i < n; i += channels) {
      // d2 must be computed from the old d1 before d1 is replaced, and d3 from the old d2.
      d3 = d2;
      d2 = pd - d1;
      d1 = pd;
      // The sum may be negative, and the masked shift keeps only its low eight bits.
      int predicted = ((8 * p + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      int b = m[src++];
      int v = (predicted - b) & 0xFF;
      m[n + i] = static_cast<uint8_t>(v);
      // pd is the new sample minus the previous one, taken as a signed 8-bit value.
      pd = static_cast<int8_t>(v - p);
      p = v;
      // D is the input byte read as signed and scaled by 8 to match the scaled delta terms.
      int D = static_cast<int8_t>(b) * 8;
      e[0] += absolute(D);
      e[1] += absolute(D - d1);
      e[2] += absolute(D + d1);
      e[3] += absolute(D - d2);
      e[4] += absolute(D + d2);
      e[5] += absolute(D - d3);
      e[6] += absolute(D + d3);
      if ((count & 31) == 0) {
        int j = 0;
        for (int x = 1; x < 7; x++) {
          // The strict comparison keeps the lowest index on ties, so equal sums choose e0 and
          // leave every weight alone.
          if (e[x] < e[j]) j = x;
        }
        for (long& x : e) x = 0;
        // Each weight stays between -17 and 16: it only decreases from -16 or above, and only
        // increases from below 16.
        if (j == 1 && k1 >= -16) k1--;
        if (j == 2 && k1 < 16) k1++;
        if (j == 3 && k2 >= -16) k2--;
        if (j == 4 && k2 < 16) k2++;
        if (j == 5 && k3 >= -16) k3--;
        if (j == 6 && k3 < 16) k3++;
      }
      count++;
    }
  }
}

// Byte 2 escapes the next byte: 2, 2 gives 2, and 2, c gives c - 32, modulo 256. The output starts
// at n; its length is stored at 0x1C and the input length at 0x20. Both stores come after the size
// check, so a refused block writes neither.
void referenceCapitals(Bytes& m, int32_t n) {
  if (n >= 0x1E000) return;
  int32_t src = 0, dst = n;
  while (src < n) {
    int c = m[src++];
    if (c == 2) {
      c = m[src++];
      if (c != 2) c = (c - 32) & 0xFF;
    }
    m[dst++] = static_cast<uint8_t>(c);
  }
  put32(m, kFieldsAt + 0x1C, static_cast<uint32_t>(dst - n));
  put32(m, kFieldsAt + 0x20, static_cast<uint32_t>(n));
}

void runReference(int kind, Bytes& m, const uint32_t* r) {
  // Register 4 holds the block length, register 6 the position, and registers 0 and 1 the filter
  // parameters. The signed cast sends lengths of 0x80000000 and above into the references' early
  // returns.
  int32_t n = static_cast<int32_t>(r[4]);
  switch (kind) {
    case StandardFilterX86Call: referenceX86(m, n, r[6], 0xE8); break;
    case StandardFilterX86CallJump: referenceX86(m, n, r[6], 0xE9); break;
    case StandardFilterIa64: referenceIa64(m, n, r[6]); break;
    case StandardFilterDelta: referenceDelta(m, n, static_cast<int32_t>(r[0])); break;
    case StandardFilterRgb: referenceRgb(m, n, static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1])); break;
    case StandardFilterAudio: referenceAudio(m, n, static_cast<int32_t>(r[0])); break;
    case StandardFilterCapitals: referenceCapitals(m, n); break;
  }
}

// The machine's routine on a copy of `m` with registers `r`: the whole
// memory afterwards.
Bytes runNative(int kind, const Bytes& m, const uint32_t* r) {
  FilterMachine machine;
  // The memory must exist before the copy; the copy fills kMemory bytes of it, and all eight
  // registers are set before the routine runs.
  machine.ensureMemory();
  memcpy(machine.memory, m.data(), kMemory);
  memcpy(machine.registers, r, 8 * sizeof(uint32_t));
  machine.runStandardFilter(kind);
  return Bytes(machine.memory, machine.memory + kMemory);
}

// Random memory; the block is biased toward the bytes each filter looks for.
Bytes randomMemory(std::mt19937& rng, int kind) {
  // Only the first 0x3C000 bytes, the largest block any case uses, are biased; the rest stays
  // plain random.
  Bytes m(kMemory);
  for (uint8_t& b : m) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < 0x3C000; i++) {
    uint32_t r = rng() % 16;
    // Covers both x86 kinds; about one byte in sixteen becomes 0xE8 or 0xE9.
    if (kind <= StandardFilterX86CallJump && r == 0) m[i] = 0xE8 + (rng() & 1);
    // A 0xFF four bytes on is the top byte of the operand when byte i is a marker, which gives
    // negative operands.
    if (kind == StandardFilterX86CallJump + 0 && r == 1) m[i + 4 < kMemory ? i + 4 : i] = 0xFF;
    if (kind == StandardFilterCapitals && r < 3) m[i] = 2;
  }
  if (kind == StandardFilterIa64) {
    // Every bundle template is put in 16 to 31, so every bundle is examined by the filter.
    for (size_t i = 0; i < 0x3C000; i += 16) m[i] = static_cast<uint8_t>(0x10 + rng() % 16);
  }
  return m;
}

// n goes to register 4, and r0, r1 and r6 go to the registers of the same numbers.
struct FilterCase {
  int kind;
  uint32_t n, r0, r1, r6;
};

// The cases cover lengths at and just past each size limit, zero and huge channel counts, and
// widths and starts that wrap as signed values.
TEST(StandardFilters, MatchTheReferenceOverTheWholeMemory) {
  const FilterCase cases[] = {
      {StandardFilterX86Call, 0, 0, 0, 0},          {StandardFilterX86Call, 3, 0, 0, 0},
      {StandardFilterX86Call, 4, 0, 0, 0},          {StandardFilterX86Call, 5, 0, 0, 0},
      {StandardFilterX86Call, 1000, 0, 0, 123456},  {StandardFilterX86Call, 0x3BFFF, 0, 0, 0x7FFFFFF0},
      {StandardFilterX86Call, 0x3C000, 0, 0, 0},    {StandardFilterX86Call, 0xFFFFFFFF, 0, 0, 0},
      {StandardFilterX86CallJump, 0x20000, 0, 0, 0xFFFFFF00}, {StandardFilterX86CallJump, 9, 0, 0, 5},
      {StandardFilterIa64, 20, 0, 0, 0},            {StandardFilterIa64, 21, 0, 0, 0},
      {StandardFilterIa64, 22, 0, 0, 0x1230},       {StandardFilterIa64, 38, 0, 0, 16},
      {StandardFilterIa64, 0x3BFFF, 0, 0, 0xFFFFFFFF}, {StandardFilterIa64, 0x3C000, 0, 0, 0},
      {StandardFilterDelta, 0, 1, 0, 0},            {StandardFilterDelta, 1, 1, 0, 0},
      {StandardFilterDelta, 1000, 3, 0, 0},         {StandardFilterDelta, 1000, 0, 0, 0},
      {StandardFilterDelta, 0x1DFFF, 7, 0, 0},      {StandardFilterDelta, 0x1E000, 2, 0, 0},
      {StandardFilterDelta, 50, 200, 0, 0},         {StandardFilterDelta, 50, 0x80000000, 0, 0},
      {StandardFilterDelta, 0xFFFFFFF0, 2, 0, 0},   {StandardFilterDelta, 5000, 0x7FFFFFFF, 0, 0},
      {StandardFilterRgb, 0, 12, 0, 0},             {StandardFilterRgb, 1000, 30, 0, 0},
      {StandardFilterRgb, 3000, 300, 1, 0},         {StandardFilterRgb, 0x1DFFF, 1500, 2, 0},
      {StandardFilterRgb, 1000, 30, 0xFFFFFFFF, 0}, {StandardFilterRgb, 0x1E000, 30, 0, 0},
      {StandardFilterRgb, 999, 3, 0, 0},            {StandardFilterRgb, 999, 1, 0, 0},
      {StandardFilterRgb, 999, 0x80000000, 0, 0},   {StandardFilterRgb, 0x1DFFF, 0xFFF00000, 0, 0},
      {StandardFilterRgb, 5, 30, 0x7FFFFFFF, 0},
      {StandardFilterRgb, 999, 0x80000004, 0, 0},   // first upper index 0x7FFFFFFF
      {StandardFilterAudio, 0, 1, 0, 0},            {StandardFilterAudio, 1, 1, 0, 0},
      {StandardFilterAudio, 1000, 1, 0, 0},         {StandardFilterAudio, 0x1DFFF, 4, 0, 0},
      {StandardFilterAudio, 3000, 7, 0, 0},         {StandardFilterAudio, 0x1E000, 2, 0, 0},
      {StandardFilterAudio, 40, 100, 0, 0},         {StandardFilterAudio, 40, 0xFFFFFFFF, 0, 0},
      {StandardFilterCapitals, 0, 0, 0, 0},         {StandardFilterCapitals, 1, 0, 0, 0},
      {StandardFilterCapitals, 1000, 0, 0, 0},      {StandardFilterCapitals, 0x1DFFF, 0, 0, 0},
      {StandardFilterCapitals, 0x1E000, 0, 0, 0},   {StandardFilterCapitals, 0xFFFFFFFF, 0, 0, 0},
  };
  // A fixed seed makes a failing case repeat exactly.
  std::mt19937 rng(12345);
  for (const FilterCase& c : cases) {
    Bytes m = randomMemory(rng, c.kind);
    // Register 3 holds the global area address and register 7 the memory size, as the machine's
    // own setup would.
    uint32_t r[8] = {c.r0, c.r1, 0, kGlobalAreaAddress, c.n, 0, c.r6, kMachineMemorySize};
    Bytes native = runNative(c.kind, m, r);
    // The reference runs on the original memory while the native routine ran on a copy. The
    // comparison below therefore covers the fields and every byte outside the block, not just the
    // output.
    runReference(c.kind, m, r);
    ASSERT_TRUE(native == m) << "kind " << c.kind << " n " << c.n << " r0 " << c.r0;
  }
}

// ---- the edge cases, by hand --------------------------------------------------------

TEST(StandardFilters, X86MarkerInTheLastFourBytesIsLeftAlone) {
  Bytes m(kMemory);
  const uint8_t block[] = {0x90, 0x90, 0x90, 0x90, 0xE8, 0x10, 0x00, 0x00, 0x00};
  memcpy(m.data(), block, sizeof block);
  // With n = 8 the loop bound n - 4 = 4 means the marker at offset 4 is never read.
  uint32_t r[8] = {0, 0, 0, kGlobalAreaAddress, 8, 0, 0, 0};
  EXPECT_TRUE(runNative(StandardFilterX86Call, m, r) == m);
  // One byte more and it is converted: 0x10 - (5 + 0) at offset 5.
  r[4] = 9;
  Bytes out = runNative(StandardFilterX86Call, m, r);
  EXPECT_EQ(get32(out, 5), 0x10u - 5);
}

TEST(StandardFilters, X86NegativeAddressBelowTheStartStays) {
  Bytes m(kMemory);
  const uint8_t block[] = {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0x90};
  memcpy(m.data(), block, sizeof block);
  // The block is six bytes, so only the marker at offset 0 is examined.
  uint32_t r[8] = {0, 0, 0, kGlobalAreaAddress, sizeof block, 0, 0, 0};
  Bytes out = runNative(StandardFilterX86Call, m, r);
  EXPECT_EQ(get32(out, 1), 0xFFFFFFF0u);  // -16 + 1 is negative
  r[6] = 100;                              // -16 + 101 is not
  out = runNative(StandardFilterX86Call, m, r);
  EXPECT_EQ(get32(out, 1), 0xFFFFFFF0u + 0x1000000);
}

TEST(StandardFilters, CapitalsDecodeEscapes) {
  Bytes m(kMemory);
  const uint8_t block[] = {2, 2, 2, 0x61};
  memcpy(m.data(), block, sizeof block);
  uint32_t r[8] = {0, 0, 0, kGlobalAreaAddress, sizeof block, 0, 0, 0};
  // The output starts right after the four input bytes, and the two escapes give two output bytes.
  Bytes out = runNative(StandardFilterCapitals, m, r);
  EXPECT_EQ(get32(out, kFieldsAt + 0x1C), 2u);
  EXPECT_EQ(get32(out, kFieldsAt + 0x20), 4u);
  EXPECT_EQ(out[4], 2);
  EXPECT_EQ(out[5], 0x41);
}

TEST(StandardFilters, AudioAdaptsOnceAfterTheFirstByteOfAChannel) {
  // One channel, one byte 0x80: predicted 0, out 0x80; D = -1024 and d1 =
  // d2 = d3 = 0, so every error sum is 1024 and e0 wins: no weight changes.
  // A second byte shows the weights: with k1..k3 = 0 the prediction is the
  // previous sample.
  Bytes m(kMemory);
  m[0] = 0x80;
  m[1] = 0x05;
  uint32_t r[8] = {1, 0, 0, kGlobalAreaAddress, 1, 0, 0, 0};
  // With n = 1 the output byte lands at address 1, over the 0x05 that the second run uses as
  // input.
  Bytes one = runNative(StandardFilterAudio, m, r);
  EXPECT_EQ(one[1], 0x80);
  r[4] = 2;
  Bytes two = runNative(StandardFilterAudio, m, r);
  EXPECT_EQ(two[2], 0x80);
  // previous 0x80, pd = 0x80 - 0 as signed 8-bit = -128, d1 = -128: the
  // weights are still 0, so the prediction is 8 * 0x80 >> 3 = 0x80.
  EXPECT_EQ(two[3], static_cast<uint8_t>(0x80 - 0x05));
}

TEST(StandardFilters, AudioWeightsChangeOnlyAfterEvery32ndSample) {
  // The first adaptation (after sample 1) sees equal sums and changes
  // nothing, so samples 1 to 33 are predicted by the previous sample alone;
  // the next one (after sample 33) may change a weight, which sample 34 shows.
  std::mt19937 rng(37);
  bool changed = false;
  for (int round = 0; round < 200 && !changed; round++) {
    Bytes m(kMemory);
    // Inputs stay within plus or minus 32, so the decoded samples drift slowly rather than
    // saturating each error sum.
    for (int i = 0; i < 34; i++) m[i] = static_cast<uint8_t>(rng() % 64 - 32);
    uint32_t r[8] = {1, 0, 0, kGlobalAreaAddress, 34, 0, 0, 0};
    Bytes out = runNative(StandardFilterAudio, m, r);
    uint8_t previous = 0;
    for (int i = 0; i < 33; i++) {
      // With all weights at 0 the prediction is 8p >> 3 = p, so each output is the previous output
      // minus the input.
      ASSERT_EQ(out[34 + i], static_cast<uint8_t>(previous - m[i])) << i;
      previous = out[34 + i];
    }
    changed = out[34 + 33] != static_cast<uint8_t>(previous - m[33]);
  }
  EXPECT_TRUE(changed);
}

TEST(StandardFilters, OutOfBoundsBlocksLeaveTheBlockAlone) {
  for (int kind = 1; kind <= 7; kind++) {
    std::mt19937 rng(kind);
    Bytes m = randomMemory(rng, kind);
    // 0x3C000 is the first length refused by kinds up to 3, and 0x1E000 the first refused by the
    // others.
    uint32_t r[8] = {3, 0, 0, kGlobalAreaAddress, kind <= 3 ? 0x3C000u : 0x1E000u, 0, 0, 0};
    Bytes out = runNative(kind, m, r);
    // These kinds store the block length at 0x20 even when they refuse the block, as their
    // references do; capitals stores nothing.
    if (kind >= StandardFilterRgb && kind != StandardFilterCapitals) put32(m, kFieldsAt + 0x20, r[4]);
    EXPECT_TRUE(out == m) << kind;
  }
}

// ---- the packer's forward transforms -------------------------------------------------

// Runs the standard filter code of `kind` on `block` the way the decoder
// runs an invocation, returning the output block.
Bytes runCode(int kind, const Bytes& block, uint32_t r0, uint32_t r1, uint32_t position,
              bool recognize = true) {
  // Parses the code once into `definition`, then builds an invocation that borrows its
  // instructions, so `definition` must outlive the run. The seven registers are also written into
  // the first 28 bytes of the 64-byte global data, next to the length and position fields. The
  // block is copied to address 0. With recognize false the tests treat the result as the
  // interpreted program, and with true as the native routine.
  Bytes code;
  EXPECT_TRUE(standardFilterCode(kind, &code));
  FilterMachine m;
  m.ensureMemory();
  m.recognizeStandardFilters = recognize;
  FilterProgram definition, f;
  m.parseProgram(code.data(), static_cast<uint32_t>(code.size()), &definition);
  uint32_t regs[7] = {r0, r1, 0, kGlobalAreaAddress, static_cast<uint32_t>(block.size()), 0, position};
  memcpy(f.initialRegisters, regs, sizeof regs);
  f.sharedInstructions = definition.instructions.data;
  f.instructionCount = definition.instructionCount;
  f.staticData.copyFrom(definition.staticData);
  f.globalData.setLength(64);
  memset(f.globalData.data, 0, 64);
  for (int i = 0; i < 7; i++) storeLE32(f.globalData.data + 4 * i, regs[i]);
  storeLE32(f.globalData.data + kFieldBlockLength, static_cast<uint32_t>(block.size()));
  storeLE32(f.globalData.data + kFieldWrittenLow, position);
  m.copyIntoMemory(0, block.data(), static_cast<uint32_t>(block.size()));
  m.run(&f);
  return Bytes(f.outputData, f.outputData + f.outputSize);
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Call-like data: markers followed by small displacements both ways.
Bytes callLikeBytes(std::mt19937& rng, size_t n) {
  Bytes b = randomBytes(rng, n);
  // Markers are 1 to 24 bytes apart, and i + 5 < n keeps each four-byte displacement, within plus
  // or minus 0x100000, inside the block.
  for (size_t i = 0; i + 5 < n; i += 1 + rng() % 24) {
    b[i] = 0xE8 + (rng() & 1);
    int32_t d = static_cast<int32_t>(rng() % 0x200000) - 0x100000;
    put32(b, i + 1, static_cast<uint32_t>(d));
  }
  return b;
}

Bytes readExecutable(size_t limit) {
  // Returns the first readable binary with more than 64 KiB read, cut to `limit`; an empty result
  // fails the test below, and the Ia64-free x86 test then falls back to call-like data.
  for (const char* path : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/bin/python3", "/usr/bin/bash", "/bin/ls"}) {
    FILE* f = fopen(path, "rb");
    if (!f) continue;
    Bytes data(limit);
    size_t got = fread(data.data(), 1, limit, f);
    fclose(f);
    data.resize(got);
    if (got > 0x10000) return data;
  }
  return {};
}

TEST(FilterEncode, X86RoundTripsOnRandomAndCallLikeData) {
  std::mt19937 rng(7);
  for (int kind : {StandardFilterX86Call, StandardFilterX86CallJump}) {
    for (size_t n : {0u, 3u, 4u, 5u, 9u, 100u, 5000u, 0x3BFFFu}) {
      for (uint32_t position : {0u, 1u, 0x123456u, 0xFFFFFFu, 0x7FF00000u}) {
        // Odd lengths get plain random bytes and even lengths get call-like data, so both kinds of
        // content meet every position.
        Bytes original = (n % 2) ? randomBytes(rng, n) : callLikeBytes(rng, n);
        Bytes coded = original;
        ASSERT_TRUE(encodeX86(&coded, position, kind == StandardFilterX86CallJump));
        EXPECT_TRUE(runCode(kind, coded, 0, 0, position) == original) << kind << " " << n << " " << position;
      }
    }
  }
}

TEST(FilterEncode, X86RoundTripsOnARealExecutable) {
  Bytes exe = readExecutable(4 << 20);
  ASSERT_FALSE(exe.empty());
  size_t converted = 0;
  // Each chunk is at most 0x3BFFF bytes, the largest length the filter converts, and uses its
  // offset in the file as its position.
  for (size_t start = 0; start < exe.size(); start += 0x3BFFF) {
    Bytes block(exe.begin() + start, exe.begin() + std::min(exe.size(), start + 0x3BFFF));
    Bytes coded = block;
    ASSERT_TRUE(encodeX86(&coded, static_cast<uint32_t>(start), true));
    for (size_t i = 0; i < block.size(); i++) converted += block[i] != coded[i];
    EXPECT_TRUE(runCode(StandardFilterX86CallJump, coded, 0, 0, static_cast<uint32_t>(start)) == block);
  }
  // Counts changed bytes, and requires more than one in a hundred.
  EXPECT_GT(converted, exe.size() / 100);  // real code has many calls
}

TEST(FilterEncode, X86RefusesOnlyWhereNoCodeExists) {
  // Far past 2 GiB some displacements have no stored form; the block is
  // then left unchanged. Where every form exists the round trip holds.
  std::mt19937 rng(9);
  int refused = 0;
  for (int round = 0; round < 50; round++) {
    // Positions fall from 0x80000000 to 0xFFFFFFFE.
    uint32_t position = 0x80000000u + static_cast<uint32_t>(rng() % 0x7FFFFFFF);
    Bytes original = callLikeBytes(rng, 2000);
    Bytes coded = original;
    if (!encodeX86(&coded, position, false)) {
      EXPECT_TRUE(coded == original);
      refused++;
      continue;
    }
    EXPECT_TRUE(runCode(StandardFilterX86Call, coded, 0, 0, position) == original);
  }
  EXPECT_GT(refused, 0);
}

// Smooth multi-channel data (the kind these filters are for) and noise.
Bytes smoothBytes(std::mt19937& rng, size_t n, size_t channels) {
  // Each channel is a random walk whose slope stays within plus or minus 6; the level wraps modulo
  // 256 when stored.
  Bytes b(n);
  std::vector<int> level(channels, 128), slope(channels, 0);
  for (size_t i = 0; i < n; i++) {
    size_t c = i % channels;
    slope[c] += static_cast<int>(rng() % 5) - 2;
    slope[c] = std::max(-6, std::min(6, slope[c]));
    level[c] += slope[c];
    b[i] = static_cast<uint8_t>(level[c]);
  }
  return b;
}

TEST(FilterEncode, DeltaRoundTrips) {
  std::mt19937 rng(11);
  for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 16u, 300u}) {
    for (size_t n : {0u, 1u, 2u, 100u, 4097u, 0x1DFFFu}) {
      // Odd lengths get smooth data and even lengths random data.
      Bytes original = (n & 1) ? smoothBytes(rng, n, channels) : randomBytes(rng, n);
      Bytes coded;
      ASSERT_TRUE(encodeDelta(original, channels, &coded));
      ASSERT_EQ(coded.size(), original.size());
      EXPECT_TRUE(runCode(StandardFilterDelta, coded, channels, 0, 0) == original) << channels << " " << n;
    }
  }
  Bytes coded;
  // A block of 0x1E000 bytes and a channel count of zero are both refused.
  EXPECT_FALSE(encodeDelta(Bytes(0x1E000), 1, &coded));
  EXPECT_FALSE(encodeDelta(Bytes(10), 0, &coded));
}

TEST(FilterEncode, RgbRoundTrips) {
  std::mt19937 rng(13);
  // 1920 * 3 is one row of three-byte pixels; starts past 2 also test the final pass with a late
  // first index.
  for (uint32_t width : {6u, 9u, 30u, 300u, 1920u * 3}) {
    for (uint32_t start : {0u, 1u, 2u, 5u}) {
      for (size_t n : {0u, 2u, 3u, 100u, 3001u, 0x1DFFFu}) {
        Bytes original = (n & 1) ? smoothBytes(rng, n, 3) : randomBytes(rng, n);
        Bytes coded;
        ASSERT_TRUE(encodeRgb(original, width, start, &coded));
        EXPECT_TRUE(runCode(StandardFilterRgb, coded, width, start, 0) == original)
            << width << " " << start << " " << n;
      }
    }
  }
  Bytes coded;
  EXPECT_FALSE(encodeRgb(Bytes(100), 3, 0, &coded));   // reads the byte being decoded
  EXPECT_FALSE(encodeRgb(Bytes(100), 10, 0, &coded));  // the upper byte of another channel
  EXPECT_FALSE(encodeRgb(Bytes(0x1E000), 30, 0, &coded));
}

TEST(FilterEncode, AudioRoundTrips) {
  std::mt19937 rng(17);
  for (uint32_t channels : {1u, 2u, 4u, 6u, 40u}) {
    for (size_t n : {0u, 1u, 2u, 33u, 1000u, 40001u, 0x1DFFFu}) {
      Bytes original = (n & 1) ? smoothBytes(rng, n, channels) : randomBytes(rng, n);
      Bytes coded;
      ASSERT_TRUE(encodeAudio(original, channels, &coded));
      EXPECT_TRUE(runCode(StandardFilterAudio, coded, channels, 0, 0) == original) << channels << " " << n;
    }
  }
  Bytes coded;
  // 0x1E000 bytes is past the audio limit, just as for delta and RGB.
  EXPECT_FALSE(encodeAudio(Bytes(0x1E000), 1, &coded));
}

// ---- the code bytes -------------------------------------------------------------------

TEST(FilterCode, EveryKindHasTheListedLengthCrcAndCheckByte) {
  // Checks the code length, the standard CRC-32 (start 0xFFFFFFFF, complemented result), that the
  // first byte is the XOR of all the others, and that the machine identifies the code as the
  // listed kind.
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    Bytes code;
    ASSERT_TRUE(standardFilterCode(s.kind, &code));
    ASSERT_EQ(code.size(), s.codeLength) << s.kind;
    EXPECT_EQ(~Crc32::update(0xFFFFFFFF, code.data(), code.size()), s.crc) << s.kind;
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(x, code[0]) << s.kind;
    EXPECT_EQ(FilterMachine::identifyStandardFilter(code.data(), s.codeLength), s.kind);
  }
  Bytes code;
  // Kinds 0 and 8 lie outside the range that has code.
  EXPECT_FALSE(standardFilterCode(0, &code));
  EXPECT_FALSE(standardFilterCode(8, &code));
}

TEST(FilterCode, X86ProgramsFitAndDoWhatTheNativeFiltersDo) {
  ASSERT_TRUE(standardFilterCodeIsProgram(StandardFilterX86Call));
  ASSERT_TRUE(standardFilterCodeIsProgram(StandardFilterX86CallJump));
  std::mt19937 rng(19);
  Bytes exe = readExecutable(0x3BFFF);
  for (int kind : {StandardFilterX86Call, StandardFilterX86CallJump}) {
    for (size_t n : {0u, 3u, 4u, 5u, 6u, 1000u, 0x3BFFFu, 0x3C000u}) {
      for (uint32_t position : {0u, 77u, 0x7FFFFFF0u, 0xFFFFFF00u}) {
        // readExecutable caps the read at 0x3BFFF, so any binary at least that long fills exactly
        // the 0x3BFFF case; otherwise call-like data is used.
        Bytes block = (n == 0x3BFFF && exe.size() == n) ? exe : callLikeBytes(rng, n);
        Bytes native = runCode(kind, block, 0, 0, position, true);
        Bytes interpreted = runCode(kind, block, 0, 0, position, false);
        EXPECT_TRUE(native == interpreted) << kind << " " << n << " " << position;
      }
    }
  }
}

// Bundles whose templates and slot opcodes take every path of the filter.
Bytes ia64LikeBytes(std::mt19937& rng, size_t n) {
  // Randomizes each template's low five bits while keeping its top three. For each slot it may set
  // to 5 the 4-bit field at bit p + 37: bits 42, 83 and 124 for slots 0 to 2. Each of these fields
  // sits inside one byte, at shifts 2, 3 and 4.
  Bytes b = randomBytes(rng, n);
  for (size_t i = 0; i + 16 <= n; i += 16) {
    b[i] = static_cast<uint8_t>((b[i] & 0xE0) | (rng() % 32));
    for (uint32_t q : {42u, 83u, 124u}) {
      if (rng() % 2) b[i + q / 8] = static_cast<uint8_t>((b[i + q / 8] & ~(15 << (q % 8))) | (5 << (q % 8)));
    }
  }
  return b;
}

TEST(FilterCode, Ia64ProgramDoesWhatTheNativeFilterDoes) {
  ASSERT_TRUE(standardFilterCodeIsProgram(StandardFilterIa64));
  std::mt19937 rng(29);
  for (size_t n : {0u, 20u, 21u, 22u, 37u, 38u, 1000u, 0x3BFFFu, 0x3C000u}) {
    for (uint32_t position : {0u, 0x12340u, 0xFFFFFFF0u}) {
      Bytes block = ia64LikeBytes(rng, n);
      Bytes native = runCode(StandardFilterIa64, block, 0, 0, position, true);
      EXPECT_TRUE(native == runCode(StandardFilterIa64, block, 0, 0, position, false)) << n << " " << position;
      // At 1000 bytes some bundle surely has a matching slot, so the native output must differ
      // from the input.
      if (n == 1000) {
        EXPECT_FALSE(native == block);  // something changed
      }
    }
  }
}

TEST(FilterCode, RgbProgramDoesWhatTheNativeFilterDoes) {
  ASSERT_TRUE(standardFilterCodeIsProgram(StandardFilterRgb));
  std::mt19937 rng(31);
  struct Case {
    uint32_t n, width, start;
  } cases[] = {
      {0, 30, 0},         {1, 30, 0},          {2, 30, 0},       {3, 30, 1},
      {999, 30, 0},       {3000, 300, 1},      {0x1DFFF, 1920, 2}, {0x1E000, 30, 0},
      {999, 3, 0},        {999, 1, 0},         {999, 10, 2},     {999, 0, 0},
      {999, 0x80000000, 0}, {2000, 0xFFF00000, 0}, {999, 30, 0xFFFFFFFF}, {999, 30, 0x7FFFFFFF},
      {999, 0x80000004, 0},
  };
  for (const Case& c : cases) {
    Bytes block = (c.n & 1) ? smoothBytes(rng, c.n, 3) : randomBytes(rng, c.n);
    Bytes native = runCode(StandardFilterRgb, block, c.width, c.start, 0, true);
    EXPECT_TRUE(native == runCode(StandardFilterRgb, block, c.width, c.start, 0, false))
        << c.n << " " << c.width << " " << c.start;
  }
}

TEST(FilterCode, KindsWithoutAProgramInterpretAsNoChange) {
  std::mt19937 rng(23);
  for (int kind = 1; kind <= 7; kind++) {
    if (standardFilterCodeIsProgram(kind)) continue;
    Bytes block = randomBytes(rng, 300);
    // Interpreted with recognition off, these kinds' code must return the block unchanged.
    EXPECT_TRUE(runCode(kind, block, 3, 0, 0, false) == block) << kind;
  }
}

}  // namespace
