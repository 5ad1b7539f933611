// Tests of the checksums and ciphers: CRC-32, SHA-1 with its compatibility
// mode, AES-128 CBC and the key derivation with its cache. Most tests run
// twice, once on the paths the CPU offers and once with the portable paths
// forced; the CPU variants are also compared directly with the portable ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/aes_tables.h"
#include "crypto/cpu_features.h"
#include "crypto/crc32.h"
#include "crypto/crypto_dispatch.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"

namespace {

// Deterministic pseudo-random bytes: equal n and seed always give equal vectors. Failures
// therefore reproduce, and later tests rely on it to rebuild a buffer they have overwritten. Each
// byte keeps only the low 8 bits of a 32-bit draw.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Reads pairs of hex digits into bytes, so "0a1f" gives {0x0a, 0x1f}; the loop stops when fewer
// than two characters remain, which drops an odd trailing digit.
std::vector<uint8_t> fromHex(const char* hex) {
  std::vector<uint8_t> v;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    unsigned b;
    std::sscanf(hex + i, "%2x", &b);
    v.push_back(static_cast<uint8_t>(b));
  }
  return v;
}

// Lower-case hex, two characters per byte; buf holds the two digits and the terminator snprintf
// writes. Tests compare these strings rather than raw bytes so that gtest failure messages show
// readable data.
std::string toHex(const uint8_t* p, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(buf, sizeof(buf), "%02x", p[i]);
    s += buf;
  }
  return s;
}

// Prints each of the five words as 8 hex digits, most significant first, giving the 40-character
// form used by the digest vectors; buf has one extra byte for the terminator.
std::string digestHex(const uint32_t d[5]) {
  char buf[41];
  std::snprintf(buf, sizeof(buf), "%08x%08x%08x%08x%08x", d[0], d[1], d[2], d[3], d[4]);
  return buf;
}

// Runs a test once with the CPU's paths and once with the portable ones.
class CryptoPaths : public ::testing::TestWithParam<bool> {
 protected:
  // The Portable instance forces the portable paths. TearDown always switches back, so later
  // tests, including the unparameterized Variants tests, see the CPU's paths again.
  void SetUp() override { forcePortableCrypto(GetParam()); }
  void TearDown() override { forcePortableCrypto(false); }
};

// Suffix of the generated names, for example Crypto/Crc32Paths.CheckValueOfTheNineDigits/Portable.
std::string pathName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Cpu"; }

// ---- CRC-32 --------------------------------------------------------------------

// Bit by bit, independent of the tables.
uint32_t referenceCrc(uint32_t crc, const uint8_t* p, size_t n) {
  // Each byte is XORed into the low end and shifted out one bit at a time. Nothing is inverted
  // here, so callers pass the start value and invert the result themselves, the same contract the
  // tests expect of Crc32::update.
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return crc;
}

using Crc32Paths = CryptoPaths;

TEST_P(Crc32Paths, CheckValueOfTheNineDigits) {
  // update neither presets nor inverts, as the zero-length test shows by getting its start value
  // back. The caller therefore starts from all ones and complements the result.
  EXPECT_EQ(~Crc32::update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
}

TEST_P(Crc32Paths, ZeroLengthReturnsTheStartValue) {
  uint8_t byte = 0x5A;
  // Three start values, zero among them, so any internal inversion or masking would show. Zero
  // length must be accepted both with a null pointer and with a real one.
  for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    EXPECT_EQ(Crc32::update(start, nullptr, 0), start);
    EXPECT_EQ(Crc32::update(start, &byte, 0), start);
  }
}

