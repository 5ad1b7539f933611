// The archive writer: header layouts and checksums, extended times, name
// fields (OEM, encoded Unicode, UTF-8), 64-bit sizes, encryption of headers
// and data, and whole archives read back through the core's ArchiveReader.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/error_reporter.h"
#include "archive/volumes.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "extract/extract_driver.h"
#include "frontend/run_state.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"
#include "unpack/lz_decoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Bitwise CRC-32, independent of the table-driven one under test.
uint32_t referenceCrc(const uint8_t* p, size_t n) {
  // Reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, without a branch.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The header checksum is stored little-endian in the header's first two bytes.
uint16_t storedChecksum(const uint8_t* header) { return static_cast<uint16_t>(header[0] | header[1] << 8); }
uint16_t expectedChecksum(const uint8_t* header, int size) {
  // The CRC skips the two checksum bytes themselves and is cut to its low 16 bits.
  return static_cast<uint16_t>(referenceCrc(header + 2, static_cast<size_t>(size - 2)));
}

// The encoded form as the format defines it (operations 0 to 3 over the
// narrow name), written from the definition, not from the writer.
std::u16string decodeEncoded(const uint8_t* field, size_t fieldSize, size_t narrowLength) {
  // Field layout: narrow name, one zero byte, then the encoded bytes. The first encoded byte is
  // the high byte shared by operations 1 and 3.
  const uint8_t* enc = field + narrowLength + 1;
  size_t count = fieldSize - narrowLength - 1, pos = 1;
  // Past the end, next returns 0 but still advances pos, so a truncated operation ends the loop
  // instead of reading out of bounds.
  auto next = [&]() -> uint32_t { return pos < count ? enc[pos++] : (pos++, 0u); };
  // Runs index the narrow name by output position; past the field they read 0.
  auto nameByte = [&](size_t i) -> uint32_t { return i < fieldSize ? field[i] : 0u; };
  uint32_t high = count ? enc[0] : 0, flags = 0;
  int bits = 0;
  std::u16string out;
  while (pos < count) {
    // One flags byte serves four operations, two bits each, taken from the top.
    if (bits == 0) flags = next(), bits = 8;
    switch (flags >> 6) {
      case 0: out += static_cast<char16_t>(next()); break;
      case 1: out += static_cast<char16_t>(next() + high * 256); break;
      case 2: { uint32_t b0 = next(); out += static_cast<char16_t>(b0 + next() * 256); break; }
      default: {
        uint32_t n = next();
        // With bit 7 set, the run length is (n & 0x7F) + 2 and each narrow byte is offset by c
        // modulo 256 under the high byte. For example, n = 0x81 and c = 0x10 give 3 characters of
        // narrow byte + 0x10. Otherwise n + 2 narrow bytes are copied unchanged.
        if (n & 0x80) {
          uint32_t c = next();
          for (uint32_t k = 0; k < (n & 0x7F) + 2; k++)
            out += static_cast<char16_t>(((nameByte(out.size()) + c) & 0xFF) + high * 256);
        } else {
          for (uint32_t k = 0; k < n + 2; k++) out += static_cast<char16_t>(nameByte(out.size()));
        }
      }
    }
    flags = (flags << 2) & 0xFF;
    bits -= 2;
  }
  return out;
}

// The narrow part a name field should start with: wide to the ANSI code page, then ANSI to OEM in
// place. The 4096-byte buffer bounds the name.
std::string oemOf(const std::u16string& s) {
  char buffer[4096];
  plat::wideToMultiByte(plat::CodePageAnsi, s.c_str(), -1, buffer, sizeof(buffer));
  plat::ansiToOemBuffer(buffer, buffer, static_cast<uint32_t>(strlen(buffer)));
  return buffer;
}

// Fixture for writer tests; it builds the CRC and AES tables before any encoder or decryptor runs,
// and clears global error and run state.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Crc32::buildTable();
    AesDecryptor::buildTables();
    resetErrors();
    resetRunState();
  }
};

// ---- header checksums and layouts ------------------------------------------------

