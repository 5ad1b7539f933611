// The POSIX platform layer: code pages, names on disk, errors, files,
// directory search, paths, environment, strings and time conversions.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_extras.h"

namespace {

using std::string;
using std::u16string;

// "Привет" in code page 1251 and in UTF-8.
const char kPrivetAnsi[] = "\xCF\xF0\xE8\xE2\xE5\xF2";
// The UTF-8 spelling is what the platform layer is expected to put on disk and into the real
// environment, so tests compare stat and getenv results against it.
const char kPrivetUtf8[] = "Привет";

// Converts a null-terminated narrow string to UTF-16. Passing -1 as the length makes the converter
// count and copy the terminator, which the u16string constructor relies on to find the end. A
// result of 0 means failure and is reported without stopping the test.
u16string toWide(plat::CodePage page, const string& text) {
  WideChar out[1024];
  int n = plat::multiByteToWide(page, text.c_str(), -1, out, 1024);
  EXPECT_GT(n, 0);
  return u16string(out);
}

// Mirror of toWide for the other direction, with the same -1 length so the output buffer ends in a
// terminator.
string toNarrow(plat::CodePage page, const u16string& text) {
  char out[1024];
  int n = plat::wideToMultiByte(page, text.c_str(), -1, out, 1024);
  EXPECT_GT(n, 0);
  return string(out);
}

// ---- code pages ---------------------------------------------------------------

struct CodePageCase {
  // Which of the two eight-bit pages the byte belongs to.
  plat::CodePage page;
  uint8_t byte;
  // The single UTF-16 unit the byte must convert to and back from.
  char16_t unicode;
};

// Parameterised suite: each CodePageCase is checked in both directions by ConvertsByteBothWays.
class CodePageTable : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTable, ConvertsByteBothWays) {
  const CodePageCase& c = GetParam();
  // The second, zero element terminates the string, so the -1 length in toWide stops after one
  // byte.
  char narrow[2] = {static_cast<char>(c.byte), 0};
  EXPECT_EQ(toWide(c.page, narrow), u16string(1, c.unicode));
  EXPECT_EQ(toNarrow(c.page, u16string(1, c.unicode)), string(narrow));
}

INSTANTIATE_TEST_SUITE_P(
    Known, CodePageTable,
    ::testing::Values(CodePageCase{plat::CodePageAnsi, 0xC0, u'А'}, CodePageCase{plat::CodePageAnsi, 0xFF, u'я'},
                      CodePageCase{plat::CodePageAnsi, 0xA8, u'Ё'}, CodePageCase{plat::CodePageAnsi, 0xB8, u'ё'},
                      CodePageCase{plat::CodePageAnsi, 0x88, u'€'}, CodePageCase{plat::CodePageAnsi, 0xB9, u'№'},
                      CodePageCase{plat::CodePageAnsi, 0x41, u'A'}, CodePageCase{plat::CodePageOem, 0x80, u'А'},
                      CodePageCase{plat::CodePageOem, 0xAF, u'п'}, CodePageCase{plat::CodePageOem, 0xE0, u'р'},
                      CodePageCase{plat::CodePageOem, 0xF0, u'Ё'}, CodePageCase{plat::CodePageOem, 0xF1, u'ё'},
                      CodePageCase{plat::CodePageOem, 0xB0, u'░'}));

TEST(CodePages, EveryCyrillicLetterRoundTripsInBothPages) {
  // Builds 66 letters: the two letters outside the contiguous block, then the 64 code units U+0410
  // through U+044F.
  u16string letters = u"Ёё";
  for (char16_t c = 0x0410; c <= 0x044F; c++) letters += c;
  for (plat::CodePage page : {plat::CodePageAnsi, plat::CodePageOem}) {
    string narrow = toNarrow(page, letters);
    // Equal sizes prove one byte per letter. Together with the absence of '?', this shows each
    // letter is representable in the page, and the wide round trip shows it maps back to the same
    // letter.
    ASSERT_EQ(narrow.size(), letters.size());
    EXPECT_EQ(narrow.find('?'), string::npos) << "page " << page;
    EXPECT_EQ(toWide(page, narrow), letters);
  }
}

TEST(CodePages, EveryByteOfBothPagesRoundTrips) {
  for (plat::CodePage page : {plat::CodePageAnsi, plat::CodePageOem}) {
    // Byte 0 is skipped because the helpers pass -1 as the length and would treat it as the end of
    // an empty string.
    for (int b = 1; b < 256; b++) {
      string narrow(1, static_cast<char>(b));
      EXPECT_EQ(toNarrow(page, toWide(page, narrow)), narrow) << "page " << page << " byte " << b;
    }
  }
}

TEST(CodePages, CharacterOutsideThePageBecomesQuestionMark) {
  EXPECT_EQ(toNarrow(plat::CodePageAnsi, u"a中b"), "a?b");
  EXPECT_EQ(toNarrow(plat::CodePageOem, u"€"), "?");
  // One '?' per UTF-16 unit keeps narrow and wide names in step.
  EXPECT_EQ(toNarrow(plat::CodePageAnsi, u"x😀"), "x??");
}

