// Unicode names of file headers: the compact encoded form against the
// narrow name, UTF-8 names, and the encoder of the archive writer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/unicode_names.h"
#include "platform/platform.h"

namespace {

using std::string;
using std::u16string;
using Bytes = std::vector<uint8_t>;

// Decodes `encoded` after the narrow name in a field sized exactly, so the
// sanitizer build catches any read outside it.
u16string decodeField(const string& narrow, const Bytes& encoded, size_t capacity = kNameCapacity) {
  Bytes field(narrow.begin(), narrow.end());
  field.push_back(0);
  field.insert(field.end(), encoded.begin(), encoded.end());
  std::vector<WideChar> out(capacity);
  decodeEncodedName(field.data(), field.size(), field.data() + narrow.size() + 1, encoded.size(), out.data(),
                    capacity);
  return u16string(out.data());
}

u16string decodeUtf8(const string& text, size_t capacity = kNameCapacity - 1) {
  std::vector<WideChar> out(capacity);
  decodeUtf8Name(text.c_str(), out.data(), capacity);
  return u16string(out.data());
}

TEST(EncodedNames, EdgeCases) {
  // Operation 3 with n = 0: two characters copied from the narrow name.
  EXPECT_EQ(decodeField("ab", {0x00, 0xC0, 0x00}), u"ab");
  // Operation 1 with high 0x04; then no bytes are left.
  EXPECT_EQ(decodeField("ab", {0x04, 0x40, 0x10}), u"\u0410");
  // Corrected copy: name byte + 1.
  EXPECT_EQ(decodeField("ab", {0x00, 0xC0, 0x80, 0x01}), u"bc");
  // A third character comes from the zero byte after the narrow name.
  EXPECT_EQ(decodeField("ab", {0x00, 0xC0, 0x81, 0x01}), u"bc\u0001");
  // The high byte is added to corrected copies.
  EXPECT_EQ(decodeField("\x80\x81", {0x04, 0xC0, 0x80, 0x90}), u"\u0410\u0411");
  // Operations 0 and 2, four operations per flag byte, then a new flag byte.
  EXPECT_EQ(decodeField("", {0x00, 0x20, 'x', 0x10, 0x04, 'y', 'z', 0x80, 0x3A, 0x4E}), u"x\u0410yz\u4E3A");
  // An empty encoding and one with only the high byte give an empty name.
  EXPECT_EQ(decodeField("ab", {}), u"");
  EXPECT_EQ(decodeField("ab", {0x04}), u"");
}

TEST(EncodedNames, OperandsPastTheEndReadAsZero) {
  // Operation 2 with only its first byte present.
  EXPECT_EQ(decodeField("", {0x00, 0x80, 0x41}), u"A");
  // A corrected copy whose correction byte is missing: correction 0.
  EXPECT_EQ(decodeField("ab", {0x00, 0xC0, 0x80}), u"ab");
  // A copy that runs past the whole field reads zeros there, which end the name.
  EXPECT_EQ(decodeField("a", {0x00, 0xC0, 0x7F}).size(), 1u);
  // A corrected copy of 129 characters over a field of 6 bytes: 'a', its zero
  // and the four encoded bytes, each + 1 and with the high byte, then zeros + 1.
  u16string longCopy = decodeField("a", {0x05, 0xC0, 0xFF, 0x01});
  u16string expected = {0x0562, 0x0501, 0x0506, 0x05C1, 0x0500, 0x0502};
  expected += u16string(123, 0x0501);
  EXPECT_EQ(longCopy, expected);
}

TEST(EncodedNames, LongNamesAreCutToTheCapacity) {
  Bytes encoded = {0x00};
  for (int i = 0; i < 300; i++) encoded.insert(encoded.end(), {0x00, 'a', 'b', 'c', 'd'});  // 1200 characters
  u16string name = decodeField("", encoded);
  EXPECT_EQ(name.size(), static_cast<size_t>(kNameCapacity - 1));
  // A copy run stops at the capacity too.
  string narrow(200, 'n');
  EXPECT_EQ(decodeField(narrow, {0x00, 0xC0, 0x7F}, 10), u16string(9, u'n'));
  EXPECT_EQ(decodeField("ab", {0x00, 0x00, 'x', 'y'}, 1), u"");
}

TEST(EncodedNames, MalformedInputStaysInsideItsBuffers) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; round++) {
    string narrow(random() % 8, 'q');
    for (char& c : narrow) c = static_cast<char>(1 + random() % 255);
    Bytes encoded(random() % 40);
    for (uint8_t& b : encoded) b = static_cast<uint8_t>(random());
    size_t capacity = 1 + random() % 40;
    u16string name = decodeField(narrow, encoded, capacity);
    ASSERT_LT(name.size(), capacity);
  }
}