TEST_F(WriterTest, ChecksumIsLow16BitsOfCrcFromOffsetTwo) {
  uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t name[] = "dir\\file.txt";
  // One file block with salt and encryption flags, shared by all cases; the main and end encoders
  // ignore it.
  FileBlock file = {};
  file.type = BlockFile;
  file.flags = FileHasData | FileSalt | FileEncrypted;
  file.packSize = 48;
  file.unpSize = 40;
  file.nameField = name;
  file.nameSize = 12;
  file.salt = salt;
  struct Case {
    const char* what;
    int (*encode)(uint8_t*, const FileBlock*);
  } cases[] = {
      {"main", [](uint8_t* o, const FileBlock*) { return encodeMainHeader(0, 0, o); }},
      {"main solid, encrypted headers",
       [](uint8_t* o, const FileBlock*) {
         return encodeMainHeader(MainSolid | MainEncryptedHeaders | MainEncryptVersion, 36, o);
       }},
      {"end", [](uint8_t* o, const FileBlock*) { return encodeEndHeader(0, 0, 0, o); }},
      {"end with data crc and volume",
       [](uint8_t* o, const FileBlock*) { return encodeEndHeader(EndDataCrc | EndVolumeNumber, 0xDEADBEEF, 7, o); }},
      {"file", [](uint8_t* o, const FileBlock* f) { return encodeFileHeader(f, o); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(kMaxHeaderSize);
    int size = c.encode(out.data(), &file);
    ASSERT_GE(size, 7) << c.what;
    EXPECT_EQ(storedChecksum(out.data()), expectedChecksum(out.data(), size)) << c.what;
    // Every header keeps its total size at offsets 5 and 6, little-endian.
    EXPECT_EQ(out[5] | out[6] << 8, size) << c.what;
  }
}

TEST_F(WriterTest, MainHeaderCarriesEncryptVersionOnlyWithItsFlag) {
  uint8_t out[32];
  // Without MainEncryptVersion the version argument is dropped and the header stays 13 bytes. With
  // it, the header grows to 14 and byte 13 holds 36.
  EXPECT_EQ(encodeMainHeader(MainSolid, 36, out), 13);
  EXPECT_EQ(out[2], BlockMain);
  EXPECT_EQ(out[3], MainSolid);
  ASSERT_EQ(encodeMainHeader(MainEncryptedHeaders | MainEncryptVersion, 36, out), 14);
  EXPECT_EQ(loadLE16(out + 3), MainEncryptedHeaders | MainEncryptVersion);
  EXPECT_EQ(out[13], 36);
}

TEST_F(WriterTest, EndHeaderOptionalFields) {
  uint8_t out[32];
  // Both optional fields give 7 + 4 + 2 = 13 bytes: the data CRC at 7 and the volume number at 11.
  // EndNextVolume alone adds nothing.
  ASSERT_EQ(encodeEndHeader(EndDataCrc | EndVolumeNumber, 0x11223344, 0x0506, out), 13);
  EXPECT_EQ(out[2], BlockEnd);
  EXPECT_EQ(loadLE32(out + 7), 0x11223344u);
  EXPECT_EQ(loadLE16(out + 11), 0x0506);
  EXPECT_EQ(encodeEndHeader(EndNextVolume, 0, 0, out), 7);
}

TEST_F(WriterTest, FileHeaderFieldOffsets) {
  uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  uint8_t times[5] = {0x00, 0x83, 1, 2, 3};
  const uint8_t name[] = "a.txt";
  FileBlock b = {};
  b.type = BlockFile;
  b.flags = FileHasData | FileSalt | FileExtendedTimes | FileLargeSizes;
  b.packSize = 0x0000000500000010LL;
  b.unpSize = 0x0000000600000020LL;
  b.hostOs = 2;
  b.fileCrc = 0xCAFEBABE;
  b.fileTime = 0x5A215C00;
  b.unpVersion = 36;
  b.method = 0x30;
  b.attributes = 0x21;
  b.nameField = name;
  b.nameSize = 5;
  b.salt = salt;
  b.extendedTimes = times;
  b.extendedTimesSize = 5;
  std::vector<uint8_t> out(kMaxHeaderSize);
  int size = encodeFileHeader(&b, out.data());
  // 32 fixed bytes, 8 bytes of high size halves, the 5-byte name, the 8-byte salt and 5 bytes of
  // extended times.
  ASSERT_EQ(size, 32 + 8 + 5 + 8 + 5);
  const uint8_t* h = out.data();
  EXPECT_EQ(h[2], BlockFile);
  EXPECT_EQ(loadLE16(h + 3), b.flags);
  // Each 64-bit size is split: the low halves go at 7 and 11 and the high halves at 32 and 36. So
  // 0x0000000500000010 gives 0x10 here and 5 at offset 32.
  EXPECT_EQ(loadLE32(h + 7), 0x10u);
  EXPECT_EQ(loadLE32(h + 11), 0x20u);
  EXPECT_EQ(h[15], 2);
  EXPECT_EQ(loadLE32(h + 16), 0xCAFEBABEu);
  EXPECT_EQ(loadLE32(h + 20), 0x5A215C00u);
  EXPECT_EQ(h[24], 36);
  EXPECT_EQ(h[25], 0x30);
  EXPECT_EQ(loadLE16(h + 26), 5);
  EXPECT_EQ(loadLE32(h + 28), 0x21u);
  EXPECT_EQ(loadLE32(h + 32), 5u);
  EXPECT_EQ(loadLE32(h + 36), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 40), 5), "a.txt");
  EXPECT_EQ(0, memcmp(h + 45, salt, 8));
  EXPECT_EQ(0, memcmp(h + 53, times, 5));
}

TEST_F(WriterTest, LargeSizeFlagWhenAHalfDoesNotFit) {
  struct Case {
    int64_t pack, unp;
    bool large;
  } cases[] = {
      {0, 0, false},
      {0xFFFFFFF0LL, 0xFFFFFFFELL, false},
      // Without the high half, 0xFFFFFFFF reads as "size unknown".
      {0xFFFFFFFFLL, 0xFFFFFFFFLL, true},
      {0x100000000LL, 1, true},
      {1, 0x100000000LL, true},
  };
  const uint8_t name[] = "x";
  for (const Case& c : cases) {
    EXPECT_EQ(needsLargeSizes(c.pack, c.unp), c.large) << c.pack << " " << c.unp;
    FileBlock b = {};
    b.type = BlockFile;
    b.flags = FileHasData;
    b.packSize = c.pack;
    b.unpSize = c.unp;
    b.nameField = name;
    b.nameSize = 1;
    std::vector<uint8_t> out(kMaxHeaderSize);
    int size = encodeFileHeader(&b, out.data());
    EXPECT_EQ((loadLE16(out.data() + 3) & FileLargeSizes) != 0, c.large);
    // 33 is the 32 fixed bytes plus the 1-byte name; the high halves add 8 more.
    EXPECT_EQ(size, c.large ? 41 : 33);
    if (c.large) {
      // Rebuilds the unpacked size from its low half at 11 and its high half at 36.
      uint64_t unp = loadLE32(out.data() + 11) | static_cast<uint64_t>(loadLE32(out.data() + 36)) << 32;
      EXPECT_EQ(unp, static_cast<uint64_t>(c.unp));
    }
  }
}

TEST_F(WriterTest, HeaderThatWouldExceed64KiBIsRefused) {
  std::vector<uint8_t> sub(kMaxHeaderSize);
  FileBlock b = {};
  b.type = BlockSubBlock;
  b.nameField = reinterpret_cast<const uint8_t*>("STM");
  b.nameSize = 3;
  b.subData = sub.data();
  // 35 bytes of overhead (32 fixed plus the 3-byte name) make the header exactly kMaxHeaderSize.
  // One more byte and the encoder returns 0 instead of writing.
  b.subDataSize = kMaxHeaderSize - 35;
  std::vector<uint8_t> out(kMaxHeaderSize);
  EXPECT_EQ(encodeFileHeader(&b, out.data()), kMaxHeaderSize);
  b.subDataSize++;
  EXPECT_EQ(encodeFileHeader(&b, out.data()), 0);
}

// ---- extended times -----------------------------------------------------------

struct DecodedTime {
  // Set by bit 8 of the time's 4-bit mode.
  bool present;
  // The DOS time: the file header's own for the modification time, the time's own 4-byte field for
  // the others.
  uint32_t dos;
  // Bit 4 of the mode: one second added to the even DOS seconds.
  bool plusOne;
  // Up to three bytes, placed at the top of a 24-bit fraction.
  uint32_t fraction;
};

// Reads the extended-time field as the format defines it.
std::vector<DecodedTime> decodeTimes(const uint8_t* p, int size, uint32_t fileTime) {
  std::vector<DecodedTime> out;
  uint16_t modeWord = loadLE16(p);
  int pos = 2;
  for (int i = 0; i < 4; i++) {
    // Time i uses the nibble at bits 12-4i, so the modification time takes the top nibble.
    unsigned mode = (modeWord >> (12 - 4 * i)) & 0xF;
    DecodedTime t = {(mode & 8) != 0, fileTime, (mode & 4) != 0, 0};
    if (t.present) {
      if (i > 0) t.dos = loadLE32(p + pos), pos += 4;
      int count = mode & 3;
      // The stored bytes fill the fraction from its top byte down. With a count of 1, a byte 0x12
      // becomes 0x120000.
      for (int j = 0; j < count; j++) t.fraction |= static_cast<uint32_t>(p[pos++]) << (8 * (j + 3 - count));
    }
    out.push_back(t);
  }
  // Every byte the encoder returned must be used by the four times.
  EXPECT_EQ(pos, size);
  return out;
}