TEST(CodePages, ConversionWithoutRoomFailsAndSizeQueryCounts) {
  WideChar wide[4];
  // "abcd" with its terminator needs 5 units, so a 4-unit buffer fails with 0 instead of receiving
  // a cut result.
  EXPECT_EQ(plat::multiByteToWide(plat::CodePageAnsi, "abcd", -1, wide, 4), 0);
  EXPECT_EQ(plat::lastError(), plat::kErrorInsufficientBuffer);
  // A null buffer with capacity 0 asks only for the size, and that size counts the terminator.
  EXPECT_EQ(plat::multiByteToWide(plat::CodePageAnsi, "abcd", -1, nullptr, 0), 5);
  // An explicit length converts just those units and writes no terminator, so only the first two
  // units are checked.
  EXPECT_EQ(plat::multiByteToWide(plat::CodePageAnsi, "abcd", 2, wide, 4), 2);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], u'b');
  char narrow[3];
  // The same rules hold on the narrow side: "abc" needs 4 bytes, one more than the buffer.
  EXPECT_EQ(plat::wideToMultiByte(plat::CodePageAnsi, u"abc", -1, narrow, 3), 0);
  EXPECT_EQ(plat::wideToMultiByte(plat::CodePageAnsi, u"abc", -1, nullptr, 0), 4);
  // A null source is refused as an invalid parameter.
  EXPECT_EQ(plat::wideToMultiByte(plat::CodePageAnsi, nullptr, -1, narrow, 3), 0);
  EXPECT_EQ(plat::lastError(), plat::kErrorInvalidParameter);
}

TEST(CodePages, OemAndAnsiBuffersConvertThroughUnicode) {
  // "Привет" in 866, then a box-drawing character that 1251 lacks.
  char text[] = "\x8F\xE0\xA8\xA2\xA5\xE2\xB0";
  // Source and destination are the same buffer, so the conversion happens in place. All 7 bytes go
  // through UTF-16, and the last one has no ANSI form, so it becomes '?'.
  plat::oemToAnsiBuffer(text, text, 7);
  EXPECT_EQ(string(text), string(kPrivetAnsi) + "?");
  // Only the first 6 bytes are converted back, leaving the '?' at index 6 untouched, which is why
  // the check limits the string to 6 bytes.
  plat::ansiToOemBuffer(text, text, 6);
  EXPECT_EQ(string(text, 6), "\x8F\xE0\xA8\xA2\xA5\xE2");
  // The reverse direction also substitutes '?' when the OEM page lacks the character.
  char euro[] = "\x88";
  plat::ansiToOemBuffer(euro, euro, 1);
  EXPECT_EQ(euro[0], '?');
}

TEST(CodePages, UpperCaseCoversCyrillic) {
  const struct {
    uint8_t lower, upper;
  } cases[] = {{'a', 'A'}, {'z', 'Z'}, {'1', '1'}, {0xE0, 0xC0}, {0xFF, 0xDF},
               {0xB8, 0xA8}, {0xB3, 0xB2}, {0xBF, 0xAF}, {0x9A, 0x8A}, {0xC0, 0xC0}};
  // Each pair gives an input byte and the byte upperChar must return. The casts keep bytes above
  // 0x7F from being compared as negative chars. Non-letters and bytes that are already upper case
  // come back unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint8_t>(plat::upperChar(static_cast<char>(c.lower))), c.upper) << int(c.lower);
  }
}

TEST(CodePages, CompareIgnoresCaseAndOrdersByUpperCase) {
  // A length of -1 means the string runs to its terminator.
  EXPECT_EQ(plat::compareNoCase("ABC", -1, "abc", -1), 0);
  EXPECT_EQ(plat::compareNoCase(kPrivetAnsi, -1, "\xEF\xF0\xc8\xe2\xe5\xf2", -1), 0);
  // Results are exactly -1, 0 or 1, not just any negative or positive number.
  EXPECT_EQ(plat::compareNoCase("abc", -1, "abd", -1), -1);
  EXPECT_EQ(plat::compareNoCase("abd", -1, "ABC", -1), 1);
  // When one string is a prefix of the other, the shorter one sorts first.
  EXPECT_EQ(plat::compareNoCase("ab", -1, "abc", -1), -1);
  // With length 2, only "ab" and "AB" are compared, so the differing third characters are ignored.
  EXPECT_EQ(plat::compareNoCase("abX", 2, "ABy", 2), 0);
  // A length past the terminator stops at the terminator.
  EXPECT_EQ(plat::compareNoCase("ab", 10, "AB", 10), 0);
  EXPECT_EQ(plat::compareNoCaseWhole("Path", "PATH"), 0);
  // The ANSI page is single-byte, so it has no lead bytes and its largest character is one byte.
  EXPECT_EQ(plat::ansiMaxCharSize(), 1);
  EXPECT_FALSE(plat::isDbcsLeadByte(0x81));
}

// ---- files and names --------------------------------------------------------

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own fresh folder under /tmp. mkdtemp replaces the six X characters in
    // place, so the pattern must be a writable array.
    char pattern[] = "/tmp/jox-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    rootAnsi = root;  // ASCII: the same in 1251
  }
  // Removes the folder and everything the test left in it.
  void TearDown() override { std::filesystem::remove_all(root); }
  // Builds a platform-style path with a backslash separator, which the platform layer must
  // translate. Names passed here are in the ANSI page.
  string at(const string& name) const { return rootAnsi + "\\" + name; }
  // Checks the disk directly with stat, a UTF-8 name and a forward slash, bypassing the platform
  // layer so tests see how names were really stored.
  bool existsOnDisk(const string& utf8Name) const {
    struct stat info;
    return stat((root + "/" + utf8Name).c_str(), &info) == 0;
  }
  // Creates or replaces the file and writes all of content. Any failing step aborts the test
  // through ASSERT.
  void writeFile(const string& name, const string& content) {
    plat::FileHandle f = plat::openFile(at(name).c_str(), nullptr, plat::AccessRead | plat::AccessWrite,
                                        plat::ShareRead, plat::CreateAlways, 0);
    ASSERT_NE(f, plat::kNoFile);
    uint32_t done = 0;
    ASSERT_TRUE(plat::writeFile(f, content.data(), static_cast<uint32_t>(content.size()), &done));
    ASSERT_TRUE(plat::closeFile(f));
  }
  // Runs a full search and returns the narrow names as a set, so order does not matter. A pattern
  // without matches gives an empty set.
  std::set<string> findAll(const string& pattern) {
    std::set<string> names;
    plat::FindData data;
    plat::FindHandle h = plat::findFirstNarrow(at(pattern).c_str(), &data);
    if (h == plat::kNoFind) return names;
    do names.insert(data.name);
    while (plat::findNextNarrow(h, &data));
    // The search ends when findNextNarrow returns false. The error code tells a normal end apart
    // from a failure.
    EXPECT_EQ(plat::lastError(), plat::kErrorNoMoreFiles);
    plat::findClose(h);
    return names;
  }
  string root, rootAnsi;
};

