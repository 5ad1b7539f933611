// Character sets and text helpers: lead bytes, code pages, comparisons,
// string and memory routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/dbcs_table.h"
#include "text/memory.h"
#include "text/string_routines.h"

namespace {

using std::string;
using std::u16string;

// A double-byte page shaped like 932: 0x81..0x9F and 0xE0..0xFC lead.
DbcsTable doubleByteTable() {
  // Value-initialized, so every lead flag not set below is false; multiByte marks the page as
  // double-byte.
  DbcsTable table = {};
  table.multiByte = true;
  for (int b = 0x81; b <= 0x9F; b++) table.leadByte[b] = true;
  for (int b = 0xE0; b <= 0xFC; b++) table.leadByte[b] = true;
  return table;
}

TEST(TextDbcsTable, PosixAnsiPageIsSingleByte) {
  DbcsTable table;
  // Filling with 0xFF first shows that initDbcsTable clears multiByte and all 256 lead flags
  // itself instead of relying on zeroed memory.
  fillBytes(&table, 0xFF, sizeof(table));
  initDbcsTable(&table);
  EXPECT_FALSE(table.multiByte);
  for (int b = 0; b < 256; b++) EXPECT_FALSE(table.leadByte[b]) << b;
}

TEST(TextDbcsTable, SecondByteBackslashIsNotASeparator) {
  DbcsTable table = doubleByteTable();
  // A double-byte character whose second byte is '\', then a real '\'.
  const char text[] = "\x81\\a\\b";
  // findChar ignores the table and stops inside the double-byte character at offset 0..1, while
  // the table-aware searches step over it and land on the real backslash at offset 3.
  EXPECT_EQ(findChar(text, '\\'), text + 1);
  EXPECT_EQ(findCharDbcs(&table, text, '\\'), text + 3);
  EXPECT_EQ(findLastCharDbcs(&table, text, '\\'), text + 3);
  // A backslash that is only the second byte of a character is never found, neither forward nor
  // backward.
  EXPECT_EQ(findCharDbcs(&table, "\x81\\", '\\'), nullptr);
  EXPECT_EQ(findLastCharDbcs(&table, "\x81\\x", '\\'), nullptr);
  EXPECT_EQ(findCharDbcs(&table, "abc", 'z'), nullptr);
}

TEST(TextDbcsTable, NextCharStepsOverWholeCharacters) {
  DbcsTable table = doubleByteTable();
  const char text[] = "a\x81\x40" "b";
  // 'a' is one byte and the lead 0x81 with its trail 0x40 is one character, so the steps go 0 to 1
  // to 3.
  EXPECT_EQ(nextChar(&table, text), text + 1);
  EXPECT_EQ(nextChar(&table, text + 1), text + 3);
  // A lead byte right before the terminator ends at the terminator.
  const char cut[] = "\x81";
  // Here cut + 1 is the terminator itself, so walking a cut string never steps past its end.
  EXPECT_EQ(nextChar(&table, cut), cut + 1);
}

// ---- code pages ---------------------------------------------------------------

TEST(TextCodePages, OemToAnsiInPlaceAndBack) {
  char text[] = "\x8F\xE0\xA8\xA2\xA5\xE2 1";  // "Привет 1" in 866
  // Source and destination may be the same buffer. The space and digit keep their bytes, and
  // ansiToOem gives back the original bytes.
  oemToAnsi(text, text);
  EXPECT_EQ(string(text), "\xCF\xF0\xE8\xE2\xE5\xF2 1");
  char oem[16];
  ansiToOem(text, oem);
  EXPECT_EQ(string(oem), "\x8F\xE0\xA8\xA2\xA5\xE2 1");
}

TEST(TextCodePages, SharedBufferIsOverwrittenAndCut) {
  // The result points into one shared buffer: the next call returns the same address and
  // overwrites it, so a caller must copy a result before converting again. Longer input is cut to
  // kNameCapacity - 1 characters.
  const char* first = oemToAnsiShared("\x80");
  EXPECT_EQ(string(first), "\xC0");
  string longName(3000, 'x');
  const char* second = oemToAnsiShared(longName.c_str());
  EXPECT_EQ(first, second);
  EXPECT_EQ(string(second), string(kNameCapacity - 1, 'x'));
}

TEST(TextCodePages, WideAndAnsiConversionsFailWithoutRoom) {
  WideChar wide[4];
  // The capacity counts wide characters including the terminator: three characters fit in 4,
  // "abcd" needs 5 and fails, and a capacity of 0 fails even for an empty string.
  EXPECT_TRUE(ansiToWide("\xC0" "bc", wide, 4));
  EXPECT_EQ(u16string(wide), u"Аbc");
  EXPECT_FALSE(ansiToWide("abcd", wide, 4));
  EXPECT_FALSE(ansiToWide("", wide, 0));
  char narrow[4];
  // A character with no form in the ANSI page becomes '?'.
  EXPECT_TRUE(wideToAnsi(u"Ж中x", narrow, 4));
  EXPECT_EQ(string(narrow), "\xC6?x");
  EXPECT_FALSE(wideToAnsi(u"abcd", narrow, 4));
  EXPECT_FALSE(wideToAnsi(u"", narrow, 0));
}

TEST(TextCodePages, BytesLittleEndian) {
  uint8_t bytes[8];
  fillBytes(bytes, 0xEE, sizeof(bytes));
  // A count of 3 writes "AB" and its terminator as low-byte-first pairs, six bytes, and leaves
  // bytes 6 and 7 untouched.
  wideToBytesLE(u"AB", bytes, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0x41, 0, 0x42, 0, 0, 0, 0xEE, 0xEE}));
  fillBytes(bytes, 0xEE, sizeof(bytes));
  wideToBytesLE(u"ABCD", bytes, 2);  // the count ends it before any terminator
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0x41, 0, 0x42, 0, 0xEE, 0xEE}));
  const uint8_t source[] = {0x10, 0x04, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
  WideChar wide[4] = {7, 7, 7, 7};
  // The pairs are read low byte first, so 0x10, 0x04 gives 0x0410. Reading ends after the zero
  // character is stored.
  bytesLEToWide(source, wide, 4);
  EXPECT_EQ(wide[0], 0x0410);
  EXPECT_EQ(wide[1], u'A');
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(wide[3], 7);  // stopped after the zero character
  WideChar two[2] = {7, 7};
  // A count of 1 writes only two[0].
  bytesLEToWide(source, two, 1);
  EXPECT_EQ(two[1], 7);
}