TEST_F(WriterTest, ExtendedTimesKeepOddSecondAndFraction) {
  struct Case {
    int second;
    int fraction;
    int expectedSize;
  } cases[] = {
      {58, 0, 2},          {59, 0, 2},           {58, 9999999, 5},
      {7, 0x120000, 3},    {7, 0x123400, 4},     {30, 0x000001, 5},
  };
  for (const Case& c : cases) {
    TimeRecord m = {2023, 11, 14, 22, 13, c.second, c.fraction};
    uint8_t out[32];
    int size = encodeExtendedTimes(&m, nullptr, nullptr, out);
    EXPECT_EQ(size, c.expectedSize) << c.second << " " << c.fraction;
    std::vector<DecodedTime> t = decodeTimes(out, size, dosTimeOf(&m));
    EXPECT_TRUE(t[0].present);
    // The second comes back as the halved DOS seconds times two, plus one if the plus-one bit is
    // set.
    EXPECT_EQ((t[0].dos & 0x1F) * 2 + (t[0].plusOne ? 1 : 0), static_cast<uint32_t>(c.second));
    EXPECT_EQ(t[0].fraction, static_cast<uint32_t>(c.fraction));
    EXPECT_FALSE(t[1].present);
    EXPECT_FALSE(t[2].present);
    EXPECT_FALSE(t[3].present);
  }
}

TEST_F(WriterTest, CreationAndAccessTimesCarryTheirDosForm) {
  TimeRecord m = {2020, 1, 2, 3, 4, 5, 6};
  TimeRecord c = {2019, 6, 7, 8, 9, 11, 0x654321};
  TimeRecord a = {2021, 12, 31, 23, 59, 58, 0};
  uint8_t out[64];
  int size = encodeExtendedTimes(&m, &c, &a, out);
  std::vector<DecodedTime> t = decodeTimes(out, size, dosTimeOf(&m));
  // Creation (second 11) keeps its extra second and fraction; access (second 58, no fraction) has
  // neither. The fourth time is absent because none was passed.
  ASSERT_TRUE(t[1].present && t[2].present);
  EXPECT_FALSE(t[3].present);
  EXPECT_EQ(t[1].dos, dosTimeOf(&c));
  EXPECT_TRUE(t[1].plusOne);
  EXPECT_EQ(t[1].fraction, 0x654321u);
  EXPECT_EQ(t[2].dos, dosTimeOf(&a));
  EXPECT_FALSE(t[2].plusOne);
}

TEST_F(WriterTest, DosTimeClampsYearsOutsideItsRange) {
  TimeRecord early = {1970, 1, 1, 0, 0, 1, 5};
  TimeRecord late = {2200, 5, 5, 5, 5, 5, 5};
  TimeRecord normal = {2007, 3, 4, 5, 6, 8, 0};
  // 1970 is below the range, so it is clamped to year field 0 and 1 January, giving (1 << 21) | (1
  // << 16) with a zero time of day.
  EXPECT_EQ(dosTimeOf(&early), 0x00210000u);
  // 2200 is above the range, so the 7-bit year field saturates at 127.
  EXPECT_EQ(dosTimeOf(&late) >> 25, 127u);
  // 2007 - 1980 = 27 and 8 seconds / 2 = 4.
  EXPECT_EQ(dosTimeOf(&normal), (27u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u);
  // Outside the range no odd second or fraction is stored.
  uint8_t out[32];
  EXPECT_EQ(encodeExtendedTimes(&early, nullptr, nullptr, out), 2);
  // 0x8000 only marks the modification time present; the odd second 1 and fraction 5 of 1970 are
  // dropped.
  EXPECT_EQ(loadLE16(out), 0x8000);
}

// ---- name fields ------------------------------------------------------------------

TEST_F(WriterTest, NameFieldForms) {
  struct Case {
    std::u16string name;
    bool encoded;
  } cases[] = {
      {u"readme.txt", false},
      {u"Документы\\отчёт.txt", false},  // every letter has an OEM 866 byte
      {u"Ελληνικά.txt", true},            // not in code page 1251
      {u"日本語\\ファイル.txt", true},
      {u"mixed Ё and ü\\ßtraße.dat", true},
      {u"«кавычки» №1", true},            // '«' is in 1251 but not in OEM 866
      {u"emoji \U0001F600.txt", true},   // a surrogate pair
  };
  for (const Case& c : cases) {
    uint8_t field[kMaxNameField];
    // unicode starts true so the test shows the encoder clears it when the OEM form suffices.
    bool unicode = true;
    int size = encodeNameField(c.name.c_str(), false, field, kMaxNameField, &unicode);
    ASSERT_GT(size, 0);
    EXPECT_EQ(unicode, c.encoded);
    std::string oem = oemOf(c.name);
    // Whatever follows it, the field always starts with the name's OEM form.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), oem.size()), oem);
    if (!c.encoded) {
      // When OEM suffices, the field is exactly the narrow name, with no zero byte.
      EXPECT_EQ(static_cast<size_t>(size), oem.size());
      continue;
    }
    ASSERT_GT(static_cast<size_t>(size), oem.size());
    // The encoded part follows a zero byte and must decode back to the full wide name.
    EXPECT_EQ(field[oem.size()], 0);
    EXPECT_EQ(decodeEncoded(field, static_cast<size_t>(size), oem.size()), c.name);
  }
}

TEST_F(WriterTest, Utf8NameFieldHasNoZeroByte) {
  std::u16string name = u"Папка\\日本 \U0001F600.txt";
  uint8_t field[kMaxNameField];
  bool unicode = false;
  int size = encodeNameField(name.c_str(), true, field, kMaxNameField, &unicode);
  EXPECT_TRUE(unicode);
  // In UTF-8 mode the field is just the UTF-8 bytes of the whole name, with the surrogate pair as
  // one 4-byte sequence. There is no OEM part and no separator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(size)),
            "Папка\\日本 \xF0\x9F\x98\x80.txt");
  EXPECT_EQ(memchr(field, 0, static_cast<size_t>(size)), nullptr);
}