// Every start address mod 16 and every length up to a few fold blocks, so
// the alignment loop, the 8-byte steps, the fold loops and the tails all run.
TEST_P(Crc32Paths, AnyAddressAndLengthEqualsTheBitwiseLoop) {
  // 1200 bytes keep the largest case, offset 15 plus length 600, inside the buffer.
  std::vector<uint8_t> data = randomBytes(1200, 1);
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t length = 0; length <= 600; length++) {
      const uint8_t* p = data.data() + offset;
      // ASSERT stops at the first mismatch instead of reporting thousands of failures from the 16
      // × 601 combinations.
      ASSERT_EQ(Crc32::update(0xFFFFFFFFu, p, length), referenceCrc(0xFFFFFFFFu, p, length))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST_P(Crc32Paths, SplittingTheDataChangesNothing) {
  // One MiB, checked once against the bitwise loop and then rebuilt from random pieces.
  std::vector<uint8_t> data = randomBytes(1 << 20, 2);
  uint32_t whole = Crc32::update(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(whole, referenceCrc(0xFFFFFFFFu, data.data(), data.size()));
  std::mt19937 gen(3);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t pos = 0; pos < data.size();) {
    // Pieces of 0 to 4999 bytes, zero-length ones included, with the last piece clipped to what
    // remains. The running value is passed on unchanged between calls, with no inversion in
    // between.
    size_t piece = std::min<size_t>(gen() % 5000, data.size() - pos);
    crc = Crc32::update(crc, data.data() + pos, piece);
    pos += piece;
  }
  EXPECT_EQ(crc, whole);
}

INSTANTIATE_TEST_SUITE_P(Crypto, Crc32Paths, ::testing::Bool(), pathName);

TEST(Crc32Variants, FoldingEqualsTheTablePath) {
  if (!cpuFeatures().pclmul) GTEST_SKIP() << "no carry-less multiply on this CPU";
  // crc32Portable is called directly rather than through Crc32::update, so the table is built
  // explicitly first.
  Crc32::buildTable();
  std::vector<uint8_t> data = randomBytes(70000, 4);
  std::mt19937 gen(5);
  for (int i = 0; i < 3000; i++) {
    size_t offset = gen() % 64;
    // The first 1000 rounds walk lengths 0 to 999 exactly. Later rounds draw a random length that
    // still fits after the offset, and every round uses a random start value, not just all ones.
    size_t length = i < 1000 ? static_cast<size_t>(i) : gen() % (data.size() - offset);
    uint32_t start = gen();
    const uint8_t* p = data.data() + offset;
    ASSERT_EQ(crc32Clmul(start, p, length), crc32Portable(start, p, length)) << "length " << length;
  }
}

// ---- SHA-1 ---------------------------------------------------------------------

std::string sha1Hex(std::vector<uint8_t> data, bool standardHash, size_t chunk) {
  // Feeds data in pieces of chunk bytes, the last one shorter, and passes the same standardHash
  // flag to every update and to finish. Data is taken by value, so any rewriting of the buffer in
  // compatibility mode never reaches the caller's vector.
  Sha1 s;
  s.init();
  for (size_t pos = 0; pos < data.size(); pos += chunk) {
    s.update(data.data() + pos, std::min(chunk, data.size() - pos), standardHash);
  }
  uint32_t d[5];
  s.finish(d, standardHash);
  return digestHex(d);
}

// The bytes of the string, without a terminator.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct Sha1Vector {
  std::string message;
  const char* digest;
};

using Sha1Paths = CryptoPaths;

// Every vector must give its digest in both modes. A single pass over a buffer hashes alike either
// way, even when compatibility mode rewrites blocks after hashing them.
TEST_P(Sha1Paths, KnownDigestsInBothModesAndAnyChunking) {
  const Sha1Vector vectors[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Sha1Vector& v : vectors) {
    for (bool standard : {true, false}) {
      for (size_t chunk : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(2000000)}) {
        // The million-byte message is skipped for chunks of 1 and 3 bytes to keep the run short.
        // Chunks of 63, 64 and 65 straddle the block boundary, and 2000000 exceeds every message,
        // giving one update.
        if (v.message.size() > 1000 && chunk < 63) continue;
        EXPECT_EQ(sha1Hex(bytesOf(v.message), standard, chunk), v.digest)
            << "length " << v.message.size() << " standard " << standard << " chunk " << chunk;
      }
    }
  }
}

// W[64] to W[79] of one block, computed the plain way with 80 words.
std::vector<uint32_t> lastScheduleWords(const uint8_t* block) {
  // Loads the block as 16 big-endian words, then extends it with a one-bit left rotation of the
  // XOR of four earlier words. Only W[64] to W[79] are returned.
  uint32_t w[80];
  for (int t = 0; t < 16; t++) {
    w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) | (uint32_t(block[4 * t + 2]) << 8) |
           block[4 * t + 3];
  }
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  return std::vector<uint32_t>(w + 64, w + 80);
}

// Writes each word least significant byte first. This is the layout the write-back test expects in
// place of each block taken directly.
std::vector<uint8_t> littleEndianWords(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int b = 0; b < 4; b++) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  }
  return out;
}

// What a compatibility-mode update leaves in the caller's buffer: `buffered`
// bytes are already in the context before `length` bytes are added.
struct WriteBackCase {
  // Bytes already held in the context before the update, as in {10, 118, 54, 1} below.
  size_t buffered;
  size_t length;
  // The first block is always completed in the context's buffer, even with nothing buffered. For
  // {10, 118}, 54 bytes fill it and the next 64 bytes, at offset 54, form one direct block. For
  // {10, 117}, only 63 bytes remain, so there is none. For {1, 1000}, 63 bytes fill, and 937 leave
  // 14 whole blocks from offset 63.
  size_t firstDirect;  // offset of the first block taken directly
  size_t directBlocks;
};