TEST(TextCodePages, WideOrEmpty) {
  const WideChar* text = u"x";
  EXPECT_EQ(wideOrEmpty(text), text);
  // nullptr gives a pointer to an empty string, so callers can read from the result without their
  // own null check.
  ASSERT_NE(wideOrEmpty(nullptr), nullptr);
  EXPECT_EQ(wideOrEmpty(nullptr)[0], 0);
}

// ---- comparisons -------------------------------------------------------------

TEST(TextComparisons, CaseIgnoredAndByteExact) {
  // The results are -1, 0 or 1, not raw differences.
  EXPECT_EQ(compareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(compareNoCase("abc", "abd"), -1);
  EXPECT_EQ(compareNoCase("b", "A"), 1);
  EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 3), 0);
  // Within n characters, the shorter string sorts first; a shared terminator ends the comparison
  // early, so n = 100 still gives 0.
  EXPECT_EQ(compareNoCaseN("ab", "ABC", 3), -1);
  EXPECT_EQ(compareNoCaseN("ab", "AB", 100), 0);
  // stringsEqual tests equality only: any difference in either order, case or length gives -1, and
  // only identical strings give 0.
  EXPECT_EQ(stringsEqual("a", "b"), -1);
  EXPECT_EQ(stringsEqual("b", "a"), -1);
  EXPECT_EQ(stringsEqual("a", "a"), 0);
  EXPECT_EQ(stringsEqual("a", "A"), -1);
  EXPECT_EQ(stringsEqual("a", "ab"), -1);
  EXPECT_EQ(stringsEqualN("abX", "abY", 2), 0);
  EXPECT_EQ(stringsEqualN("ab", "ab", 10), 0);
  EXPECT_EQ(stringsEqualN("ab", "abc", 3), -1);
  // bytesEqual goes on past embedded zeros; with n = 0 nothing is compared and the result is 0.
  EXPECT_EQ(bytesEqual("a\0b", "a\0b", 3), 0);
  EXPECT_EQ(bytesEqual("a\0b", "a\0c", 3), -1);
  EXPECT_EQ(bytesEqual("x", "y", 0), 0);
}