TEST_F(WriterTest, EmptyAndOverlongNamesAreRefused) {
  uint8_t field[kMaxNameField];
  bool unicode;
  // An empty name gives 0, the same result as a refusal.
  EXPECT_EQ(encodeNameField(u"", false, field, kMaxNameField, &unicode), 0);
  std::u16string longName(1023, u'a');
  // 1023 characters is the longest accepted name; 1024 is refused even though the narrow form
  // would fit the field.
  EXPECT_EQ(encodeNameField(longName.c_str(), false, field, kMaxNameField, &unicode), 1023);
  longName += u'a';
  EXPECT_EQ(encodeNameField(longName.c_str(), false, field, kMaxNameField, &unicode), 0);
  // 1,023 characters outside code page 1251 still fit the 4,095-byte field.
  std::u16string wide(1023, u'日');
  int size = encodeNameField(wide.c_str(), false, field, kMaxNameField, &unicode);
  ASSERT_GT(size, 0);
  EXPECT_LE(size, kMaxNameField);
  // Each of the 1023 characters still has one narrow byte, so the encoded part starts after byte
  // 1023.
  EXPECT_EQ(decodeEncoded(field, static_cast<size_t>(size), 1023), wide);
}

}  // namespace

// ---- whole archives read back through the reader ---------------------------------

namespace {

// One entry to archive; a time of 0 in times means that time is absent.
struct TestEntry {
  std::u16string name;
  bool folder;
  Bytes data;
  uint32_t attributes;
  FileTimes times;
};

struct MemoryData {
  const Bytes* data;
  size_t position;
  int failAfter;  // reads left before the source fails; -1: never
};

// Gives at most 1000 bytes per call, so the writer has to loop. When failAfter reaches 0 every
// later call returns -1. For example, failAfter 2 over 5000 bytes yields 1000, 1000, then failure.
int32_t readTestData(void* context, uint8_t* buffer, int32_t count) {
  MemoryData* m = static_cast<MemoryData*>(context);
  if (m->failAfter == 0) return -1;
  if (m->failAfter > 0) m->failAfter--;
  size_t n = std::min<size_t>(static_cast<size_t>(count), std::min<size_t>(m->data->size() - m->position, 1000));
  memcpy(buffer, m->data->data() + m->position, n);
  m->position += n;
  return static_cast<int32_t>(n);
}

// Puts the source back at its start so the writer can read the same entry again.
bool rewindTestData(void* context) {
  static_cast<MemoryData*>(context)->position = 0;
  return true;
}

// Global count of salts handed out, so each call gives a different but repeatable salt.
int saltCounter = 0;
void countingSalt(uint8_t salt[8]) {
  ++saltCounter;
  // Call n fills bytes n*37 + 0 through n*37 + 7, truncated to 8 bits; call 1 gives 37 to 44.
  for (int i = 0; i < 8; i++) salt[i] = static_cast<uint8_t>(saltCounter * 37 + i);
}

// Paths are fixed per test name, so each test removes its archive when done.
std::string tempArchive(const std::string& leaf) { return ::testing::TempDir() + "jox_writer_" + leaf; }

// 1 s plus 100 ns fractions; times in the DOS range.
uint64_t fileTimeAt(uint64_t secondsSince2000, uint32_t fraction) {
  const uint64_t k2000 = 125911584000000000ull;  // 2000-01-01 00:00:00 UTC as a file time
  // File times count 100 ns units, 10,000,000 per second; the fraction adds directly in those
  // units.
  return k2000 + secondsSince2000 * 10000000ull + fraction;
}

// Compressible data repeats a 20-character phrase shifted by the seed. Otherwise each byte is the
// top byte of a linear congruential sequence seeded from seed.
Bytes pattern(size_t size, uint32_t seed, bool compressible) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    b[i] = compressible ? static_cast<uint8_t>("the quick brown fox "[(i + seed) % 20]) : static_cast<uint8_t>(x >> 24);
  }
  return b;
}

// Covers a folder, a 70000-byte text with all three times, a name outside the BMP, an empty file
// and a 17-byte file. Their fractions and odd seconds decide whether extended times are written.
std::vector<TestEntry> sampleEntries() {
  return {
      {u"Папка", true, {}, 0x10, {fileTimeAt(700000000, 1234567), fileTimeAt(600000000, 0), 0}},
      {u"Папка\\отчёт.txt", false, pattern(70000, 1, true), 0x20,
       {fileTimeAt(700000001, 9999999), fileTimeAt(600000003, 5), fileTimeAt(710000000, 700)}},
      {u"Ελληνικά 日本 \U0001F600.bin", false, pattern(5000, 2, false), 0x21, {fileTimeAt(12345, 1), 0, 0}},
      {u"empty.txt", false, {}, 0x20, {fileTimeAt(100, 0), 0, 0}},
      {u"ü", false, pattern(17, 3, true), 0x02, {fileTimeAt(101, 100), 0, 0}},
  };
}

// Calls follow the writer's order: begin, optional comment, each entry, finish. An ASSERT failing
// here only leaves this helper; the caller continues.
void writeArchive(const std::string& path, const WriterOptions& options, const std::vector<TestEntry>& entries,
                  const Bytes* comment, const Bytes* module = nullptr) {
  ArchiveWriter w;
  ASSERT_EQ(beginArchive(&w, path.c_str(), nullptr, &options, module ? module->data() : nullptr,
                         module ? module->size() : 0),
            WriterOk);
  if (comment) {
    ASSERT_EQ(addComment(&w, comment->data(), comment->size(), false), WriterOk);
  }
  for (const TestEntry& e : entries) {
    EntryInfo info = {e.name.c_str(), e.folder, e.attributes, e.times, static_cast<int64_t>(e.data.size())};
    MemoryData data = {&e.data, 0, -1};
    DataSource source = {readTestData, rewindTestData, &data};
    ASSERT_EQ(addEntry(&w, &info, &source), WriterOk);
  }
  ASSERT_TRUE(finishArchive(&w));
}

// The fields of a file header the tests look at.
struct HeaderFields {
  uint16_t flags;
  uint8_t hostOs;
  uint32_t fileCrc;
  uint8_t unpVersion;
  uint8_t method;
  uint32_t attributes;
  int64_t fullPackSize;
  int64_t fullUnpSize;
  TimeRecord modificationTime, creationTime, accessTime;
};

struct ReadBack {
  HeaderFields header;
  std::u16string name;
  Bytes data;
};

