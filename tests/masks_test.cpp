// File masks: the NameList, wildcard matching, mask paths and the selection
// by file masks, exclusions and inclusions.
#include <gtest/gtest.h>

#include <string>

#include "extract/masks.h"
#include "extract/name_list.h"

namespace {

using std::string;
using std::u16string;

// One row of the wildcard table: a mask, a name, and whether matchWildcards is expected to accept
// the name.
struct WildcardCase {
  const char* mask;
  const char* name;
  bool matches;
};

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

// The streamed mask and name label a failure, so the failing row can be found among the generated
// instances.
TEST_P(Wildcards, Match) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(matchWildcards(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

// The rows fix the dotted-name rules: "*.*" accepts a name without a dot, a mask ending in a dot
// ("*." or "abc.") accepts a name with no extension, "abc.*" accepts the bare "abc", case is
// ignored, "?" needs exactly one character so it fails on an empty name, an empty mask matches
// only an empty name, and "*" runs across backslashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wildcards,
    ::testing::Values(
        WildcardCase{"*", "a", true}, WildcardCase{"*", "a.b", true}, WildcardCase{"*", ".x", true},
        WildcardCase{"*", "", true}, WildcardCase{"*.*", "a", true}, WildcardCase{"*.*", "a.b", true},
        WildcardCase{"*.", "a", true}, WildcardCase{"*.", "a.", true}, WildcardCase{"*.", "a.b", false},
        WildcardCase{"*.txt", "a.txt", true}, WildcardCase{"*.txt", "A.TXT", true},
        WildcardCase{"*.txt", "a.b.txt", true}, WildcardCase{"*.txt", "a.txtx", false},
        WildcardCase{"*.txt", "atxt", false}, WildcardCase{"a?c", "abc", true}, WildcardCase{"a?c", "ac", false},
        WildcardCase{"a*", "a", true}, WildcardCase{"a*c", "abbbc", true}, WildcardCase{"a*c", "abbbd", false},
        WildcardCase{"abc.*", "abc", true}, WildcardCase{"abc.*", "abc.d", true}, WildcardCase{"abc", "abcd", false},
        WildcardCase{"abc", "ABC", true}, WildcardCase{"abc.", "abc", true}, WildcardCase{"*.t?t", "a.b.txt", true},
        WildcardCase{"*b*", "abc", true}, WildcardCase{"*b*", "ac", false}, WildcardCase{"?", "", false},
        WildcardCase{"", "", true}, WildcardCase{"", "a", false}, WildcardCase{"\xE0*", "\xC0\xC1", true},
        WildcardCase{"*.txt", "a.TxT", true}, WildcardCase{"a\\*", "a\\b\\c", true}));

// hasWildcards looks for '*' or '?' and returns false when the narrow name is null and no wide
// name is given.
TEST(Masks, HasWildcards) {
  EXPECT_TRUE(hasWildcards("a*", nullptr));
  // An empty wide name counts as not given, so the narrow "a?" still decides here.
  EXPECT_TRUE(hasWildcards("a?", u""));
  EXPECT_FALSE(hasWildcards("abc", nullptr));
  EXPECT_FALSE(hasWildcards(nullptr, nullptr));
  // A wide name that is given decides.
  EXPECT_FALSE(hasWildcards("a*", u"ab"));
  EXPECT_TRUE(hasWildcards("ab", u"a?"));
}

// One row of the path table: a mask, a relative path, and whether matchMaskPath is expected to
// select the path.
struct MaskPathCase {
  const char* mask;
  const char* name;
  bool matches;
};

class MaskPaths : public ::testing::TestWithParam<MaskPathCase> {};

TEST_P(MaskPaths, Match) {
  const MaskPathCase& c = GetParam();
  EXPECT_EQ(matchMaskPath(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

// The rows accept both '\\' and '/' as separators in the name ("DOCS" against "docs/a") and ignore
// a trailing separator on the mask; the last groups show that any name starting with the full
// "__jox_" prefix, in any letter case, is never picked by a wildcard, while "__jo_x" still is.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskPaths,
    ::testing::Values(
        // A mask that names a folder selects everything below it.
        MaskPathCase{"docs", "docs", true}, MaskPathCase{"docs", "docs\\a", true},
        MaskPathCase{"docs", "docs\\sub\\b", true}, MaskPathCase{"docs", "docsx", false},
        MaskPathCase{"DOCS", "docs/a", true}, MaskPathCase{"docs\\", "docs\\a", true},
        // A plain name selects only at the top level.
        MaskPathCase{"readme.txt", "readme.txt", true}, MaskPathCase{"readme.txt", "sub\\readme.txt", false},
        // Wildcards in the name part select in every folder.
        MaskPathCase{"*", "a", true}, MaskPathCase{"*", "dir\\a.b", true}, MaskPathCase{"*.*", "dir\\sub\\x", true},
        MaskPathCase{"*.txt", "a\\b.txt", true}, MaskPathCase{"*.txt", "a\\b.doc", false},
        MaskPathCase{"sub\\*.txt", "sub\\deep\\a.txt", true}, MaskPathCase{"sub\\*.txt", "other\\a.txt", false},
        MaskPathCase{"sub\\a.txt", "sub\\a.txt", true}, MaskPathCase{"sub\\a.txt", "sub\\b.txt", false},
        // Wildcards in the folder part match whole paths.
        MaskPathCase{"s*\\a.txt", "sub\\a.txt", true}, MaskPathCase{"s*\\a.txt", "sub\\b.txt", false},
        // No wildcard mask selects the module's own temporary names.
        MaskPathCase{"*", "docs\\__jox_tmp.txt", false}, MaskPathCase{"*", "__JOX_x", false},
        MaskPathCase{"__jox_*", "__jox_a", false}, MaskPathCase{"*", "__jo_x", true},
        // ... but a mask naming one exactly still does.
        MaskPathCase{"__jox_a", "__jox_a", true}));

// Each narrow name is stored with an optional wide twin; the value addName returns grows by each
// earlier name's length plus one: 0, then 5+1=6, then 6+6+1=13.
TEST(NameLists, YieldNamesWithTheirTwins) {
  NameList list;
  EXPECT_EQ(list.addName("first", nullptr), 0);
  EXPECT_EQ(list.addName("second", u"второй"), 6);
  // An empty wide twin is kept as none, so nextName yields nullptr for "third" just as for
  // "first".
  EXPECT_EQ(list.addName("third", u""), 13);
  EXPECT_EQ(list.count, 3);
  // Two passes show that rewind restarts the cursor without losing names; at the end nextName
  // returns false and sets narrow to nullptr.
  for (int pass = 0; pass < 2; pass++) {
    const char* narrow;
    const WideChar* wide;
    ASSERT_TRUE(list.nextName(&narrow, &wide));
    EXPECT_STREQ(narrow, "first");
    EXPECT_EQ(wide, nullptr);
    ASSERT_TRUE(list.nextName(&narrow, &wide));
    EXPECT_STREQ(narrow, "second");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(u16string(wide), u"второй");
    ASSERT_TRUE(list.nextName(&narrow, &wide));
    EXPECT_STREQ(narrow, "third");
    EXPECT_EQ(wide, nullptr);
    EXPECT_FALSE(list.nextName(&narrow, &wide));
    EXPECT_EQ(narrow, nullptr);
    list.rewind();
  }
  list.clearList();
  EXPECT_EQ(list.count, 0);
  const char* narrow;
  // nextName accepts nullptr for the wide out-parameter, and after clearList it finds nothing
  // until names are added again.
  EXPECT_FALSE(list.nextName(&narrow, nullptr));
  list.addName("again", u"снова");
  const WideChar* wide;
  ASSERT_TRUE(list.nextName(&narrow, &wide));
  EXPECT_EQ(u16string(wide), u"снова");
}

// nextNameInto copies into caller buffers of the given size, cutting each name to size minus one
// characters plus a terminator: "abcdef" in 4 slots becomes "abc".
TEST(NameLists, NextNameIntoCutsAndFillsEmptyTwins) {
  NameList list;
  list.addName("abcdef", u"uvwxyz");
  list.addName("g", nullptr);
  char narrow[4];
  WideChar wide[4];
  ASSERT_TRUE(list.nextNameInto(narrow, wide, 4));
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(u16string(wide), u"uvw");
  ASSERT_TRUE(list.nextNameInto(narrow, wide, 4));
  EXPECT_STREQ(narrow, "g");
  // A name without a twin gets an empty wide string rather than leftover characters from the
  // previous call.
  EXPECT_EQ(wide[0], 0);
  EXPECT_FALSE(list.nextNameInto(narrow, wide, 4));
  list.rewind();
  // A null narrow buffer is refused without advancing, so the next call still yields the first
  // name; a null wide buffer is accepted.
  EXPECT_FALSE(list.nextNameInto(nullptr, wide, 4));
  ASSERT_TRUE(list.nextNameInto(narrow, nullptr, 4));  // not consumed by the refused call
  EXPECT_STREQ(narrow, "abc");
}

// Every third of 1000 names has a twin; order and twins must survive, and i % 3 == 0 for i in
// 0..999 gives 334 twins (0, 3, ..., 999).
TEST(NameLists, ManyNamesGrowTheArrays) {
  NameList list;
  for (int i = 0; i < 1000; i++) {
    string name = "name" + std::to_string(i);
    list.addName(name.c_str(), i % 3 == 0 ? u"w" : nullptr);
  }
  int seen = 0, twins = 0;
  const char* narrow;
  const WideChar* wide;
  while (list.nextName(&narrow, &wide)) {
    EXPECT_EQ(string(narrow), "name" + std::to_string(seen));
    EXPECT_EQ(wide != nullptr, seen % 3 == 0);
    twins += wide != nullptr;
    seen++;
  }
  EXPECT_EQ(seen, 1000);
  EXPECT_EQ(twins, 334);
}

// matchFileMasks returns the 1-based index of the first mask that selects the name, or 0 for none,
// and sets exact when that mask has no wildcards: "a.txt" hits "*.txt" (1) before "A.TXT" (3), and
// "ab" misses "*.txt" but hits "a*" (2).
TEST(FileMasks, IndexOfTheFirstMatchingMaskAndExactness) {
  NameList masks, none;
  masks.addName("*.txt", nullptr);
  masks.addName("a*", nullptr);
  masks.addName("A.TXT", nullptr);
  bool exact = true;
  EXPECT_EQ(matchFileMasks(&masks, &none, &none, "a.txt", &exact), 1);
  EXPECT_FALSE(exact);
  EXPECT_EQ(matchFileMasks(&masks, &none, &none, "ab", &exact), 2);
  EXPECT_FALSE(exact);
  EXPECT_EQ(matchFileMasks(&masks, &none, &none, "b.doc", nullptr), 0);
  NameList exactMask;
  exactMask.addName("A.TXT", nullptr);
  // Alone, "A.TXT" selects "a.txt" despite the case difference and, having no wildcard, reports
  // exact.
  EXPECT_EQ(matchFileMasks(&exactMask, &none, &none, "a.txt", &exact), 1);
  EXPECT_TRUE(exact);
}

// An exclusion wins over a selecting file mask and gives 0; the reduced "cache" acts as a folder
// mask, so it excludes "cache\\x".
TEST(FileMasks, ExclusionsAndInclusions) {
  NameList all, exclusions, inclusions, none;
  all.addName("*", nullptr);
  exclusions.addName("*.tmp", nullptr);
  exclusions.addName("..\\cache", nullptr);  // made safe before matching: "cache"
  EXPECT_EQ(matchFileMasks(&all, &exclusions, &none, "a.tmp", nullptr), 0);
  EXPECT_EQ(matchFileMasks(&all, &exclusions, &none, "cache\\x", nullptr), 0);
  EXPECT_EQ(matchFileMasks(&all, &exclusions, &none, "a.txt", nullptr), 1);
  inclusions.addName("docs", nullptr);
  // With a non-empty inclusion list, a name outside every inclusion counts as excluded; with both
  // lists empty nothing is.
  EXPECT_TRUE(isExcludedByMasks(&none, &inclusions, "src\\a.c"));
  EXPECT_FALSE(isExcludedByMasks(&none, &inclusions, "docs\\a.c"));
  EXPECT_FALSE(isExcludedByMasks(&none, &none, "x"));
  // The names are made safe too: "C:\docs\a" is "docs\a".
  EXPECT_TRUE(matchesAnyMask(&inclusions, "C:\\docs\\a"));
  // An empty list matches no name.
  EXPECT_FALSE(matchesAnyMask(&none, "x"));
}

// "*" selects every name, including a dot-name and a path ending in a separator, but never one
// whose last component starts with "__jox_" in any case.
TEST(FileMasks, TheSystemsOwnMaskSelectsAllButItsTemporaryNames) {
  NameList all, none;
  all.addName("*", nullptr);
  for (const char* name : {"a", "a.b", "dir\\sub\\f.txt", ".x", "dir\\"}) {
    EXPECT_EQ(matchFileMasks(&all, &none, &none, name, nullptr), 1) << name;
  }
  for (const char* name : {"__jox_x", "dir\\__JOX_tmp.txt", "__Jox_"}) {
    EXPECT_EQ(matchFileMasks(&all, &none, &none, name, nullptr), 0) << name;
  }
}

}  // namespace