TEST(TextComparisons, UpperCaseOfOemAndDriveCharacters) {
  EXPECT_EQ(upperOemChar('a'), 'A');
  // The three lower-case Cyrillic ranges move by different offsets: 0xA0 down by 0x20, 0xE0 down
  // by 0x50 and 0xF1 down by one.
  EXPECT_EQ(upperOemChar('\xA0'), '\x80');  // 866 а -> А
  EXPECT_EQ(upperOemChar('\xF1'), '\xF0');  // 866 ё -> Ё
  EXPECT_EQ(upperOemChar('\xE0'), '\x90');  // 866 р -> Р
  EXPECT_EQ(upperOemChar('5'), '5');
  EXPECT_EQ(upperDriveChar('i'), 'I');
  EXPECT_EQ(upperDriveChar('c'), 'C');
  EXPECT_TRUE(isDigit('0'));
  EXPECT_TRUE(isDigit('9'));
  EXPECT_FALSE(isDigit('a'));
  EXPECT_FALSE(isDigit('/'));
}

TEST(TextComparisons, PlainAscii) {
  // Space through 0x7F counts as plain, as does an empty string; control characters such as tab
  // and anything above 0x7F do not. The wide overload rejects below 0x20 and from 0x80 up.
  EXPECT_TRUE(isPlainAscii("abc ~\x7F"));
  EXPECT_TRUE(isPlainAscii(""));
  EXPECT_FALSE(isPlainAscii("a\tb"));
  EXPECT_FALSE(isPlainAscii("\xC0"));
  EXPECT_TRUE(isPlainAscii(u"abc"));
  EXPECT_FALSE(isPlainAscii(u"a\u0410"));
  EXPECT_FALSE(isPlainAscii(u"\u0080"));
  EXPECT_FALSE(isPlainAscii(u"\x1F"));
}

// ---- strings ------------------------------------------------------------------

TEST(TextStrings, Copies) {
  char buffer[8];
  fillBytes(buffer, 'z', sizeof(buffer));
  // At most n - 1 characters plus a terminator are written and the destination is returned: n = 4
  // gives "abc".
  EXPECT_EQ(copyTerminated(buffer, "abcdef", 4), buffer);
  EXPECT_EQ(string(buffer), "abc");
  fillBytes(buffer, 'z', sizeof(buffer));
  copyTerminated(buffer, "ab", 6);
  EXPECT_EQ(string(buffer), "ab");
  // With a short source the rest of the n bytes are zeroed too, up to byte 5 for n = 6.
  EXPECT_EQ(buffer[5], 0);
  fillBytes(buffer, 'z', sizeof(buffer));
  copyTerminated(buffer, "ab", 0);
  // With n = 0 nothing is written, not even a terminator.
  EXPECT_EQ(buffer[0], 'z');
  fillBytes(buffer, 'z', sizeof(buffer));
  copyLimited(buffer, "abcdef", 3);  // no terminator when n runs out
  EXPECT_EQ(string(buffer, 4), "abcz");
  fillBytes(buffer, 'z', sizeof(buffer));
  copyLimited(buffer, "ab", 6);  // stops after the terminator
  // Byte 3 still holding 'z' shows there is no zero padding up to n.
  EXPECT_EQ(string(buffer, 4), string("ab\0z", 4));
  copyString(buffer, "abc");
  EXPECT_EQ(appendString(buffer, "de"), buffer);
  EXPECT_EQ(string(buffer), "abcde");
  EXPECT_EQ(stringLength(buffer), 5u);

  WideChar wide[8];
  copyString(wide, u"ab");
  appendString(wide, u"c");
  EXPECT_EQ(u16string(wide), u"abc");
  EXPECT_EQ(stringLength(wide), 3u);
  wide[5] = 'z';
  // The wide copyLimited also stops after the terminator, so wide[5] keeps its 'z'.
  copyLimited(wide, u"xy", 8);
  EXPECT_EQ(u16string(wide), u"xy");
  EXPECT_EQ(wide[5], 'z');
}