// The unpacked data of the file just read: its packed bytes through a
// memory-fed stream, decrypted and decoded like extraction does.
Bytes unpackedData(ArchiveReader* reader, PackedStream* stream, LzDecoder* decoder, const char* password) {
  const FileHeader& h = reader->fileHeader;
  Bytes packed(static_cast<size_t>(h.fullPackSize) + 16), out(static_cast<size_t>(h.fullUnpSize));
  // The packed data ends where the next block starts, so it begins fullPackSize bytes before
  // nextBlockPos.
  reader->moveTo(reader->nextBlockPos - h.fullPackSize, plat::SeekStart);
  EXPECT_EQ(reader->readInto(packed.data(), static_cast<int32_t>(h.fullPackSize)), h.fullPackSize);
  stream->resetStream();
  stream->setMemoryInput(packed.data(), static_cast<size_t>(h.fullPackSize));
  stream->setMemoryOutput(out.data(), out.size());
  if (h.flags & FileEncrypted)
    stream->setDecryption(h.unpVersion, password, (h.flags & FileSalt) ? h.salt : nullptr, h.unpVersion >= 36);
  if (h.method == kMethodStored) {
    stream->copyStored(h.fullUnpSize);
  } else {
    decoder->destinationSize = h.fullUnpSize;
    // The same decoder serves every file of the archive, so a solid file continues the window its
    // predecessors left.
    decoder->decode(h.unpVersion, (h.flags & FileSolid) != 0);
  }
  // The stream keeps its running CRC inverted, so it is complemented before comparing.
  EXPECT_EQ(~stream->unpackedCrc, h.fileCrc);
  return out;
}

std::u16string headerName(const FileHeader& h) {
  // The wide name is used when present. Otherwise the OEM name is turned back into ANSI and
  // widened, which reverses oemOf.
  if (h.wideName[0]) return std::u16string(h.wideName);
  char ansi[kNameCapacity];
  strcpy(ansi, h.name);
  plat::oemToAnsiBuffer(ansi, ansi, static_cast<uint32_t>(strlen(ansi)));
  WideChar wide[kNameCapacity];
  plat::multiByteToWide(plat::CodePageAnsi, ansi, -1, wide, kNameCapacity);
  return wide;
}

std::vector<ReadBack> readArchive(const std::string& path, const char* password, ArchiveReader** keep = nullptr) {
  // Static because the reader may outlive this function through keep while still holding the
  // settings it was built with.
  static ExtractSettings settings;
  initExtractSettings(&settings);
  strcpy(settings.password, password);
  // Heap-allocated so it can be handed to the caller through keep; the caller then deletes it.
  ArchiveReader* reader = new ArchiveReader(&settings);
  std::vector<ReadBack> out;
  EXPECT_TRUE(reader->openExisting(path.c_str(), nullptr, false, false));
  EXPECT_TRUE(reader->readArchiveStart(false));
  PackedStream stream;
  LzDecoder decoder(&stream);
  decoder.prepareWindow(nullptr);
  // Stops at the end block, at a failed or empty header read, or once the reader closes the
  // archive.
  while (reader->isOpen() && reader->readHeader() > 0 && reader->currentBlockType != BlockEnd) {
    if (reader->currentBlockType == BlockFile) {
      const FileHeader& h = reader->fileHeader;
      ReadBack r;
      r.header = {h.flags,        h.hostOs,       h.fileCrc,          h.unpVersion,   h.method,
                  h.attributes,   h.fullPackSize, h.fullUnpSize,      h.modificationTime, h.creationTime,
                  h.accessTime};
      r.name = headerName(reader->fileHeader);
      // Directories carry no data, so only files are unpacked.
      if (!reader->isDirectory()) r.data = unpackedData(reader, &stream, &decoder, password);
      out.push_back(std::move(r));
    }
    reader->seekToNextBlock();
  }
  if (keep) {
    *keep = reader;
  } else {
    delete reader;
  }
  return out;
}

void expectSameTime(const TimeRecord& got, uint64_t fileTime, const char* which) {
  TimeRecord want;
  localTimeOf(fileTime, &want);
  // An absent time (file time 0) must come back unset.
  if (!isTimeSet(&want)) {
    EXPECT_FALSE(isTimeSet(&got)) << which;
    return;
  }
  EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second, got.fraction}),
            std::vector<int>({want.year, want.month, want.day, want.hour, want.minute, want.second, want.fraction}))
      << which;
}

void expectEntry(const ReadBack& r, const TestEntry& e, const WriterOptions& o, bool firstFile) {
  const HeaderFields& h = r.header;
  char traceName[4096];
  wideToUtf8Text(e.name.c_str(), traceName, sizeof(traceName));
  SCOPED_TRACE(traceName);
  EXPECT_EQ(r.name, e.name);
  EXPECT_EQ(h.hostOs, kHostWindows);
  // Folders are never encrypted, even with a password.
  bool encrypted = o.password[0] && !e.folder;
  EXPECT_EQ((h.flags & (FileEncrypted | FileSalt)) != 0, encrypted);
  // Encrypted files record version 36; all others record 29.
  EXPECT_EQ(h.unpVersion, encrypted ? 36 : 29);
  // In solid mode, every file after the first non-folder file is marked solid; folders never are.
  EXPECT_EQ((h.flags & FileSolid) != 0, o.solid && !e.folder && !firstFile);
  EXPECT_EQ((h.flags & FileLargeSizes) != 0, o.alwaysLargeSizes);
  // Extended times only when the DOS form alone would lose something.
  TimeRecord m;
  localTimeOf(e.times.modification, &m);
  // Extended times are written only for an odd second, a fraction, or a creation or access time.
  bool extended = (m.second & 1) || m.fraction || e.times.creation || e.times.access;
  EXPECT_EQ((h.flags & FileExtendedTimes) != 0, extended);
  // Folders have all the dictionary bits set, and files never do.
  EXPECT_EQ((h.flags & FileDictionaryMask) == FileDictionaryMask, e.folder);
  // File attributes are masked to 0x27 (so 0x21 and 0x02 survive); folders always get 0x10.
  EXPECT_EQ(h.attributes, e.folder ? 0x10 : (e.attributes & 0x27));
  if (o.utf8Names) {
    EXPECT_TRUE(h.flags & FileUnicodeName);
  }
  EXPECT_EQ(h.fullUnpSize, static_cast<int64_t>(e.data.size()));
  EXPECT_EQ(h.fileCrc, e.folder ? 0u : referenceCrc(e.data.data(), e.data.size()));
  EXPECT_TRUE(r.data == e.data);
  expectSameTime(h.modificationTime, e.times.modification, "modification");
  expectSameTime(h.creationTime, e.times.creation, "creation");
  expectSameTime(h.accessTime, e.times.access, "access");
}

}  // namespace

