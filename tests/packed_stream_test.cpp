/*
 * Exercises PackedStream over memory buffers: readPacked hands out at most the requested count,
 * decrypting whole blocks when a password is set, and returns 0 once input ends, while
 * writeUnpacked and copyStored count every unpacked byte and update a CRC register that starts at
 * 0xFFFFFFFF, even for a block dropped for lack of room.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/packed_stream.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"

namespace {

// Bytes vary with position, so a misplaced or dropped byte shows up in a memcmp.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return v;
}

uint32_t crcOf(const uint8_t* p, size_t n) { return ~Crc32::update(0xFFFFFFFFu, p, n); }

TEST(PackedStream, ShortPartReturnsWhatIsLeftThenZero) {
  std::vector<uint8_t> data = pattern(100);
  PackedStream s;
  s.setMemoryInput(data.data(), data.size());
  std::vector<uint8_t> buffer(32768);
  EXPECT_EQ(s.readPacked(buffer.data(), 32768), 100);
  EXPECT_EQ(0, memcmp(buffer.data(), data.data(), 100));
  EXPECT_EQ(s.readPacked(buffer.data(), 32768), 0);
  EXPECT_EQ(s.processedPacked, 100);
}

// The 12-byte block does not fit the 10-byte room, so nothing is written, yet the count and CRC
// include it; a following 10-byte write fits exactly.
TEST(PackedStream, MemoryOutputDropsABlockThatDoesNotFitButCountsIt) {
  std::vector<uint8_t> block = pattern(12);
  uint8_t room[10] = {};
  PackedStream s;
  s.setMemoryOutput(room, sizeof(room));
  s.writeUnpacked(block.data(), block.size());
  EXPECT_EQ(s.processedUnpacked, 12);
  EXPECT_EQ(~s.unpackedCrc, crcOf(block.data(), block.size()));
  for (uint8_t b : room) EXPECT_EQ(b, 0);
  s.writeUnpacked(block.data(), 10);
  EXPECT_EQ(0, memcmp(room, block.data(), 10));
}

// skipWriting removes the need for an output; skipChecksum keeps the register at all ones while
// the count still advances.
TEST(PackedStream, SkipChecksumLeavesTheRegisterAlone) {
  std::vector<uint8_t> block = pattern(64);
  PackedStream s;
  s.skipChecksum = true;
  s.skipWriting = true;
  s.writeUnpacked(block.data(), block.size());
  EXPECT_EQ(s.unpackedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(s.processedUnpacked, 64);
}

TEST(PackedStream, CopyStoredCopiesExactlyTheUnpackedSize) {
  std::vector<uint8_t> data = pattern(200000);
  std::vector<uint8_t> out(200000 + 16);
  PackedStream s;
  s.setMemoryInput(data.data(), data.size());
  s.setMemoryOutput(out.data(), out.size());
  s.copyStored(150001);
  EXPECT_EQ(s.processedUnpacked, 150001);
  EXPECT_EQ(~s.unpackedCrc, crcOf(data.data(), 150001));
  EXPECT_EQ(0, memcmp(out.data(), data.data(), 150001));
}

TEST(PackedStream, CopyStoredOfZeroBytesWritesNothing) {
  std::vector<uint8_t> data = pattern(64);
  PackedStream s;
  s.setMemoryInput(data.data(), data.size());
  s.copyStored(0);
  EXPECT_EQ(s.processedUnpacked, 0);
  EXPECT_EQ(s.unpackedCrc, 0xFFFFFFFFu);
}

// The plain text is padded from 40000 to 40016 bytes, a multiple of 16, and read 32768 bytes at a
// time, so decryption must carry over between calls.
TEST(PackedStream, DecryptsWholeBlocksAsTheyArriveInPieces) {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[16], iv[16];
  computeKey("secret", salt, true, key, iv);
  std::vector<uint8_t> plain = pattern(40000);
  plain.resize(40000 + 16 - 40000 % 16);
  std::vector<uint8_t> cipher(plain.size());
  AesDecryptor enc;
  AesDecryptor::buildTables();
  enc.setKey(false, key, iv);
  enc.encryptCbc(plain.data(), static_cast<int32_t>(plain.size()), cipher.data());

  PackedStream s;
  s.setMemoryInput(cipher.data(), cipher.size());
  s.setDecryption(36, "secret", salt, true);
  std::vector<uint8_t> got;
  std::vector<uint8_t> buffer(32768);
  for (int32_t n; (n = s.readPacked(buffer.data(), 32768)) > 0;) got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  ASSERT_EQ(got.size(), plain.size());
  EXPECT_EQ(got, plain);
}

// An empty password leaves decryptVersion at 0 and data unchanged, even with a null salt.
TEST(PackedStream, EmptyPasswordLeavesDataUndecrypted) {
  std::vector<uint8_t> data = pattern(32);
  PackedStream s;
  s.setMemoryInput(data.data(), data.size());
  s.setDecryption(36, "", nullptr, true);
  EXPECT_EQ(s.decryptVersion, 0);
  std::vector<uint8_t> buffer(64);
  ASSERT_EQ(s.readPacked(buffer.data(), 64), 32);
  EXPECT_EQ(0, memcmp(buffer.data(), data.data(), 32));
}

}  // namespace