TEST_F(PosixFiles, CyrillicNarrowNameIsUtf8OnDiskAndFoundBothWays) {
  writeFile(string(kPrivetAnsi) + ".txt", "x");
  // The narrow name is given in the ANSI page but must land on disk as UTF-8.
  EXPECT_TRUE(existsOnDisk(string(kPrivetUtf8) + ".txt"));
  plat::FindData data;
  plat::FindHandle h = plat::findFirstNarrow(at("*.txt").c_str(), &data);
  ASSERT_NE(h, plat::kNoFind);
  // Narrow search results convert the UTF-8 name on disk back to the ANSI page.
  EXPECT_EQ(string(data.name), string(kPrivetAnsi) + ".txt");
  plat::findClose(h);
  // The upper-case extension in the pattern still matches ".txt", because searching ignores case.
  u16string widePattern = toWide(plat::CodePageAnsi, at("*.TXT"));
  h = plat::findFirstWide(widePattern.c_str(), &data);
  ASSERT_NE(h, plat::kNoFind);
  EXPECT_EQ(u16string(data.wideName), u"Привет.txt");
  // The size of 1 is the single byte "x" written above.
  EXPECT_EQ(data.size, 1u);
  plat::findClose(h);
}

TEST_F(PosixFiles, WideNameOutsideTheAnsiPageKeepsItsCharacters) {
  // A forward slash is accepted in a wide path as well as a backslash.
  u16string wide = toWide(plat::CodePageAnsi, rootAnsi) + u"/名前.txt";
  // When a wide name is supplied, it is the one used and the narrow one is not, as the check for
  // "ignored" below confirms.
  plat::FileHandle f = plat::openFile("ignored", wide.c_str(), plat::AccessWrite, 0, plat::CreateAlways, 0);
  ASSERT_NE(f, plat::kNoFile);
  plat::closeFile(f);
  EXPECT_TRUE(existsOnDisk("名前.txt"));
  EXPECT_FALSE(existsOnDisk("ignored"));
  // Neither of the two characters has an ANSI form, so the narrow search reports one '?' per
  // character.
  EXPECT_EQ(findAll("*.txt"), std::set<string>{"??.txt"});
}

TEST_F(PosixFiles, ErrorsMapOntoWindowsNumbers) {
  writeFile("file", "");
  ASSERT_TRUE(plat::createDirectory(at("dir").c_str(), nullptr));
  // The backslash in the name puts this file inside dir, which makes the non-empty removal case
  // fail.
  writeFile("dir\\inner", "");
  plat::FindData data;
  // Any valid handle counts as success; a failure leaves kNoFile.
  auto opens = [&](const string& name) {
    return plat::openFile(at(name).c_str(), nullptr, plat::AccessRead, 0, plat::OpenExisting, 0) != plat::kNoFile;
  };
  auto finds = [&](const string& pattern) {
    return plat::findFirstNarrow(at(pattern).c_str(), &data) != plat::kNoFind;
  };
  const struct {
    const char* what;
    // std::function lets lambdas with different captures share one array.
    std::function<bool()> call;
    uint32_t error;
  } cases[] = {
      {"open missing file", [&] { return opens("missing"); }, plat::kErrorFileNotFound},
      {"open in missing folder", [&] { return opens("nodir\\x"); }, plat::kErrorPathNotFound},
      {"open folder without backup semantics", [&] { return opens("dir"); }, plat::kErrorAccessDenied},
      {"create existing folder", [&] { return plat::createDirectory(at("dir").c_str(), nullptr); },
       plat::kErrorAlreadyExists},
      {"folder in missing folder", [&] { return plat::createDirectory(at("nodir\\sub").c_str(), nullptr); },
       plat::kErrorPathNotFound},
      {"remove non-empty folder", [&] { return plat::removeDirectory(at("dir").c_str(), nullptr); },
       plat::kErrorDirNotEmpty},
      {"delete a folder", [&] { return plat::deleteFile(at("dir").c_str(), nullptr); }, plat::kErrorAccessDenied},
      {"delete missing file", [&] { return plat::deleteFile(at("missing").c_str(), nullptr); },
       plat::kErrorFileNotFound},
      {"move onto existing", [&] { return plat::moveFile(at("file").c_str(), at("dir").c_str()); },
       plat::kErrorAlreadyExists},
      {"search without match", [&] { return finds("*.none"); }, plat::kErrorFileNotFound},
      {"search in missing folder", [&] { return finds("nodir\\*"); }, plat::kErrorPathNotFound},
      {"search for missing name", [&] { return finds("missing"); }, plat::kErrorFileNotFound},
      {"attributes of missing file",
       [&] { return plat::getFileAttributes(at("missing").c_str(), nullptr) != plat::kInvalidAttributes; },
       plat::kErrorFileNotFound},
      {"attributes in missing folder",
       [&] { return plat::getFileAttributes(at("nodir\\x").c_str(), nullptr) != plat::kInvalidAttributes; },
       plat::kErrorPathNotFound},
      {"empty name", [&] { return plat::getFileAttributes("", nullptr) != plat::kInvalidAttributes; },
       plat::kErrorPathNotFound},
  };
  for (const auto& c : cases) {
    // Clearing the error first shows that the code checked came from this call and not from an
    // earlier one.
    plat::setLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(plat::lastError(), c.error) << c.what;
  }
}