TEST(Utf8Names, EdgeCases) {
  EXPECT_EQ(decodeUtf8("a\xC3\xA9"), u"a\u00E9");
  EXPECT_EQ(decodeUtf8("a\xC3" "b"), u"a");
  EXPECT_EQ(decodeUtf8("\xF0\x9F\x98\x80"), u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(decodeUtf8("\xD0\x9F\xD1\x80\xD0\xB8"), u"При");
  EXPECT_EQ(decodeUtf8("\xE4\xB8\xAD"), u"中");
  EXPECT_EQ(decodeUtf8("x\x80y"), u"x");            // a continuation byte as lead
  EXPECT_EQ(decodeUtf8("x\xF8\x80\x80\x80\x80"), u"x");  // 0xF8 and above
  EXPECT_EQ(decodeUtf8("x\xF4\x90\x80\x80"), u"x");  // above U+10FFFF
  EXPECT_EQ(decodeUtf8("x\xE2\x82"), u"x");          // cut at the terminator
  EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), u16string({0xD800}));  // encoded surrogates are taken as they are
  EXPECT_EQ(decodeUtf8("\xC1\x81"), u"A");           // so are over-long forms
  EXPECT_EQ(decodeUtf8(""), u"");
}

TEST(Utf8Names, RoomForCharactersAndPairs) {
  EXPECT_EQ(decodeUtf8("abcdef", 4), u"abc");
  EXPECT_EQ(decodeUtf8("a\xF0\x9F\x98\x80", 3), u"a");  // the pair needs two places
  EXPECT_EQ(decodeUtf8("\xF0\x9F\x98\x80", 3), u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(decodeUtf8("abc", 1), u"");
  string longName(3000, 'x');
  EXPECT_EQ(decodeUtf8(longName).size(), static_cast<size_t>(kNameCapacity - 2));
}

// ---- the encoder ---------------------------------------------------------------------

Bytes encode(const string& narrow, const u16string& wide, size_t capacity = 4096) {
  Bytes out(capacity);
  size_t n = encodeUnicodeName(narrow.c_str(), wide.c_str(), out.data(), out.size());
  out.resize(n);
  return out;
}

string oemOf(const u16string& wide) {
  std::vector<char> out(wide.size() + 1);
  plat::wideToMultiByte(plat::CodePageOem, wide.c_str(), -1, out.data(), static_cast<int>(out.size()));
  return string(out.data());
}

TEST(EncodeNames, RoundTripsRandomNames) {
  std::mt19937 random(99);
  const std::vector<std::pair<char16_t, char16_t>> ranges = {
      {0x20, 0x7E}, {0x410, 0x44F}, {0x4E00, 0x4FFF}, {0x1, 0xFFFF}, {0xD800, 0xDFFF}};
  for (int round = 0; round < 5000; round++) {
    u16string wide;
    size_t length = random() % 120;
    auto range = ranges[random() % ranges.size()];
    for (size_t i = 0; i < length; i++) {
      auto r = (random() % 3 == 0) ? ranges[random() % ranges.size()] : range;
      wide += static_cast<char16_t>(r.first + random() % (r.second - r.first + 1));
    }
    // The narrow name as a writer makes it, or unrelated bytes.
    string narrow = oemOf(wide);
    if (round % 4 == 3) {
      narrow.assign(random() % 60, 'x');
      for (char& c : narrow) c = static_cast<char>(1 + random() % 255);
    }
    Bytes encoded = encode(narrow, wide);
    ASSERT_FALSE(encoded.empty());
    ASSERT_EQ(decodeField(narrow, encoded), wide) << "round " << round;
  }
}

TEST(EncodeNames, OutputIsCompact) {
  // Characters equal to the narrow name are copied in runs.
  EXPECT_EQ(encode("readme.txt", u"readme.txt").size(), 3u);
  // Cyrillic against a narrow name of '?': the high byte and one byte each.
  u16string cyrillic = u"Привет мир";
  EXPECT_LE(encode("??????????", cyrillic).size(), 1 + 3 + 10u);
  // Cyrillic against its own OEM form: corrected copies.
  u16string runs = u"абвгдежзий";
  EXPECT_LE(encode(oemOf(runs), runs).size(), 4u);
  // Mixed: "名前.txt" with a narrow "??.txt".
  EXPECT_LE(encode("??.txt", u"名前.txt").size(), 1 + 1 + 2 + 2 + 1u);
  EXPECT_EQ(decodeField("??.txt", encode("??.txt", u"名前.txt")), u"名前.txt");
}

TEST(EncodeNames, FailsWithoutRoom) {
  Bytes out(3);
  EXPECT_EQ(encodeUnicodeName("", u"abc", out.data(), out.size()), 0u);
  EXPECT_EQ(encodeUnicodeName("", u"", out.data(), 1), 1u);
  EXPECT_EQ(encodeUnicodeName("ab", u"ab", out.data(), out.size()), 3u);
  EXPECT_EQ(encodeUnicodeName("ab", u"ab", out.data(), 2), 0u);
}

}  // namespace