TEST_P(Sha1Paths, CompatibilityModeRewritesExactlyTheBlocksTakenDirectly) {
  const WriteBackCase cases[] = {
      {0, 64, 0, 0},   {0, 65, 0, 0},    {0, 127, 0, 0},  {0, 128, 64, 1}, {0, 200, 64, 2},
      {0, 256, 64, 3}, {63, 64, 0, 0},   {63, 65, 1, 1},  {62, 65, 0, 0},  {10, 118, 54, 1},
      {10, 117, 0, 0}, {1, 1000, 63, 14},
  };
  for (const WriteBackCase& c : cases) {
    std::vector<uint8_t> prefix = randomBytes(c.buffered, 6);
    std::vector<uint8_t> original = randomBytes(c.length, 7);
    // The same input for each mode; original stays untouched for the expected result and for the
    // standard-mode check.
    std::vector<uint8_t> compat = original, standard = original;
    Sha1 a, b;
    a.init();
    b.init();
    // Both contexts get the prefix in their own mode. That makes their buffered state identical
    // before the update under test.
    a.update(prefix.data(), prefix.size(), false);
    b.update(prefix.data(), prefix.size(), true);
    a.update(compat.data(), compat.size(), false);
    b.update(standard.data(), standard.size(), true);
    uint32_t da[5], db[5];
    a.finish(da, false);
    b.finish(db, true);
    SCOPED_TRACE(testing::Message() << "buffered " << c.buffered << " length " << c.length);
    EXPECT_EQ(digestHex(da), digestHex(db)) << "one update hashes alike in both modes";
    EXPECT_EQ(standard, original) << "standard mode leaves the input alone";
    std::vector<uint8_t> expected = original;
    // Each block taken directly should now hold that block's last 16 schedule words, computed from
    // the original bytes. Every other byte must be left unchanged.
    for (size_t k = 0; k < c.directBlocks; k++) {
      size_t at = c.firstDirect + 64 * k;
      std::vector<uint8_t> words = littleEndianWords(lastScheduleWords(original.data() + at));
      std::copy(words.begin(), words.end(), expected.begin() + static_cast<long>(at));
    }
    EXPECT_EQ(toHex(compat.data(), compat.size()), toHex(expected.data(), expected.size()));
  }
}

// Hashing a buffer a second time reads whatever the first update left in it.
TEST_P(Sha1Paths, HashingTheSameBufferAgainDiffersOnlyInCompatibilityMode) {
  for (size_t length : {size_t(64), size_t(127), size_t(128), size_t(300)}) {
    // Seed 8 twice, so both modes hash identical bytes.
    std::vector<uint8_t> data[2] = {randomBytes(length, 8), randomBytes(length, 8)};
    std::string twice[2];
    for (int mode = 0; mode < 2; mode++) {
      bool standard = mode == 1;
      Sha1 s;
      s.init();
      s.update(data[mode].data(), length, standard);
      s.update(data[mode].data(), length, standard);
      uint32_t d[5];
      s.finish(d, standard);
      twice[mode] = digestHex(d);
    }
    // With 64 or 127 bytes, the first update takes no block directly, so nothing is rewritten
    // before the second pass. From 128 bytes, the block at offset 64 is rewritten, and the
    // compatibility-mode second pass hashes different bytes. A block rewritten during the second
    // pass no longer matters.
    bool rewritten = length >= 128;
    EXPECT_EQ(twice[0] != twice[1], rewritten) << "length " << length;
  }
}

