/*
 * Checks nextVolumeName, which rewrites a volume's file name in place into the name of the next
 * volume, for both narrow and wide buffers. Each parameter case runs through the narrow overload
 * and then through the wide one fed the same characters, so the two must agree. A separate test
 * checks that characters with no narrow form survive in a wide name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/volumes.h"

namespace {

struct NameCase {
  const char* current;
  bool oldNumbering;
  const char* next;
};

class VolumeNames : public ::testing::TestWithParam<NameCase> {};

// Each byte becomes the code unit of the same value; the cases are plain ASCII, so the widened
// names match the narrow ones character for character.
std::u16string widen(const char* s) {
  std::u16string w;
  for (; *s; s++) w.push_back(static_cast<unsigned char>(*s));
  return w;
}

TEST_P(VolumeNames, NarrowAndWideNamesAdvanceAlike) {
  // The buffer holds kNameCapacity characters, leaving room for a name that gains a digit.
  char name[kNameCapacity];
  strcpy(name, GetParam().current);
  nextVolumeName(name, GetParam().oldNumbering);
  EXPECT_STREQ(name, GetParam().next);

  // Zero-initialized, so the copied characters end up terminated.
  WideChar wide[kNameCapacity] = {};
  std::u16string w = widen(GetParam().current);
  std::copy(w.begin(), w.end(), wide);
  nextVolumeName(wide, GetParam().oldNumbering);
  EXPECT_EQ(std::u16string(wide), widen(GetParam().next));
}

// With the part scheme the number before the extension grows (part9 to part10, part09 to part10),
// digits elsewhere and the directory stay, and .exe becomes .jox. With old numbering .jox, .exe,
// .SFX or no extension start at .j00, .j99 rolls to .k00 and .999 to .A00.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeNames,
    ::testing::Values(NameCase{"a.part1.jox", false, "a.part2.jox"}, NameCase{"a.part9.jox", false, "a.part10.jox"},
                      NameCase{"a.part09.jox", false, "a.part10.jox"},
                      NameCase{"backup2023.part1.jox", false, "backup2023.part2.jox"},
                      NameCase{"vol1.jox", false, "vol2.jox"}, NameCase{"a.part1.exe", false, "a.part2.jox"},
                      NameCase{"dir\\set.part99.jox", false, "dir\\set.part100.jox"},
                      NameCase{"a.jox", true, "a.j00"}, NameCase{"a.j09", true, "a.j10"},
                      NameCase{"a.j99", true, "a.k00"}, NameCase{"a.exe", true, "a.j00"},
                      NameCase{"a.SFX", true, "a.j00"}, NameCase{"noext", true, "noext.j00"},
                      NameCase{"a.999", true, "a.A00"}));

TEST(VolumeNames, WideNameKeepsCharactersOutsideTheCodePage) {
  // 日本.part9.jox: the number grows a digit, the rest stays as it was.
  std::u16string current = u"\u65E5\u672C.part9.jox";
  WideChar wide[kNameCapacity] = {};
  std::copy(current.begin(), current.end(), wide);
  nextVolumeName(wide, false);
  EXPECT_EQ(std::u16string(wide), std::u16string(u"\u65E5\u672C.part10.jox"));
}

}  // namespace