TEST(TextStrings, Searches) {
  const char* s = "a.b.c";
  EXPECT_EQ(findChar(s, '.'), s + 1);
  EXPECT_EQ(findLastChar(s, '.'), s + 3);
  EXPECT_EQ(findChar(s, 'x'), nullptr);
  // Searching for the terminator gives nullptr, unlike strchr.
  EXPECT_EQ(findChar(s, '\0'), nullptr);
  EXPECT_EQ(findLastChar(s, '\0'), nullptr);
  // The first position holding any character of the set wins: 'b' at 2 before 'c' at 4. An empty
  // set finds nothing.
  EXPECT_EQ(findAnyOf(s, "cb"), s + 2);
  EXPECT_EQ(findAnyOf(s, "xyz"), nullptr);
  EXPECT_EQ(findAnyOf(s, ""), nullptr);
  const WideChar* w = u"a\\b/c";
  EXPECT_EQ(findChar(w, u'/'), w + 3);
  EXPECT_EQ(findLastChar(w, u'b'), w + 2);
  EXPECT_EQ(findAnyOf(w, u"/\\"), w + 1);
  EXPECT_EQ(findChar(w, WideChar(0)), nullptr);
}

TEST(TextStrings, ParseDecimal) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {{"12a", 12}, {"-5", 0}, {"", 0}, {"007", 7}, {"+3", 0}, {" 4", 0}, {"4294967295", 4294967295u},
               {"4294967296", 0}};
  // Only leading digits are read, up to the first other character. A sign or leading space gives
  // 0, and a value past 32 bits, 4294967296, gives 0 instead of wrapping.
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(parseDecimal(u"31;x"), 31u);
  EXPECT_EQ(parseDecimal(u"\u0661"), 0u);  // only '0' to '9'
}

// ---- memory -------------------------------------------------------------------

TEST(TextMemory, MoveBytesKeepsOverlappingAreas) {
  for (int shift : {1, -1}) {
    uint8_t area[16];
    for (int i = 0; i < 16; i++) area[i] = static_cast<uint8_t>(i + 1);
    uint8_t* source = area + 4;
    // A shift of 1 moves the eight bytes up over themselves and -1 moves them down; the values
    // 5..12 must arrive intact either way.
    moveBytes(source + shift, source, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(area[4 + shift + i], i + 5) << "shift " << shift;
  }
  uint8_t same[4] = {1, 2, 3, 4};
  moveBytes(same, same, 4);
  EXPECT_EQ(same[3], 4);
}

TEST(TextMemory, BlocksResizeAndKeepContent) {
  // A null block is allocated, growing keeps the content, and freeBlock accepts nullptr.
  char* block = static_cast<char*>(resizeBlock(nullptr, 4));
  ASSERT_NE(block, nullptr);
  copyBytes(block, "abc", 4);
  block = static_cast<char*>(resizeBlock(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  freeBlock(block);
  freeBlock(nullptr);
}

}  // namespace