TEST_F(PosixFiles, ReadOnlyAttributeIsMissingWriteBitsAndIsHonoured) {
  writeFile("ro", "data");
  string name = at("ro");
  // A fresh file has only the archive attribute.
  EXPECT_EQ(plat::getFileAttributes(name.c_str(), nullptr), plat::AttributeArchive);
  // Hidden has no POSIX form, so only read-only survives, as the next check shows.
  ASSERT_TRUE(plat::setFileAttributes(name.c_str(), nullptr, plat::AttributeReadOnly | plat::AttributeHidden));
  EXPECT_EQ(plat::getFileAttributes(name.c_str(), nullptr), plat::AttributeArchive | plat::AttributeReadOnly);
  struct stat info;
  ASSERT_EQ(stat((root + "/ro").c_str(), &info), 0);
  // Read-only is stored by clearing all three write bits of the mode.
  EXPECT_EQ(info.st_mode & 0222, 0u);
  EXPECT_EQ(plat::openFile(name.c_str(), nullptr, plat::AccessWrite, 0, plat::OpenExisting, 0), plat::kNoFile);
  EXPECT_EQ(plat::lastError(), plat::kErrorAccessDenied);
  // Even replacing the file with CreateAlways is refused while it is read-only.
  EXPECT_EQ(plat::openFile(name.c_str(), nullptr, plat::AccessWrite, 0, plat::CreateAlways, 0), plat::kNoFile);
  EXPECT_FALSE(plat::deleteFile(name.c_str(), nullptr));
  EXPECT_EQ(plat::lastError(), plat::kErrorAccessDenied);
  // Reading stays allowed on a read-only file.
  plat::FileHandle reader = plat::openFile(name.c_str(), nullptr, plat::AccessRead, 0, plat::OpenExisting, 0);
  EXPECT_NE(reader, plat::kNoFile);
  plat::closeFile(reader);
  // Attributes of 0 restore the write bits, after which the file can be deleted.
  ASSERT_TRUE(plat::setFileAttributes(name.c_str(), nullptr, 0));
  EXPECT_EQ(plat::getFileAttributes(name.c_str(), nullptr), plat::AttributeArchive);
  EXPECT_TRUE(plat::deleteFile(name.c_str(), nullptr));
  EXPECT_FALSE(existsOnDisk("ro"));
}

TEST_F(PosixFiles, FolderReportsDirectoryAndKeepsItsModeWhenSet) {
  ASSERT_TRUE(plat::createDirectory(at("d").c_str(), nullptr));
  EXPECT_EQ(plat::getFileAttributes(at("d").c_str(), nullptr), plat::AttributeDirectory);
  // The call reports success, but the folder keeps its mode. It therefore still reads as a plain
  // directory and can be removed below.
  EXPECT_TRUE(plat::setFileAttributes(at("d").c_str(), nullptr, plat::AttributeReadOnly));
  EXPECT_EQ(plat::getFileAttributes(at("d").c_str(), nullptr), plat::AttributeDirectory);
  EXPECT_TRUE(plat::removeDirectory(at("d").c_str(), nullptr));
}

TEST_F(PosixFiles, ReadWriteSeekTruncate) {
  string name = at("data.bin");
  plat::FileHandle f = plat::openFile(name.c_str(), nullptr, plat::AccessRead | plat::AccessWrite, 0,
                                      plat::CreateAlways, plat::FlagSequentialScan);
  ASSERT_NE(f, plat::kNoFile);
  // Creating a new file leaves the last error at kErrorSuccess, unlike replacing one further down.
  EXPECT_EQ(plat::lastError(), plat::kErrorSuccess);
  uint32_t done = 0;
  ASSERT_TRUE(plat::writeFile(f, "0123456789", 10, &done));
  EXPECT_EQ(done, 10u);
  int64_t position = -1;
  // After writing 10 bytes the position is 10, so moving back 7 from the current position gives 3.
  ASSERT_TRUE(plat::seekFile(f, -7, plat::SeekCurrent, &position));
  EXPECT_EQ(position, 3);
  char buffer[16] = {};
  // Only 7 bytes remain from position 3, so a 16-byte read returns 7.
  ASSERT_TRUE(plat::readFile(f, buffer, 16, &done));
  EXPECT_EQ(done, 7u);
  EXPECT_EQ(string(buffer, 7), "3456789");
  // Reading at the end succeeds with zero bytes rather than failing.
  ASSERT_TRUE(plat::readFile(f, buffer, 16, &done));
  EXPECT_EQ(done, 0u);
  // A position before the start is refused with an invalid parameter error.
  EXPECT_FALSE(plat::seekFile(f, -1, plat::SeekStart, &position));
  EXPECT_EQ(plat::lastError(), plat::kErrorInvalidParameter);
  // A null position pointer is allowed when the caller does not need the new offset.
  ASSERT_TRUE(plat::seekFile(f, 4, plat::SeekStart, nullptr));
  // Truncation cuts at the current position, 4, so the end then lies at 4.
  ASSERT_TRUE(plat::truncateFile(f));
  ASSERT_TRUE(plat::seekFile(f, 0, plat::SeekEnd, &position));
  EXPECT_EQ(position, 4);
  EXPECT_EQ(plat::fileKind(f), plat::FileKindDisk);
  ASSERT_TRUE(plat::closeFile(f));
  // A second close of the same handle fails with an invalid handle error.
  EXPECT_FALSE(plat::closeFile(f));
  EXPECT_EQ(plat::lastError(), plat::kErrorInvalidHandle);
  EXPECT_EQ(plat::fileKind(plat::kNoFile), plat::FileKindUnknown);
  // Replacing an existing file says so, as CREATE_ALWAYS does.
  f = plat::openFile(name.c_str(), nullptr, plat::AccessWrite, 0, plat::CreateAlways, 0);
  ASSERT_NE(f, plat::kNoFile);
  EXPECT_EQ(plat::lastError(), plat::kErrorAlreadyExists);
  // CreateAlways empties the replaced file, so its end is at 0.
  ASSERT_TRUE(plat::seekFile(f, 0, plat::SeekEnd, &position));
  EXPECT_EQ(position, 0);
  plat::closeFile(f);
}