TEST_P(Sha1Paths, FinishWipesTheContext) {
  for (bool standard : {true, false}) {
    Sha1 s;
    s.init();
    std::vector<uint8_t> data = randomBytes(100, 9);
    s.update(data.data(), data.size(), standard);
    uint32_t d[5];
    s.finish(d, standard);
    // finish must leave every byte of the object zero, in both modes; the comparison covers the
    // whole object, padding included.
    std::vector<uint8_t> zero(sizeof(Sha1), 0);
    EXPECT_EQ(std::memcmp(&s, zero.data(), sizeof(Sha1)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Crypto, Sha1Paths, ::testing::Bool(), pathName);

// Random state words rather than the initial ones, 1 to 9 blocks, and write-back on every odd
// round. Both the resulting state and the possibly rewritten buffers must match.
TEST(Sha1Variants, ShaExtensionsEqualThePortableTransform) {
  if (!cpuFeatures().sha) GTEST_SKIP() << "no SHA extensions on this CPU";
  std::mt19937 gen(10);
  for (int i = 0; i < 200; i++) {
    size_t blocks = 1 + gen() % 9;
    bool writeBack = (i & 1) != 0;
    std::vector<uint8_t> a = randomBytes(64 * blocks, static_cast<uint32_t>(i)), b = a;
    uint32_t sa[5], sb[5];
    for (int k = 0; k < 5; k++) sa[k] = sb[k] = gen();
    sha1TransformShaNi(sa, a.data(), blocks, writeBack);
    sha1TransformPortable(sb, b.data(), blocks, writeBack);
    ASSERT_EQ(digestHex(sa), digestHex(sb));
    ASSERT_EQ(a, b) << "write-back " << writeBack;
  }
}

// ---- AES -----------------------------------------------------------------------

struct AesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix B and appendix C.1.
const AesVector kAesVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

// With a zero vector, CBC of one block is the raw block cipher. The known-answer and chaining
// tests rely on this.
const uint8_t kZeroIv[16] = {};

// Works in place on its own copy of data and expects the returned count to be data's size rounded
// down to whole 16-byte blocks. The first setKey argument chooses decryption, which the schedule
// test shows as mode 1.
std::vector<uint8_t> cbc(bool decrypt, const uint8_t* key, const uint8_t* iv, std::vector<uint8_t> data) {
  AesDecryptor aes;
  aes.setKey(decrypt, key, iv);
  int32_t n = decrypt ? aes.decryptCbc(data.data(), static_cast<int32_t>(data.size()), data.data())
                      : aes.encryptCbc(data.data(), static_cast<int32_t>(data.size()), data.data());
  EXPECT_EQ(n, static_cast<int32_t>(data.size() / 16 * 16));
  return data;
}

TEST(AesTables, MatchThePublishedValues) {
  // Built explicitly, because the test reads aesTables directly.
  AesDecryptor::buildTables();
  const AesTables& t = aesTables;
  EXPECT_EQ(t.sbox[0x00], 0x63);
  EXPECT_EQ(t.sbox[0x53], 0xED);
  EXPECT_EQ(t.sbox[0xFF], 0x16);
  EXPECT_EQ(t.inverseSbox[0x00], 0x52);
  // Every byte survives the round trip, so inverseSbox is the inverse permutation of sbox.
  for (int x = 0; x < 256; x++) ASSERT_EQ(t.inverseSbox[t.sbox[x]], x);
  const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  for (int i = 0; i < 10; i++) EXPECT_EQ(t.roundConstants[i], rcon[i]);
  // Inverse mixing of the column (1, 0, 0, 0) is (14, 9, 13, 11).
  EXPECT_EQ(t.keyMix[0][1], 0x0B0D090Eu);
  // inverseSbox[sbox[1]] is 1, so this entry applies the inverse S-box and then mixes the same
  // column as above.
  EXPECT_EQ(t.decrypt[0][t.sbox[1]], 0x0B0D090Eu);
}

TEST(AesKeySchedule, ExpandsAsInTheStandard) {
  std::vector<uint8_t> key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  AesDecryptor aes;
  aes.setKey(false, key.data(), kZeroIv);
  EXPECT_EQ(aes.mode, 0);
  // Round keys viewed as bytes, 16 per round: offset 16 is round 1 and offset 160 is round 10.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(aes.roundKeys);
  EXPECT_EQ(toHex(bytes + 16, 4), "a0fafe17");
  EXPECT_EQ(toHex(bytes + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
  // Rekeying the same object for decryption switches the mode. The test checks only that the first
  // and last round keys keep the standard values.
  aes.setKey(true, key.data(), kZeroIv);
  EXPECT_EQ(aes.mode, 1);
  EXPECT_EQ(toHex(bytes + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6") << "round 10 stays unmixed";
  EXPECT_EQ(toHex(bytes, 16), "2b7e151628aed2a6abf7158809cf4f3c") << "round 0 stays unmixed";
}

using AesPaths = CryptoPaths;

TEST_P(AesPaths, KnownAnswersDecryptAndEncrypt) {
  for (const AesVector& v : kAesVectors) {
    std::vector<uint8_t> key = fromHex(v.key);
    // Both directions for each vector; only the first 16 bytes are compared, which is the whole
    // input.
    EXPECT_EQ(toHex(cbc(true, key.data(), kZeroIv, fromHex(v.cipher)).data(), 16), v.plain);
    EXPECT_EQ(toHex(cbc(false, key.data(), kZeroIv, fromHex(v.plain)).data(), 16), v.cipher);
  }
}

// P[i] = decrypt(C[i]) XOR C[i-1], with the vector before the first block;
// built here from single blocks with a zero vector.
TEST_P(AesPaths, CbcChainsBlocksAsDefined) {
  // Twenty random blocks with a random vector, decrypted in one call.
  std::vector<uint8_t> key = randomBytes(16, 11), iv = randomBytes(16, 12), cipher = randomBytes(16 * 20, 13);
  std::vector<uint8_t> plain = cbc(true, key.data(), iv.data(), cipher);
  for (size_t i = 0; i < 20; i++) {
    std::vector<uint8_t> one(cipher.begin() + 16 * i, cipher.begin() + 16 * (i + 1));
    // Decrypting each block alone with a zero vector gives the raw block decryption. XORing the
    // previous ciphertext block, or iv for the first, must reproduce the chained result.
    std::vector<uint8_t> p = cbc(true, key.data(), kZeroIv, one);
    const uint8_t* previous = i == 0 ? iv.data() : cipher.data() + 16 * (i - 1);
    for (int b = 0; b < 16; b++) p[b] ^= previous[b];
    ASSERT_EQ(toHex(p.data(), 16), toHex(plain.data() + 16 * i, 16)) << "block " << i;
  }
  // Encrypting the plain text with the same key and vector must give back the exact cipher text.
  EXPECT_EQ(cbc(false, key.data(), iv.data(), plain), cipher);
}

TEST_P(AesPaths, PiecesOfWholeBlocksDecryptLikeOneCall) {
  std::vector<uint8_t> key = randomBytes(16, 14), iv = randomBytes(16, 15), cipher = randomBytes(16 * 100, 16);
  std::vector<uint8_t> whole = cbc(true, key.data(), iv.data(), cipher);
  // Each split covers 2 or 100 blocks. Pieces of zero blocks return 0 and must not disturb the
  // chain carried between calls on the same decryptor.
  const std::vector<size_t> pieces[] = {{2, 0, 0}, {1, 1}, {8, 8, 84}, {3, 9, 17, 71}, {100}};
  for (const std::vector<size_t>& split : pieces) {
    AesDecryptor aes;
    aes.setKey(true, key.data(), iv.data());
    std::vector<uint8_t> out(cipher.size(), 0);
    size_t done = 0;
    for (size_t blocks : split) {
      EXPECT_EQ(aes.decryptCbc(cipher.data() + done, static_cast<int32_t>(16 * blocks), out.data() + done),
                static_cast<int32_t>(16 * blocks));
      done += 16 * blocks;
    }
    // Only the covered prefix, done bytes, is compared with the one-call result.
    EXPECT_EQ(toHex(out.data(), done), toHex(whole.data(), done));
  }
  // The 32-byte case of the two-piece split is the first entry: 32 == 16 + 16.
  AesDecryptor aes;
  aes.setKey(true, key.data(), iv.data());
  std::vector<uint8_t> two(32);
  aes.decryptCbc(cipher.data(), 16, two.data());
  aes.decryptCbc(cipher.data() + 16, 16, two.data() + 16);
  EXPECT_EQ(toHex(two.data(), 32), toHex(whole.data(), 32));
}

// 20 bytes hold one whole block and 4 spare bytes.
TEST_P(AesPaths, TrailingPartialBlockIsLeftAlone) {
  std::vector<uint8_t> key = randomBytes(16, 17), data = randomBytes(20, 18);
  std::vector<uint8_t> expected = cbc(true, key.data(), kZeroIv, std::vector<uint8_t>(data.begin(), data.begin() + 16));
  AesDecryptor aes;
  aes.setKey(true, key.data(), kZeroIv);
  std::vector<uint8_t> out(20, 0xEE);
  // Only the whole block is processed; the 4 trailing output bytes keep their 0xEE fill.
  EXPECT_EQ(aes.decryptCbc(data.data(), 20, out.data()), 16);
  EXPECT_EQ(toHex(out.data(), 16), toHex(expected.data(), 16));
  EXPECT_EQ(toHex(out.data() + 16, 4), "eeeeeeee");
  EXPECT_EQ(toHex(aes.chain, 16), toHex(data.data(), 16)) << "the chain is the last whole block";
}

// Input that is null, of length zero, negative, or shorter than one block yields 0 and must leave
// the chain equal to iv.
TEST_P(AesPaths, NothingToDoKeepsTheChain) {
  std::vector<uint8_t> key = randomBytes(16, 19), iv = randomBytes(16, 20), data = randomBytes(32, 21);
  AesDecryptor aes;
  aes.setKey(true, key.data(), iv.data());
  uint8_t out[32];
  EXPECT_EQ(aes.decryptCbc(nullptr, 32, out), 0);
  EXPECT_EQ(aes.decryptCbc(data.data(), 0, out), 0);
  EXPECT_EQ(aes.decryptCbc(data.data(), -16, out), 0);
  EXPECT_EQ(aes.decryptCbc(data.data(), 15, out), 0);
  EXPECT_EQ(toHex(aes.chain, 16), toHex(iv.data(), 16));
  // The chain was not consumed, so the first real call matches a fresh decryptor. randomBytes(32,
  // 21) regenerates the data just overwritten in place.
  aes.decryptInPlace(data.data(), 32);
  EXPECT_EQ(toHex(data.data(), 32), toHex(cbc(true, key.data(), iv.data(), randomBytes(32, 21)).data(), 32));
}

// A decryptor keyed for decryption refuses to encrypt: it returns 0 and leaves the buffer
// unchanged.
TEST_P(AesPaths, EncryptionNeedsAnEncryptionKey) {
  std::vector<uint8_t> key = randomBytes(16, 22), data = randomBytes(32, 23), copy = data;
  AesDecryptor aes;
  aes.setKey(true, key.data(), kZeroIv);
  EXPECT_EQ(aes.encryptCbc(data.data(), 32, data.data()), 0);
  EXPECT_EQ(data, copy);
}

INSTANTIATE_TEST_SUITE_P(Crypto, AesPaths, ::testing::Bool(), pathName);

TEST(AesVariants, InstructionsEqualTheTables) {
  if (!cpuFeatures().aes) GTEST_SKIP() << "no AES instructions on this CPU";
  AesDecryptor::buildTables();
  std::mt19937 gen(24);
  // Block counts from 0 to 40 with fresh keys and vectors.
  for (size_t blocks = 0; blocks <= 40; blocks++) {
    std::vector<uint8_t> key = randomBytes(16, gen()), iv = randomBytes(16, gen());
    std::vector<uint8_t> in = randomBytes(16 * blocks, gen());
    for (bool decrypt : {true, false}) {
      AesDecryptor a, b;
      a.setKey(decrypt, key.data(), iv.data());
      b.setKey(decrypt, key.data(), iv.data());
      // a runs out of place and b in place, so agreement also covers the in-place case. Both
      // chains must match afterwards for the next call to continue alike.
      std::vector<uint8_t> outA(in.size()), outB = in;  // b runs in place
      if (decrypt) {
        aesDecryptCbcNi(&a, in.data(), blocks, outA.data());
        aesDecryptCbcPortable(&b, outB.data(), blocks, outB.data());
      } else {
        aesEncryptCbcNi(&a, in.data(), blocks, outA.data());
        aesEncryptCbcPortable(&b, outB.data(), blocks, outB.data());
      }
      ASSERT_EQ(outA, outB) << "blocks " << blocks << " decrypt " << decrypt;
      ASSERT_EQ(toHex(a.chain, 16), toHex(b.chain, 16));
    }
  }
}

// ---- key derivation --------------------------------------------------------------

const uint8_t kSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Hex strings, so that equality checks and failure output are readable.
struct DerivedKey {
  std::string key, iv;
  bool operator==(const DerivedKey& o) const { return key == o.key && iv == o.iv; }
};

// computeKey does not touch the cache. It serves as the reference for what deriveKey stores and
// installs.
DerivedKey compute(const std::string& password, const uint8_t* salt, bool standard) {
  uint8_t key[16], iv[16];
  computeKey(password.c_str(), salt, standard, key, iv);
  return {toHex(key, 16), toHex(iv, 16)};
}

// The decryptor set up by deriveKey decrypts like one set up by hand.
bool decryptorHasKey(const AesDecryptor& aes, const DerivedKey& k) {
  // Expects the same decryptor that setKey in decryption mode produces: mode 1, the vector as
  // chain, and identical round keys byte for byte.
  std::vector<uint8_t> key = fromHex(k.key.c_str()), iv = fromHex(k.iv.c_str());
  AesDecryptor expected;
  expected.setKey(true, key.data(), iv.data());
  return aes.mode == 1 && std::memcmp(aes.chain, expected.chain, 16) == 0 &&
         std::memcmp(aes.roundKeys, expected.roundKeys, sizeof(aes.roundKeys)) == 0;
}

// The key cache is process-wide state reached through free functions. Each test therefore starts
// and ends with it empty, after the path is forced and before it is restored.
class KeyDerivation : public CryptoPaths {
 protected:
  void SetUp() override {
    CryptoPaths::SetUp();
    clearKeyCache();
  }
  void TearDown() override {
    clearKeyCache();
    CryptoPaths::TearDown();
  }
};

// A miss stores into slot 0 and advances the next slot to 1. The fourth argument is the hash mode
// recorded in the entry.
TEST_P(KeyDerivation, SecondDerivationIsACacheHit) {
  AesDecryptor aes;
  deriveKey(&aes, "secret", kSalt, true, false, false);
  EXPECT_EQ(keyCacheNextSlot(), 1);
  const KeyCacheEntry& e = keyCacheEntry(0);
  EXPECT_STREQ(e.password, "secret");
  EXPECT_TRUE(e.hasSalt);
  EXPECT_EQ(std::memcmp(e.salt, kSalt, 8), 0);
  EXPECT_TRUE(e.standardHash);
  DerivedKey k = compute("secret", kSalt, true);
  EXPECT_EQ(toHex(e.key, 16), k.key);
  EXPECT_EQ(toHex(e.iv, 16), k.iv);
  EXPECT_TRUE(decryptorHasKey(aes, k));
  AesDecryptor again;
  deriveKey(&again, "secret", kSalt, true, false, false);
  EXPECT_EQ(keyCacheNextSlot(), 1) << "a hit stores nothing";
  EXPECT_TRUE(decryptorHasKey(again, k));
}

TEST_P(KeyDerivation, ModesSaltsAndPasswordsMakeSeparateEntries) {
  AesDecryptor aes;
  deriveKey(&aes, "secret", kSalt, true, false, false);
  deriveKey(&aes, "secret", kSalt, false, false, false);
  deriveKey(&aes, "secret", nullptr, false, false, false);
  uint8_t otherSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x89};
  deriveKey(&aes, "secret", otherSalt, false, false, false);
  // Four misses fill four slots, and the next slot wraps back to 0.
  EXPECT_EQ(keyCacheNextSlot(), 0) << "four misses";
  EXPECT_FALSE(keyCacheEntry(1).standardHash);
  EXPECT_FALSE(keyCacheEntry(2).hasSalt);
  // Short data: both modes give the same key, in separate entries.
  EXPECT_EQ(toHex(keyCacheEntry(0).key, 16), toHex(keyCacheEntry(1).key, 16));
  // A missing salt or a different salt changes the key, even in the same mode.
  EXPECT_NE(toHex(keyCacheEntry(1).key, 16), toHex(keyCacheEntry(2).key, 16));
  EXPECT_NE(toHex(keyCacheEntry(1).key, 16), toHex(keyCacheEntry(3).key, 16));
  // Case differs, so this is a miss; it takes slot 0 and advances the next slot to 1.
  deriveKey(&aes, "secreT", kSalt, true, false, false);
  EXPECT_EQ(keyCacheNextSlot(), 1) << "passwords compare with letter case";
}

// With a salt, 28 characters give 64 bytes per round, never a whole block
// taken from the caller's buffer; 29 characters give 66 bytes, and in the
// round that starts with 62 or more bytes buffered a block is taken directly.
TEST_P(KeyDerivation, ModesAgreeBelow65BytesAndDifferFrom65On) {
  // Without a salt, 32 characters also give 64 bytes per round, so the modes must agree there too.
  std::string p28(28, 'k'), p29(29, 'k'), p32(32, 'x');
  EXPECT_EQ(compute(p28, kSalt, true), compute(p28, kSalt, false));
  EXPECT_EQ(compute(p32, nullptr, true), compute(p32, nullptr, false));
  EXPECT_FALSE(compute(p29, kSalt, true) == compute(p29, kSalt, false));
}

// "one" to "four" fill slots 0 to 3, and "five" replaces slot 0, leaving the next slot at 1.
TEST_P(KeyDerivation, FivePasswordsReplaceTheFirst) {
  AesDecryptor aes;
  const char* passwords[] = {"one", "two", "three", "four", "five"};
  for (const char* p : passwords) deriveKey(&aes, p, kSalt, true, false, false);
  EXPECT_STREQ(keyCacheEntry(0).password, "five");
  EXPECT_STREQ(keyCacheEntry(1).password, "two");
  EXPECT_EQ(keyCacheNextSlot(), 1);
  // "one" is now a miss, so it is recomputed into slot 1, replacing "two".
  deriveKey(&aes, "one", kSalt, true, false, false);
  EXPECT_STREQ(keyCacheEntry(1).password, "one") << "recomputed into the next slot";
  EXPECT_EQ(keyCacheNextSlot(), 2);
  EXPECT_TRUE(decryptorHasKey(aes, compute("one", kSalt, true)));
}

TEST_P(KeyDerivation, EmptyPasswordOrOldEncryptionLeavesTheDecryptorAlone) {
  AesDecryptor aes;
  // A byte pattern shows any write at all to the decryptor.
  std::memset(&aes, 0xA5, sizeof(aes));
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&aes), reinterpret_cast<uint8_t*>(&aes) + sizeof(aes));
  // An empty password, a null password, and a true fifth argument must each change no byte and
  // store no entry.
  deriveKey(&aes, "", kSalt, true, false, false);
  deriveKey(&aes, nullptr, kSalt, true, false, false);
  deriveKey(&aes, "secret", kSalt, false, true, false);
  EXPECT_EQ(std::memcmp(&aes, before.data(), sizeof(aes)), 0);
  EXPECT_EQ(keyCacheNextSlot(), 0);
}

TEST_P(KeyDerivation, LongPasswordsAreCutTo127Bytes) {
  std::string p127(127, 'z'), p200(200, 'z');
  AesDecryptor aes;
  // The 200-character password is stored cut to 127 characters. A later 127-character lookup is
  // then a hit on that entry and gets the key computed from 127 characters.
  deriveKey(&aes, p200.c_str(), kSalt, true, false, false);
  EXPECT_EQ(std::strlen(keyCacheEntry(0).password), 127u);
  deriveKey(&aes, p127.c_str(), kSalt, true, false, false);
  EXPECT_EQ(keyCacheNextSlot(), 1) << "the cut password is a hit";
  EXPECT_TRUE(decryptorHasKey(aes, compute(p127, kSalt, true)));
}

INSTANTIATE_TEST_SUITE_P(Crypto, KeyDerivation, ::testing::Bool(), pathName);

// Known answer from real archives: the first encrypted block header behind
// the main header decrypts with the archive's password to a header whose
// stored checksum matches (the low 16 bits of the CRC-32 from its third byte).
TEST(KeyDerivationCorpus, EncryptedHeadersDecryptWithThePassword) {
  for (const char* name : {"encrypted-headers.jox", "encrypted-headers-solid.jox"}) {
    std::string path = std::string(JOX_SOURCE_DIR) + "/tests/corpus/" + name;
    // JOX_SOURCE_DIR is the source tree path given at build time.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> file(4096);
    // At most 4096 bytes are read, which covers the headers used here.
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    // Marker (7 bytes), then the main header: flags at +3, size at +5.
    ASSERT_GE(file.size(), 7u + 13u + 8u + 32u);
    size_t main = 7;
    uint16_t flags = static_cast<uint16_t>(file[main + 3] | (file[main + 4] << 8));
    size_t mainSize = static_cast<size_t>(file[main + 5] | (file[main + 6] << 8));
    ASSERT_TRUE(flags & 0x80) << name;
    bool standard = (flags & 0x200) && file[main + 13] >= 36;
    // Eight salt bytes follow the main header directly, and the encrypted header follows them.
    const uint8_t* salt = file.data() + main + mainSize;
    // Up to 256 bytes after the salt, cut down to whole blocks.
    std::vector<uint8_t> header(salt + 8, salt + 8 + std::min<size_t>(256, file.size() - (main + mainSize + 8)) / 16 * 16);
    for (const char* password : {"password", "Password"}) {
      // The cache is cleared for each password, so every derivation computes its key afresh.
      clearKeyCache();
      AesDecryptor aes;
      deriveKey(&aes, password, salt, standard, false, false);
      std::vector<uint8_t> plain = header;
      aes.decryptInPlace(plain.data(), static_cast<int32_t>(plain.size()));
      // The size is read from decrypted bytes 5 and 6 and clamped between 7 and the decrypted
      // length. Garbage from a wrong password therefore cannot make the CRC read past the buffer.
      size_t headSize = std::max<size_t>(7, std::min<size_t>(plain.size(), plain[5] | (plain[6] << 8)));
      uint32_t crc = ~Crc32::update(0xFFFFFFFFu, plain.data() + 2, headSize - 2);
      // Only the lower-case password is right. "Password" checks that letter case matters, and its
      // check must fail.
      bool right = std::strcmp(password, "password") == 0;
      EXPECT_EQ((crc & 0xFFFF) == static_cast<uint32_t>(plain[0] | (plain[1] << 8)), right) << name << " " << password;
    }
    clearKeyCache();
  }
}

}  // namespace