TEST_F(WriterTest, EveryFlagCombinationReadsBack) {
  std::vector<TestEntry> entries = sampleEntries();
  Bytes comment = {'T', 'i', 't', 'l', 'e', '=', 0xD3, 0xF1, 0xF2};  // "Title=Уст" in 1251
  for (int mask = 0; mask < 64; mask++) {
    // Mask bits: 1 solid plus comment, 2 password, 4 encrypted headers, 8 UTF-8 names, 16 large
    // sizes, 32 method 3.
    bool password = mask & 2, headers = mask & 4;
    // Header encryption needs a password. The two skips leave 6 of the 8 low-bit combinations
    // times 5 of the 8 high-bit ones, which is 30 runs.
    if (headers && !password) continue;
    // Names and sizes do not meet compression: compressed data is tried with
    // the solid and encryption flags only (building an encoder is slow).
    if ((mask & 32) && (mask & (8 | 16))) continue;
    WriterOptions o;
    initWriterOptions(&o);
    o.solid = mask & 1;
    if (password) strcpy(o.password, "пароль");
    o.encryptHeaders = headers;
    o.utf8Names = mask & 8;
    o.alwaysLargeSizes = mask & 16;
    o.method = (mask & 32) ? 3 : 0;
    o.makeSalt = countingSalt;
    SCOPED_TRACE("combination " + std::to_string(mask));
    std::string path = tempArchive("combo.jox");
    // The comment is added only in the solid runs.
    writeArchive(path, o, entries, (mask & 1) ? &comment : nullptr);
    ArchiveReader* reader = nullptr;
    std::vector<ReadBack> got = readArchive(path, o.password, &reader);
    EXPECT_EQ(reader->isSolid, o.solid);
    EXPECT_EQ(reader->headersEncrypted, headers);
    // The main header carries encryption version 36 only when headers are encrypted.
    EXPECT_EQ(reader->mainHeader.encryptVersion, headers ? 36 : 0);
    EXPECT_EQ(currentExitCode(), 0);
    EXPECT_EQ(reader->hasComment, (mask & 1) != 0);
    if (mask & 1) {
      GrowableArray<uint8_t> text;
      ASSERT_TRUE(readComment(reader, &text));
      EXPECT_EQ(Bytes(text.data, text.data + text.length), comment);
    }
    delete reader;
    ASSERT_EQ(got.size(), entries.size());
    bool firstFile = true;
    for (size_t i = 0; i < entries.size(); i++) {
      expectEntry(got[i], entries[i], o, firstFile);
      // firstFile stays true across leading folders, matching the rule that the first real file is
      // never solid.
      if (!entries[i].folder) firstFile = false;
    }
    remove(path.c_str());
  }
}

// Noise long enough to judge is stored without compressing it, solid or
// not; short noise is compressed and, when that comes out larger, stored
// after all outside solid archives only.
TEST_F(WriterTest, IncompressibleDataIsStoredAndShortNoiseFallsBackOutsideSolidArchives) {
  std::vector<TestEntry> entries = {{u"text.txt", false, pattern(100000, 4, true), 0x20, {}},
                                    {u"short.bin", false, pattern(3000, 5, false), 0x20, {}},
                                    {u"noise.bin", false, pattern(100000, 6, false), 0x20, {}}};
  for (bool solid : {false, true}) {
    WriterOptions o;
    initWriterOptions(&o);
    o.method = 5;
    o.solid = solid;
    std::string path = tempArchive("fallback.jox");
    writeArchive(path, o, entries, nullptr);
    std::vector<ReadBack> got = readArchive(path, "");
    ASSERT_EQ(got.size(), 3u);
    // The 100000-byte text compresses with method 5 (0x35) to under 10000 bytes. The 3000-byte
    // noise is stored (0x30) only outside solid mode, and the 100000-byte noise is stored in both
    // modes.
    EXPECT_EQ(got[0].header.method, 0x35);
    EXPECT_LT(got[0].header.fullPackSize, 10000);
    EXPECT_EQ(got[1].header.method, solid ? 0x35 : 0x30) << solid;
    EXPECT_EQ(got[2].header.method, 0x30) << solid;
    for (size_t i = 0; i < entries.size(); i++) EXPECT_TRUE(got[i].data == entries[i].data) << i;
    remove(path.c_str());
  }
}

// A solid archive with a comment whose first file is stored: the second
// file continues a stream that the decoder has not started yet, not the
// comment's.
TEST_F(WriterTest, SolidArchiveStartingWithStoredFileDecodes) {
  std::vector<TestEntry> entries = {{u"noise.bin", false, pattern(100000, 7, false), 0x20, {}},
                                    {u"text.txt", false, pattern(50000, 8, true), 0x20, {}},
                                    {u"more.txt", false, pattern(30000, 9, true), 0x20, {}}};
  Bytes comment = pattern(20000, 8, true);
  for (int method : {3, 5}) {
    WriterOptions o;
    initWriterOptions(&o);
    o.method = method;
    o.solid = true;
    std::string path = tempArchive("stored-first.jox");
    writeArchive(path, o, entries, &comment);
    std::vector<ReadBack> got = readArchive(path, "");
    ASSERT_EQ(got.size(), 3u);
    // The noise is stored even in solid mode, yet the two texts after it must still decode, and
    // the exit code must stay clean.
    EXPECT_EQ(got[0].header.method, 0x30);
    EXPECT_EQ(currentExitCode(), 0);
    for (size_t i = 0; i < entries.size(); i++) EXPECT_TRUE(got[i].data == entries[i].data) << method << " " << i;
    remove(path.c_str());
  }
}

TEST_F(WriterTest, EncryptedHeaderIsSaltThenPaddedCipherText) {
  WriterOptions o;
  initWriterOptions(&o);
  strcpy(o.password, "secret");
  o.encryptHeaders = true;
  o.makeSalt = countingSalt;
  std::string path = tempArchive("headers.jox");
  std::vector<TestEntry> entries = {{u"a.txt", false, Bytes(33, 'x'), 0x20, {fileTimeAt(5, 0), 0, 0}}};
  writeArchive(path, o, entries, nullptr);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  Bytes raw(4096);
  raw.resize(fread(raw.data(), 1, raw.size(), f));
  fclose(f);
  // Layout: 7-byte marker, 14-byte main header (7 to 20), an 8-byte salt at 21, then the encrypted
  // file header from 29.
  ASSERT_EQ(0, memcmp(raw.data(), kArchiveMarker, 7));
  EXPECT_EQ(raw[7 + 2], BlockMain);
  EXPECT_EQ(loadLE16(&raw[7 + 3]), MainEncryptedHeaders | MainEncryptVersion);
  const uint8_t* salt = &raw[21];
  AesDecryptor d;
  deriveKey(&d, "secret", salt, true, false, false);
  // Four 16-byte blocks are decrypted, enough to reach the size field and check the checksum.
  Bytes header(raw.begin() + 29, raw.begin() + 29 + 64);
  d.decryptCbc(header.data(), 64, header.data());
  EXPECT_EQ(header[2], BlockFile);
  int size = loadLE16(&header[5]);
  EXPECT_EQ(storedChecksum(header.data()), expectedChecksum(header.data(), size));
  // After the padded header: 48 bytes of encrypted data, then the end block.
  size_t endBlock = 29 + ((size + 15) & ~15) + 48;
  // The end block is its own 8-byte salt followed by one 16-byte block holding the 7-byte end
  // header.
  ASSERT_EQ(raw.size(), endBlock + 8 + 16);
  EXPECT_EQ(0, memcmp(&raw[endBlock], salt, 8));
  Bytes end(raw.begin() + endBlock + 8, raw.end());
  // The key is derived again so the CBC chain restarts, as the end block is encrypted separately
  // from the file header.
  deriveKey(&d, "secret", salt, true, false, false);
  d.decryptCbc(end.data(), 16, end.data());
  EXPECT_EQ(end[2], BlockEnd);
  EXPECT_EQ(storedChecksum(end.data()), expectedChecksum(end.data(), 7));
  remove(path.c_str());
}