TEST_F(PosixFiles, SetFileTimesAppliesAccessAndModificationAlsoToFolders) {
  writeFile("t", "x");
  ASSERT_TRUE(plat::createDirectory(at("folder").c_str(), nullptr));
  // 2001-09-09 01:46:40.1234567 UTC.
  const uint64_t modification = 116444736000000000ULL + 1000000000ULL * 10000000ULL + 1234567;
  // Five seconds later, so the stat check expects 1000000005.
  const uint64_t access = modification + 5 * 10000000ULL;
  for (const char* name : {"t", "folder"}) {
    // FlagBackupSemantics is what lets the folder open at all. Without it, opening a folder fails
    // with access denied, as in ErrorsMapOntoWindowsNumbers.
    plat::FileHandle f = plat::openFile(at(name).c_str(), nullptr, plat::AccessWrite,
                                        plat::ShareRead | plat::ShareWrite, plat::OpenExisting,
                                        plat::FlagBackupSemantics);
    ASSERT_NE(f, plat::kNoFile) << name;
    // The middle time is applied as the access time and the last as the modification time.
    EXPECT_TRUE(plat::setFileTimes(f, &modification, &access, &modification));
    plat::closeFile(f);
    struct stat info;
    ASSERT_EQ(stat((root + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456700);
    EXPECT_EQ(info.st_atim.tv_sec, 1000000005);
    plat::FindData data;
    plat::FindHandle h = plat::findFirstNarrow(at(name).c_str(), &data);
    ASSERT_NE(h, plat::kNoFind);
    // Search results report the same times, with the sub-second part kept to 100 ns.
    EXPECT_EQ(data.writeTime, modification);
    EXPECT_EQ(data.accessTime, access);
    plat::findClose(h);
  }
  // A null or zero time leaves that time alone.
  plat::FileHandle f = plat::openFile(at("t").c_str(), nullptr, plat::AccessWrite, 0, plat::OpenExisting, 0);
  const uint64_t zero = 0;
  // Zero for the access time and null for the others must leave the modification time set in the
  // loop unchanged.
  EXPECT_TRUE(plat::setFileTimes(f, nullptr, &zero, nullptr));
  plat::closeFile(f);
  struct stat info;
  ASSERT_EQ(stat((root + "/t").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
}

TEST_F(PosixFiles, SearchPatternsMatchLikeFindFirstFile) {
  for (const char* name : {"a.txt", "B.TXT", "abc", "abd.doc", "x.y.txt"}) writeFile(name, "");
  ASSERT_TRUE(plat::createDirectory(at("sub").c_str(), nullptr));
  using Names = std::set<string>;
  // "*" also returns folders and the "." and ".." entries.
  EXPECT_EQ(findAll("*"), (Names{".", "..", "a.txt", "B.TXT", "abc", "abd.doc", "x.y.txt", "sub"}));
  // "*.*" also matches names with no dot, so it gives the same set as "*".
  EXPECT_EQ(findAll("*.*"), findAll("*"));
  EXPECT_EQ(findAll("*.txt"), (Names{"a.txt", "B.TXT", "x.y.txt"}));
  // "?" stands for exactly one character, so "abd.doc" is too long to match.
  EXPECT_EQ(findAll("ab?"), (Names{"abc"}));
  // "ab?.*" matches a name with no extension (abc) as well as one with an extension.
  EXPECT_EQ(findAll("ab?.*"), (Names{"abc", "abd.doc"}));
  // A pattern ending in "." matches names with no extension, plus the dot entries.
  EXPECT_EQ(findAll("*."), (Names{".", "..", "abc", "sub"}));
  // Matching ignores case, and "*" may span a dot: "abd.doc" ends in 'c'.
  EXPECT_EQ(findAll("A*C"), (Names{"abc", "abd.doc"}));
  EXPECT_EQ(findAll("x.*.TXT"), (Names{"x.y.txt"}));
  // A pattern without wildcards finds just that entry, whether file or folder.
  EXPECT_EQ(findAll("abc"), (Names{"abc"}));
  EXPECT_EQ(findAll("sub"), (Names{"sub"}));
}

TEST_F(PosixFiles, SearchGivesDotEntriesFirstAndFolderAttributes) {
  writeFile("f", "abc");
  plat::FindData data;
  plat::FindHandle h = plat::findFirstNarrow(at("*").c_str(), &data);
  ASSERT_NE(h, plat::kNoFind);
  // The two dot entries come before real entries and are reported as directories.
  EXPECT_STREQ(data.name, ".");
  EXPECT_EQ(data.attributes, plat::AttributeDirectory);
  ASSERT_TRUE(plat::findNextNarrow(h, &data));
  EXPECT_STREQ(data.name, "..");
  ASSERT_TRUE(plat::findNextNarrow(h, &data));
  EXPECT_STREQ(data.name, "f");
  // A regular file reports only the archive attribute. Its size of 3 is the "abc" written above.
  EXPECT_EQ(data.attributes, plat::AttributeArchive);
  EXPECT_EQ(data.size, 3u);
  // No short alternate name is produced.
  EXPECT_STREQ(data.alternateName, "");
  EXPECT_FALSE(plat::findNextNarrow(h, &data));
  EXPECT_EQ(plat::lastError(), plat::kErrorNoMoreFiles);
  plat::findClose(h);
}

TEST_F(PosixFiles, MoveAndDeleteAtReboot) {
  writeFile("from", "1");
  EXPECT_TRUE(plat::moveFile(at("from").c_str(), at("to").c_str()));
  EXPECT_FALSE(existsOnDisk("from"));
  EXPECT_TRUE(existsOnDisk("to"));
  // No restart queue here: the file goes at once.
  EXPECT_TRUE(plat::deleteFileAtReboot(at("to").c_str()));
  EXPECT_FALSE(existsOnDisk("to"));
}

// ---- folders, paths, process ---------------------------------------------------

TEST_F(PosixFiles, CurrentFolderAndFullPathUseBackslashes) {
  // The current folder belongs to the whole process, so it is saved here and restored at the end
  // for the other tests.
  char saved[1024];
  ASSERT_GT(plat::getCurrentDirectory(saved, sizeof(saved)), 0u);
  ASSERT_TRUE(plat::setCurrentDirectory(rootAnsi.c_str()));
  char buffer[1024];
  string expected = root;
  // Reported paths use backslashes, so the expected form is root with every '/' turned into '\'.
  for (char& c : expected) c = c == '/' ? '\\' : c;
  // On success the returned length excludes the terminator.
  EXPECT_EQ(plat::getCurrentDirectory(buffer, sizeof(buffer)), expected.size());
  EXPECT_EQ(string(buffer), expected);
  // When the buffer is too small, the return is the size needed including the terminator, which is
  // one more than the success length.
  EXPECT_EQ(plat::getCurrentDirectory(buffer, 3), expected.size() + 1);
  // Relative paths resolve against the current folder, and mixed separators, "." and ".." are
  // folded. A leading separator starts at the root, and ".." above the root stays there. Doubled
  // separators collapse, and a trailing separator is kept.
  const struct {
    const char* path;
    string full;
  } cases[] = {
      {"a", expected + "\\a"},
      {"a/b\\c", expected + "\\a\\b\\c"},
      {".\\a\\..\\b\\", expected + "\\b\\"},
      {"\\x\\y\\..\\z", "\\x\\z"},
      {"/../..", "\\"},
      {"/x//y/./", "\\x\\y\\"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(plat::getFullPathName(c.path, buffer, sizeof(buffer)), c.full.size()) << c.path;
    EXPECT_EQ(string(buffer), c.full) << c.path;
  }
  // An empty path fails with 0.
  EXPECT_EQ(plat::getFullPathName("", buffer, sizeof(buffer)), 0u);
  // A buffer that is too small again yields the needed size: the folder, "\abc" (4 characters) and
  // the terminator give expected.size() + 5.
  EXPECT_EQ(plat::getFullPathName("abc", buffer, 2), expected.size() + 5);
  ASSERT_TRUE(plat::setCurrentDirectory(saved));
}

TEST(PosixProcess, TempPathFollowsTmpdirWithTrailingSeparator) {
  const char* old = getenv("TMPDIR");
  string saved = old ? old : "";
  char buffer[1024];
  setenv("TMPDIR", "/var/tmp", 1);
  // "\var\tmp\" is 9 characters: the folder with its separators turned and a trailing one added.
  EXPECT_EQ(plat::getTempPath(buffer, sizeof(buffer)), 9u);
  EXPECT_STREQ(buffer, "\\var\\tmp\\");
  unsetenv("TMPDIR");
  plat::getTempPath(buffer, sizeof(buffer));
  // Without TMPDIR, the folder falls back to /tmp.
  EXPECT_STREQ(buffer, "\\tmp\\");
  // A buffer that is too small yields the needed size: the 5 characters of "\tmp\" plus the
  // terminator.
  EXPECT_EQ(plat::getTempPath(buffer, 2), 6u);
  // TMPDIR is restored only if it was set before; otherwise the unsetenv above already left it as
  // it was.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(PosixProcess, ModuleFileNameIsThisProgram) {
  char buffer[1024];
  uint32_t length = plat::getModuleFileName(buffer, sizeof(buffer));
  ASSERT_GT(length, 0u);
  // The path uses backslashes only.
  EXPECT_EQ(string(buffer).find('/'), string::npos);
  string name(buffer);
  // program_invocation_short_name is the GNU C library's name for the running program, and it must
  // match the last part of the path.
  EXPECT_EQ(name.substr(name.rfind('\\') + 1), program_invocation_short_name);
  // With room for 4 bytes, the name is cut to 3 characters plus a terminator. The return then
  // equals the capacity, and the error is insufficient buffer.
  EXPECT_EQ(plat::getModuleFileName(buffer, 4), 4u);
  EXPECT_EQ(strlen(buffer), 3u);
  EXPECT_EQ(plat::lastError(), plat::kErrorInsufficientBuffer);
}

TEST(PosixProcess, CommandLineIsSettableAndDefaultsToTheProgram) {
  // A null command line resets to the default, which contains the program name.
  plat::setCommandLine(nullptr);
  EXPECT_NE(string(plat::commandLine()).find(program_invocation_short_name), string::npos);
  plat::setCommandLine("setup.exe -s2 \"-dC:\\x\"");
  EXPECT_STREQ(plat::commandLine(), "setup.exe -s2 \"-dC:\\x\"");
  // Reset again so the value set above does not leak into other tests.
  plat::setCommandLine(nullptr);
}

TEST(PosixProcess, EnvironmentExpansion) {
  // The value is given in the ANSI page and stored in the real environment as UTF-8, as the getenv
  // check shows.
  ASSERT_TRUE(plat::setEnvironmentVariable("joxTestVar", kPrivetAnsi));
  EXPECT_STREQ(getenv("joxTestVar"), kPrivetUtf8);
  // Expansion turns values back into the ANSI page, and variable names match regardless of case.
  // Unknown names and stray or doubled '%' are copied unchanged. In "%x%joxTestVar%" the first
  // pair "%x%" names no variable, so "%x" is copied and the second '%' starts the known name.
  const struct {
    const char* source;
    string expanded;
  } cases[] = {
      {"a%joxTestVar%b", string("a") + kPrivetAnsi + "b"},
      {"%JOXTESTVAR%", kPrivetAnsi},
      {"%joxNoSuchVar%", "%joxNoSuchVar%"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%x%joxTestVar%", string("%x") + kPrivetAnsi},
      {"", ""},
  };
  char buffer[256];
  for (const auto& c : cases) {
    // The returned count includes the terminator, hence size() + 1.
    EXPECT_EQ(plat::expandEnvironmentStrings(c.source, buffer, sizeof(buffer)), c.expanded.size() + 1) << c.source;
    EXPECT_EQ(string(buffer), c.expanded) << c.source;
  }
  // With a 3-byte buffer, the return is still the full need of 6 bytes plus the terminator, while
  // the buffer holds a cut 2-byte string.
  EXPECT_EQ(plat::expandEnvironmentStrings("%joxTestVar%", buffer, 3), 7u);
  EXPECT_EQ(strlen(buffer), 2u);
  // A null value removes the variable.
  ASSERT_TRUE(plat::setEnvironmentVariable("joxTestVar", nullptr));
  EXPECT_EQ(getenv("joxTestVar"), nullptr);
  // A name containing '=' is refused.
  EXPECT_FALSE(plat::setEnvironmentVariable("a=b", "c"));
}

TEST(PosixProcess, ClockAndHeap) {
  uint32_t start = plat::tickCount();
  plat::sleepMs(20);
  // The difference is taken in uint32_t, so a counter that wraps between the two reads still gives
  // the elapsed milliseconds.
  EXPECT_GE(static_cast<uint32_t>(plat::tickCount() - start), 20u);
  // A zero-byte allocation or resize still returns a non-null block, which must be freed.
  void* block = plat::heapAlloc(0);
  ASSERT_NE(block, nullptr);
  block = plat::heapRealloc(block, 0);
  ASSERT_NE(block, nullptr);
  plat::heapFree(block);
  // The reported NT major version is fixed at 10.
  EXPECT_EQ(plat::ntMajorVersion(), 10);
}

TEST(PosixProcess, ExitProcessEndsWithTheCode) {
  // EXPECT_EXIT runs the call in a child process, so the test process survives and only the
  // child's exit code is checked.
  EXPECT_EXIT(plat::exitProcess(7), ::testing::ExitedWithCode(7), "");
}

// ---- strings ------------------------------------------------------------------

TEST(PosixStrings, LoadStringGivesAnsiTextCutToCapacity) {
  char buffer[256];
  // "Извлечение %s" in 1251.
  const string expected = "\xC8\xE7\xE2\xEB\xE5\xF7\xE5\xED\xE8\xE5 %s";
  // The string for id 101 comes back in the ANSI page, and the return is its length without the
  // terminator.
  EXPECT_EQ(plat::loadString(101, buffer, sizeof(buffer)), static_cast<int>(expected.size()));
  EXPECT_EQ(string(buffer), expected);
  // With room for 4 bytes, 3 characters and a terminator are written and 3 is returned.
  EXPECT_EQ(plat::loadString(101, buffer, 4), 3);
  EXPECT_EQ(string(buffer), expected.substr(0, 3));
  // An unknown id returns 0 and leaves an empty string.
  EXPECT_EQ(plat::loadString(9999, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
}

// Packs the variadic arguments into a va_list so formatV is called the way its callers use it.
// va_end must follow va_start before returning.
int format(char* dest, int capacity, const char* f, ...) {
  va_list args;
  va_start(args, f);
  int n = plat::formatV(dest, capacity, f, args);
  va_end(args);
  return n;
}

TEST(PosixStrings, FormatCutsToCapacityAndToTheWindowsLimit) {
  char buffer[2048];
  // "a--5-7-ff-z" is 11 characters, and the count excludes the terminator.
  EXPECT_EQ(format(buffer, sizeof(buffer), "%s-%d-%u-%x-%c", "a", -5, 7u, 255u, 'z'), 11);
  EXPECT_STREQ(buffer, "a--5-7-ff-z");
  // Capacity 4 cuts the output to 3 characters plus a terminator and returns the cut length.
  EXPECT_EQ(format(buffer, 4, "%s", "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  string longText(1500, 'x');
  // Even with room for 2048 bytes, the output stops at 1023 characters.
  EXPECT_EQ(format(buffer, sizeof(buffer), "%s", longText.c_str()), 1023);
  // The thousands separator is a space.
  EXPECT_EQ(plat::thousandsSeparator(), ' ');
}

// ---- time ---------------------------------------------------------------------

const uint64_t kSecond = 10000000ULL;
// kSecond is one second in 100-ns ticks. kUnixEpoch is 1970-01-01 counted in those ticks from
// 1601-01-01.
const uint64_t kUnixEpoch = 116444736000000000ULL;

TEST(PosixTime, FileTimeToSystemTimeOnTheGregorianCalendar) {
  // Day of week counts from Sunday as 0, so 1601-01-01 is 1 and 1970-01-01 is 4. The cases cover a
  // leap day in 2000, the last second of February 2100 followed by 1 March (2100 is not a leap
  // year), and 1900.
  const struct {
    uint64_t fileTime;
    plat::SystemTime expected;  // year, month, dayOfWeek, day, hour, minute, second, ms
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {kUnixEpoch, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {kUnixEpoch + 951782400ULL * kSecond + 1234567, {2000, 2, 2, 29, 0, 0, 0, 123}},
      {kUnixEpoch + 4107542399ULL * kSecond, {2100, 2, 0, 28, 23, 59, 59, 0}},
      {kUnixEpoch + 4107542400ULL * kSecond, {2100, 3, 1, 1, 0, 0, 0, 0}},
      {kUnixEpoch - 2208988800ULL * kSecond, {1900, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    plat::SystemTime t;
    ASSERT_TRUE(plat::fileTimeToSystemTime(c.fileTime, &t));
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek) << t.year << "-" << t.month << "-" << t.day;
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
    uint64_t back;
    ASSERT_TRUE(plat::systemTimeToFileTime(&t, &back));
    // The round trip keeps only whole milliseconds. Since 10000 ticks are 1 ms, the 1234567 extra
    // ticks come back as 1230000.
    EXPECT_EQ(back, c.fileTime - c.fileTime % 10000);
  }
  plat::SystemTime t;
  // A value with the top bit set is refused.
  EXPECT_FALSE(plat::fileTimeToSystemTime(0x8000000000000000ULL, &t));
}

TEST(PosixTime, SystemTimeToFileTimeRejectsInvalidDates) {
  // Each date has one bad field: a year before 1601, month 0 or 13, 29 February in 2001 or in 1900
  // (a century year not divisible by 400), 31 April, day 0, hour 24, minute 60, second 60 or 1000
  // ms. The valid leap day below also carries dayOfWeek 0 and is accepted.
  const plat::SystemTime invalid[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2001, 0, 0, 1, 0, 0, 0, 0},  {2001, 13, 0, 1, 0, 0, 0, 0},
      {2001, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0}, {2001, 4, 0, 31, 0, 0, 0, 0},
      {2001, 1, 0, 0, 0, 0, 0, 0},   {2001, 1, 0, 1, 24, 0, 0, 0}, {2001, 1, 0, 1, 0, 60, 0, 0},
      {2001, 1, 0, 1, 0, 0, 60, 0},  {2001, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& t : invalid) {
    uint64_t out;
    EXPECT_FALSE(plat::systemTimeToFileTime(&t, &out)) << t.year << "-" << t.month << "-" << t.day;
  }
  // 2000 is divisible by 400, so 29 February is valid.
  const plat::SystemTime leap = {2000, 2, 0, 29, 0, 0, 0, 0};
  uint64_t out;
  EXPECT_TRUE(plat::systemTimeToFileTime(&leap, &out));
}

TEST(PosixTime, DosDateTime) {
  // 2007-06-15 13:45:58.
  uint16_t date = static_cast<uint16_t>(((2007 - 1980) << 9) | (6 << 5) | 15);
  // The date packs the years since 1980 (27) into bits 9-15, the month into bits 5-8 and the day
  // into bits 0-4. The time packs the hour into bits 11-15, the minute into bits 5-10 and the
  // halved seconds into bits 0-4, so 29 means 58 seconds.
  uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | 29);
  uint64_t fileTime;
  ASSERT_TRUE(plat::dosDateTimeToFileTime(date, time, &fileTime));
  // The expected value is the same moment counted from the Unix epoch with no zone offset applied.
  EXPECT_EQ(fileTime, kUnixEpoch + 1181915158ULL * kSecond);
  // Leaving out the month bits gives month 0, which is refused.
  EXPECT_FALSE(plat::dosDateTimeToFileTime(static_cast<uint16_t>((27 << 9) | 15), time, &fileTime));  // month 0
}

// Saves TZ before each test and restores it afterwards, because useZone changes it for the whole
// process.
class PosixLocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    hadZone = old != nullptr;
    if (old) savedZone = old;
  }
  void TearDown() override {
    if (hadZone) {
      setenv("TZ", savedZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library reread TZ after a change; without it, the previous zone would keep
    // applying.
    tzset();
  }
  // Zones are POSIX TZ strings, in which the offset sign is reversed: "MSK-3" is three hours ahead
  // of UTC.
  void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  bool hadZone = false;
  string savedZone;
};

TEST_F(PosixLocalTime, LocalTimeUsesTheOffsetAtThatMoment) {
  // The extra 5 ticks check that sub-second parts pass through both conversions unchanged.
  const uint64_t winter = kUnixEpoch + 1200000000ULL * kSecond + 5;  // 2008-01-10
  const uint64_t summer = kUnixEpoch + 1215000000ULL * kSecond + 5;  // 2008-07-02
  // Each zone gives the offset expected in January and in July. The two rule-based zones switch to
  // summer time, so their July offset is one hour further east.
  const struct {
    const char* zone;
    int64_t winterHours, summerHours;
  } cases[] = {{"UTC0", 0, 0},
               {"MSK-3", 3, 3},
               {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 2},
               {"EST5EDT,M3.2.0,M11.1.0", -5, -4}};
  for (const auto& c : cases) {
    useZone(c.zone);
    for (auto [utc, hours] : {std::pair<uint64_t, int64_t>{winter, c.winterHours}, {summer, c.summerHours}}) {
      uint64_t local, back;
      ASSERT_TRUE(plat::fileTimeToLocalFileTime(utc, &local));
      // The local value is the UTC value plus the offset in force at that moment, measured in
      // ticks.
      EXPECT_EQ(static_cast<int64_t>(local - utc), hours * 3600 * static_cast<int64_t>(kSecond)) << c.zone;
      ASSERT_TRUE(plat::localFileTimeToFileTime(local, &back));
      // Converting back must give the original UTC value exactly.
      EXPECT_EQ(back, utc) << c.zone;
    }
  }
  useZone("MSK-3");
  uint64_t out;
  // At three hours ahead, a local time of 1601-01-01 00:00:01 corresponds to 1600-12-31 21:00:01
  // UTC.
  EXPECT_FALSE(plat::localFileTimeToFileTime(kSecond, &out));  // would fall before 1601
}

}  // namespace