TEST_F(WriterTest, WrongPasswordStopsAtTheFirstEncryptedHeader) {
  WriterOptions o;
  initWriterOptions(&o);
  strcpy(o.password, "right");
  o.encryptHeaders = true;
  std::string path = tempArchive("wrong.jox");
  writeArchive(path, o, sampleEntries(), nullptr);
  // With the wrong key the first header's checksum fails, so no entry is returned and the
  // damaged-data code is set.
  std::vector<ReadBack> got = readArchive(path, "wrong");
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(currentExitCode(), ExitDamagedData);
  remove(path.c_str());
}

TEST_F(WriterTest, ModuleInFrontIsSkippedByTheMarkerSearch) {
  Bytes module = pattern(3000, 9, false);
  module[0] = 'M';
  module[1] = 'Z';
  std::string path = tempArchive("sfx.exe");
  WriterOptions o;
  initWriterOptions(&o);
  writeArchive(path, o, {{u"f.txt", false, Bytes(10, 'a'), 0x20, {}}}, nullptr, &module);
  ArchiveReader* reader = nullptr;
  std::vector<ReadBack> got = readArchive(path, "", &reader);
  // The module sits before the marker, so the marker search finds the archive 3000 bytes in.
  EXPECT_EQ(reader->sfxOffset, 3000);
  delete reader;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, Bytes(10, 'a'));
  remove(path.c_str());
}

TEST_F(WriterTest, ModulesThatWouldHideTheArchiveAreRefused) {
  WriterOptions o;
  initWriterOptions(&o);
  std::string path = tempArchive("refused.exe");
  struct Case {
    Bytes module;
    WriterResult result;
  } cases[] = {
      {Bytes({'M', 'Z', 'J', 'o', 'x', '!', 0x1A, 0x07, 0x00, 'x'}), WriterModuleHasMarker},
      // The module's last bytes and the marker's first would form a marker.
      {Bytes({'M', 'Z', 0, 0, 0, 0, 0, 0, 'J', 'o', 'x', '!', 0x1A, 0x07, 0x00}), WriterModuleHasMarker},
      {Bytes({'M', 'Z'}), WriterModuleTooLarge},
      {Bytes(kMarkerSearchWindow + 1, 0x90), WriterModuleTooLarge},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    EXPECT_EQ(beginArchive(&w, path.c_str(), nullptr, &o, c.module.data(), c.module.size()), c.result);
    // A refused beginArchive leaves no file behind.
    EXPECT_EQ(fopen(path.c_str(), "rb"), nullptr);
  }
  ArchiveWriter w;
  // A module exactly kMarkerSearchWindow bytes long is still accepted, and the reader finds the
  // marker right after it.
  Bytes largest(kMarkerSearchWindow, 0x90);
  ASSERT_EQ(beginArchive(&w, path.c_str(), nullptr, &o, largest.data(), largest.size()), WriterOk);
  ASSERT_TRUE(finishArchive(&w));
  ArchiveReader* reader = nullptr;
  readArchive(path, "", &reader);
  EXPECT_EQ(reader->sfxOffset, kMarkerSearchWindow);
  delete reader;
  remove(path.c_str());
}

TEST_F(WriterTest, SourceFailureDropsOnlyThatEntry) {
  WriterOptions o;
  initWriterOptions(&o);
  std::string path = tempArchive("failing.jox");
  ArchiveWriter w;
  ASSERT_EQ(beginArchive(&w, path.c_str(), nullptr, &o, nullptr, 0), WriterOk);
  Bytes good(3000, 'g'), bad(5000, 'b');
  EntryInfo first = {u"bad.bin", false, 0x20, {}, 5000};
  // The source fails after 2000 of its 5000 bytes. That entry returns WriterReadFailed, and the
  // next entry is still added.
  MemoryData failing = {&bad, 0, 2};
  DataSource failingSource = {readTestData, nullptr, &failing};
  EXPECT_EQ(addEntry(&w, &first, &failingSource), WriterReadFailed);
  EntryInfo second = {u"good.bin", false, 0x20, {}, 3000};
  MemoryData fine = {&good, 0, -1};
  DataSource fineSource = {readTestData, nullptr, &fine};
  EXPECT_EQ(addEntry(&w, &second, &fineSource), WriterOk);
  ASSERT_TRUE(finishArchive(&w));
  std::vector<ReadBack> got = readArchive(path, "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, u"good.bin");
  EXPECT_EQ(got[0].data, good);
  remove(path.c_str());
}

// In a solid archive a file that fails after the encoder has taken part of
// it is dropped, and the next file starts a new stream (not solid).
TEST_F(WriterTest, SourceFailureInSolidArchiveRestartsTheStream) {
  WriterOptions o;
  initWriterOptions(&o);
  o.method = 3;
  o.solid = true;
  std::string path = tempArchive("failing-solid.jox");
  ArchiveWriter w;
  ASSERT_EQ(beginArchive(&w, path.c_str(), nullptr, &o, nullptr, 0), WriterOk);
  Bytes first = pattern(20000, 10, true), bad = pattern(1500000, 11, true), last = pattern(20000, 12, true);
  EntryInfo info = {u"first.txt", false, 0x20, {}, 20000};
  MemoryData data = {&first, 0, -1};
  DataSource source = {readTestData, rewindTestData, &data};
  EXPECT_EQ(addEntry(&w, &info, &source), WriterOk);
  info = {u"bad.txt", false, 0x20, {}, 1500000};
  // failAfter 1200 with 1000-byte reads makes the source fail at 1,200,000 of its 1,500,000 bytes.
  data = {&bad, 0, 1200};  // fails after the first MiB, which the encoder has
  EXPECT_EQ(addEntry(&w, &info, &source), WriterReadFailed);
  info = {u"last.txt", false, 0x20, {}, 20000};
  data = {&last, 0, -1};
  EXPECT_EQ(addEntry(&w, &info, &source), WriterOk);
  ASSERT_TRUE(finishArchive(&w));
  std::vector<ReadBack> got = readArchive(path, "");
  ASSERT_EQ(got.size(), 2u);
  // The file after the dropped one begins a new stream, so its solid flag is clear.
  EXPECT_EQ(got[1].header.flags & FileSolid, 0);
  EXPECT_TRUE(got[0].data == first);
  EXPECT_TRUE(got[1].data == last);
  EXPECT_EQ(currentExitCode(), 0);
  remove(path.c_str());
}

TEST_F(WriterTest, ShrunkSourceStoresWhatWasThere) {
  WriterOptions o;
  initWriterOptions(&o);
  std::string path = tempArchive("shrunk.jox");
  // An empty archive is written to the path first, so the beginArchive below runs over an existing
  // file.
  writeArchive(path, o, {}, nullptr);
  ArchiveWriter w;
  ASSERT_EQ(beginArchive(&w, path.c_str(), nullptr, &o, nullptr, 0), WriterOk);
  Bytes data(100, 's');
  EntryInfo info = {u"s.txt", false, 0x20, {}, 250};  // the scan saw 250 bytes
  MemoryData source = {&data, 0, -1};
  DataSource s = {readTestData, nullptr, &source};
  EXPECT_EQ(addEntry(&w, &info, &s), WriterOk);
  ASSERT_TRUE(finishArchive(&w));
  std::vector<ReadBack> got = readArchive(path, "");
  ASSERT_EQ(got.size(), 1u);
  // The source ends after 100 bytes. The header records 100, not the 250 the entry claimed.
  EXPECT_EQ(got[0].header.fullUnpSize, 100);
  EXPECT_EQ(got[0].data, data);
  remove(path.c_str());
}

// ---- volumes -----------------------------------------------------------------------

TEST_F(WriterTest, VolumeNamesCountUpLikeTheReader) {
  const char* names[] = {"a.part1.jox",  "a.part9.jox",     "a.part09.jox",  "backup2023.part1.jox", "vol1.jox",
                         "x1",           "setup.part1.exe", "s.part99.SFX",  "dir.v2\\a.part3.jox",  "a.part1.",
                         "dir\\9.jox"};
  for (const char* name : names) {
    char narrow[kNameCapacity];
    strcpy(narrow, name);
    // The narrow and wide next-volume functions must give the same name for each input.
    nextVolumeName(narrow, false);
    WideChar wide[kNameCapacity];
    plat::multiByteToWide(plat::CodePageAnsi, name, -1, wide, kNameCapacity);
    ASSERT_TRUE(nextVolumeNameOf(wide, kNameCapacity)) << name;
    char back[kNameCapacity];
    plat::wideToMultiByte(plat::CodePageAnsi, wide, -1, back, kNameCapacity);
    EXPECT_STREQ(back, narrow) << name;
  }
  WideChar noDigit[kNameCapacity] = u"name.jox";
  // A name with no digit to count up gives false.
  EXPECT_FALSE(nextVolumeNameOf(noDigit, kNameCapacity));
}

TEST_F(WriterTest, VolumesSplitDataAndExtractThroughTheDriver) {
  struct Case {
    int method;
    bool solid;
    const char* password;
    bool headers;
  } cases[] = {{0, false, "", false}, {3, true, "", false}, {0, false, "pw", false}, {3, false, "pw", true}};
  std::string dir = ::testing::TempDir() + "jox_writer_volumes/";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + (c.solid ? " solid " : " ") + c.password + (c.headers ? " headers" : ""));
    // Created again for each case because the rm at the end of the case deletes it.
    mkdir(dir.c_str(), 0700);
    WriterOptions o;
    initWriterOptions(&o);
    o.method = c.method;
    o.solid = c.solid;
    strcpy(o.password, c.password);
    o.encryptHeaders = c.headers;
    // Every volume file must stay within 3000 bytes; the 20000 bytes of noise alone force at least
    // 7 volumes.
    o.volumeSize = 3000;
    std::vector<TestEntry> entries = {{u"one.bin", false, pattern(20000, 7, false), 0x20, {fileTimeAt(9, 0), 0, 0}},
                                      {u"Папка", true, {}, 0x10, {fileTimeAt(9, 0), 0, 0}},
                                      {u"Папка\\two.txt", false, pattern(9000, 8, true), 0x20, {}}};
    writeArchive(dir + "v.part1.jox", o, entries, nullptr);
    int volumes = 0;
    for (;; volumes++) {
      FILE* f = fopen((dir + "v.part" + std::to_string(volumes + 1) + ".jox").c_str(), "rb");
      if (!f) break;
      fseek(f, 0, SEEK_END);
      EXPECT_LE(ftell(f), 3000);
      fclose(f);
    }
    EXPECT_GE(volumes, 7);
    ExtractOptions* options = new ExtractOptions;
    initExtractOptions(options);
    options->commandLetter = 'X';
    options->fileMasks.addName("*", nullptr);
    options->archiveNames.addName((dir + "v.part1.jox").c_str(), nullptr);
    strcpy(options->password, c.password);
    // The destination prefix ends in a backslash. The extracted files are then looked up with
    // forward slashes.
    std::string out = dir + "out\\";
    strcpy(options->destinationPrefix, out.c_str());
    ExtractJob* job = new ExtractJob;
    extractArchives(job, options);
    EXPECT_EQ(currentExitCode(), 0);
    // The count includes the folder as well as both files.
    EXPECT_EQ(job->filesProcessed, 3);
    delete job;
    delete options;
    for (const TestEntry& e : entries) {
      if (e.folder) continue;
      char path[4096];
      wideToUtf8Text(e.name.c_str(), path, sizeof(path));
      std::string full = dir + "out/" + path;
      std::replace(full.begin(), full.end(), '\\', '/');
      FILE* f = fopen(full.c_str(), "rb");
      ASSERT_TRUE(f) << full;
      Bytes got(e.data.size() + 1);
      got.resize(fread(got.data(), 1, got.size(), f));
      fclose(f);
      EXPECT_TRUE(got == e.data) << full;
    }
    std::string clean = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(clean.c_str()), 0);
    // Clears errors so the next case's exit-code check starts at zero.
    resetErrors();
  }
}

TEST_F(WriterTest, DeviceAsArchiveIsRefusedAndKept) {
  WriterOptions o;
  initWriterOptions(&o);
  ArchiveWriter w;
  // A character device is refused with WriterNotAFile and is still a character device afterwards.
  EXPECT_EQ(beginArchive(&w, "/dev/null", nullptr, &o, nullptr, 0), WriterNotAFile);
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}
