// Paths, names and file-system helpers: name parts, safe archived names,
// valid names, folders along a path, times by name, finding entries,
// directory scans and TimeRecord conversions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "fs/directory_scan.h"
#include "fs/file_system.h"
#include "fs/find_record.h"
#include "fs/name_safety.h"
#include "fs/paths.h"
#include "fs/time_record.h"
#include "platform/platform.h"
#include "text/dbcs_table.h"

namespace {

using std::string;
using std::u16string;

u16string wide(const string& ascii) { return u16string(ascii.begin(), ascii.end()); }

// Switches the process-wide lead-byte table to a double-byte page (shaped
// like 932) for one test.
class DoubleBytePage {
 public:
  // Saves the current table, then starts from an empty one, turns on multi-byte mode and marks
  // 0x81 to 0x9F as lead bytes. The table is shared by the whole process, so tests that build this
  // object must not run at the same time as other tests that read the table.
  DoubleBytePage() : saved(dbcsTable) {
    dbcsTable = DbcsTable{};
    dbcsTable.multiByte = true;
    for (int b = 0x81; b <= 0x9F; b++) dbcsTable.leadByte[b] = true;
  }
  // Restoring the saved copy keeps the double-byte setting from leaking into the single-byte tests
  // that follow.
  ~DoubleBytePage() { dbcsTable = saved; }

 private:
  DbcsTable saved;
};

// ---- name parts -----------------------------------------------------------------

TEST(Paths, NamePartNarrowAndWide) {
  // Each case gives the offset where the name part starts. For example, "a\\b\\c.txt" gives 4
  // ("c.txt"). "C:x" skips the drive to reach offset 2. "dir\\" gives 4, which is the terminator,
  // so the name is empty. In "a/b\\c" both '/' and '\' count as separators.
  const struct {
    const char* path;
    size_t at;
  } cases[] = {{"a\\b\\c.txt", 4}, {"a/b", 2}, {"C:x", 2}, {"C:\\x", 3}, {"x", 0}, {"dir\\", 4}, {"", 0},
               {"\\\\srv\\share", 6}, {"a/b\\c", 4}};
  // wide() keeps every offset, so the narrow and wide forms must give the same offset.
  for (const auto& c : cases) {
    EXPECT_EQ(namePart(c.path), c.path + c.at) << c.path;
    u16string w = wide(c.path);
    EXPECT_EQ(namePart(w.c_str()), w.c_str() + c.at) << c.path;
  }
}

TEST(Paths, NarrowFormsStepOverDoubleByteCharacters) {
  DoubleBytePage page;
  // Because 0x81 is a lead byte, the '\' is read as its trail byte and is not a separator, so the
  // whole string is the name part.
  const char trail[] = "\x81\\x";  // '\' as the second byte of a character
  EXPECT_EQ(namePart(trail), trail);
  const char lead[] = "\x81:x";  // no drive: the first character is double-byte
  EXPECT_EQ(namePart(lead), lead);
  const char mixed[] = "a\x81\x40";
  // lastChar returns the start of the double-byte character at offset 1, not its trail byte at
  // offset 2.
  EXPECT_EQ(lastChar(mixed), mixed + 1);
  const char dotInside[] = "a\x81.";  // the '.' belongs to the double-byte character
  EXPECT_EQ(extensionOf(dotInside), nullptr);
  // Only the final '|' is a separate character. The first '|' is the trail of 0x81, so it stays
  // after replacement and only the last one becomes '_'.
  char invalid[] = "\x81|a|";  // '|' as a second byte is part of a character
  EXPECT_FALSE(isValidFileName(invalid));
  replaceInvalidNameChars(invalid, true);
  EXPECT_EQ(string(invalid), "\x81|a_");
}

TEST(Paths, LastCharAndExtension) {
  const char* abc = "abc";
  // lastChar of "abc" points at 'c'. For "" it returns the string itself, since there is no
  // character before the terminator.
  EXPECT_EQ(lastChar(abc), abc + 2);
  const char* empty = "";
  EXPECT_EQ(lastChar(empty), empty);
  const struct {
    const char* name;
    int at;  // -1: none
  } cases[] = {{"a.tar.gz", 5}, {"a.b\\c", -1}, {"x.", 1}, {"noext", -1}, {".hidden", 0}, {"d.x/f.y", 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(extensionOf(c.name), c.at < 0 ? nullptr : c.name + c.at) << c.name;
  }
  // The match ignores case and needs a dot ("inf" alone fails). It must cover the whole extension
  // ("inff" fails), and only the last extension is checked.
  EXPECT_TRUE(hasExtension("setup.INF", "inf"));
  EXPECT_FALSE(hasExtension("a.inf.txt", "inf"));
  EXPECT_FALSE(hasExtension("inf", "inf"));
  EXPECT_FALSE(hasExtension("a.inff", "inf"));
}

TEST(Paths, FolderPartAndRemoveNamePart) {
  char out[16];
  // folderPart keeps everything up to and including the last separator. With capacity 4,
  // "abcdef\\g" is cut to three characters plus the terminator.
  folderPart("a\\b\\c", out, sizeof(out));
  EXPECT_STREQ(out, "a\\b\\");
  folderPart("c", out, sizeof(out));
  EXPECT_STREQ(out, "");
  folderPart("abcdef\\g", out, 4);
  EXPECT_STREQ(out, "abc");
  const struct {
    const char* path;
    const char* removed;
  } cases[] = {{"a\\b\\c", "a\\b"}, {"C:\\x", "C:\\"}, {"C:x", "C:"},     {"\\x", "\\"},
               {"x", ""},           {"C:\\a\\b", "C:\\a"}, {"a\\b", "a"}, {"\\\\srv\\share", "\\\\srv"},
               {"dir\\", "dir"}};
  for (const auto& c : cases) {
    char path[32];
    strcpy(path, c.path);
    removeNamePart(path);
    EXPECT_STREQ(path, c.removed) << c.path;
    u16string w = wide(c.path);
    removeNamePart(&w[0]);
    EXPECT_EQ(u16string(w.c_str()), wide(c.removed)) << c.path;
  }
}

TEST(Paths, DriveAndRoot) {
  // A drive needs a letter followed by ':'. A digit, a lone letter or an empty string does not
  // qualify.
  EXPECT_TRUE(hasDriveLetter("c:x"));
  EXPECT_TRUE(hasDriveLetter("Z:"));
  EXPECT_FALSE(hasDriveLetter("1:"));
  EXPECT_FALSE(hasDriveLetter("C"));
  EXPECT_FALSE(hasDriveLetter(""));
  EXPECT_TRUE(hasDriveLetter(u"d:\\"));
  EXPECT_FALSE(hasDriveLetter(u"\\\\"));
  const struct {
    const char* path;
    const char* root;
  } cases[] = {{"C:\\Windows\\x", "C:\\"}, {"d:", "d:\\"}, {"\\\\server\\share\\dir\\f", "\\\\server\\share\\"},
               {"\\\\server\\share", "\\\\server\\share"}, {"\\\\server", "\\\\server"}, {"\\x", ""}, {"rel", ""}};
  for (const auto& c : cases) {
    char out[kNameCapacity];
    pathRoot(c.path, out);
    EXPECT_STREQ(out, c.root) << c.path;
  }
}

TEST(Paths, SlashesToBackslashes) {
  char text[] = "a/b\\c/";
  // With no destination the conversion happens in place, and the source pointer is returned.
  EXPECT_EQ(slashesToBackslashes(text, nullptr, 0), text);
  EXPECT_STREQ(text, "a\\b\\c\\");
  char source[] = "x/y";
  char dest[8];
  EXPECT_EQ(slashesToBackslashes(source, dest, sizeof(dest)), dest);
  EXPECT_STREQ(dest, "x\\y");
  EXPECT_STREQ(source, "x/y");
  strcpy(dest, "zz");
  // The 3-character source needs 4 bytes with its terminator, so capacity 3 leaves dest empty and
  // overwrites "zz".
  EXPECT_STREQ(slashesToBackslashes(source, dest, 3), "");  // the source is not shorter than 3
  u16string w = u"a/b";
  slashesToBackslashes(&w[0], nullptr, 0);
  EXPECT_EQ(w, u"a\\b");
}

TEST(Paths, FullPathNameKeepsThePathWhenThePlatformFails) {
  char out[kNameCapacity];
  // "." and ".." are resolved in the text: "\\x\\.\\y\\..\\z" becomes "\\x\\z". An empty input
  // writes an empty result, replacing the earlier "junk".
  fullPathName("\\x\\.\\y\\..\\z", out);
  EXPECT_STREQ(out, "\\x\\z");
  strcpy(out, "junk");
  fullPathName("", out);
  EXPECT_STREQ(out, "");
}

// ---- name safety --------------------------------------------------------------------

struct SanitizeCase {
  // The archived name as stored, and the part that may be joined below the destination.
  const char* name;
  const char* safe;
};

// These cases show the rules. Drives (even repeated, "C:C:\\x"), leading separators and ".." that
// would climb out are all dropped. "..name" and ".x" are kept because they are not "..". A
// trailing "a\\.." stays, while "a\\..\\" becomes "".
const SanitizeCase kSanitizeCases[] = {
    {"C:\\Windows\\x", "Windows\\x"},
    {"\\\\server\\share\\dir\\f", "dir\\f"},
    {"a/../../b", "b"},
    {"..\\..\\x", "x"},
    {"..", ""},
    {".", "."},
    {"a\\..\\", ""},
    {"dir\\..name", "dir\\..name"},
    {"..\\x", "x"},
    {"C:x", "x"},
    {"\\x", "x"},
    {".\\x", "x"},
    {"...\\\\x", "x"},
    {".x", ".x"},
    {"/etc/passwd", "etc/passwd"},
    {"\\\\\\\\", ""},
    {"./", ""},
    {"//", ""},
    {"/..", ""},
    {"\\..\\", ""},
    {"..\\..", ""},
    {"C:C:\\x", "x"},
    {"..\\C:\\x", "x"},
    {"C:..\\..\\x", "x"},
    {"a\\b\\..\\..\\..\\c", "c"},
    {"a\\..\\..", ""},
    {"a\\.\\..\\x", "x"},
    {"a/..\\b", "b"},
    {"\\\\server", "server"},
    {"\\\\server\\share", "server\\share"},
    {"//server/share/x", "server/share/x"},
    {"a\\..", "a\\.."},
    {"plain\\name.txt", "plain\\name.txt"},
};

// Runs one test per entry of kSanitizeCases.
class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, NarrowAndWideGiveTheSafePart) {
  const SanitizeCase& c = GetParam();
  char out[kNameCapacity];
  // The returned start and the copy in out must both equal the safe part.
  const char* start = sanitizeArchivedPath(c.name, out);
  EXPECT_STREQ(start, c.safe);
  EXPECT_STREQ(out, c.safe);
  u16string w = wide(c.name);
  WideChar wideOut[kNameCapacity];
  EXPECT_EQ(u16string(sanitizeArchivedPath(w.c_str(), wideOut)), wide(c.safe));
  EXPECT_EQ(u16string(wideOut), wide(c.safe));
  // In place.
  char inPlace[kNameCapacity];
  strcpy(inPlace, c.name);
  // Passing the same buffer as input and output must give the same result as a separate buffer.
  sanitizeArchivedPath(inPlace, inPlace);
  EXPECT_STREQ(inPlace, c.safe);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sanitize, ::testing::ValuesIn(kSanitizeCases));

// Resolves a relative path the way a file system would below a destination:
// false when it names a drive or network root, starts at a root, or climbs
// above the destination at any point.
bool staysInside(const string& path) {
  // A ':' in second place means a drive prefix, which is never inside.
  if (path.size() >= 2 && path[1] == ':') return false;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return false;
  // depth counts the folders below the destination. Empty and "." components leave it unchanged.
  int depth = 0;
  size_t at = 0;
  // The `<=` lets the text after the last separator count as a final component. Setting at past
  // the size then ends the loop. For example, "a\\..\\.." goes to depth 1, then 0, then -1, so the
  // result is false.
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == string::npos) end = path.size();
    string component = path.substr(at, end - at);
    if (component == "..") {
      if (--depth < 0) return false;
    } else if (!component.empty() && component != ".") {
      depth++;
    }
    at = end + 1;
  }
  return true;
}

TEST(SanitizeHostile, RandomNamesNeverLeaveTheDestination) {
  // A fixed seed makes any failing name repeat from run to run. '.' appears twice in the alphabet
  // so ".." turns up often.
  std::mt19937 random(12345);
  const char alphabet[] = {'a', '.', '.', '\\', '/', ':', 'C'};
  for (int round = 0; round < 200000; round++) {
    string name;
    // Each name has 0 to 11 characters.
    int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; i++) name += alphabet[random() % sizeof(alphabet)];
    // With a null output only the returned start is used.
    string safe = sanitizeArchivedPath(name.c_str(), nullptr);
    ASSERT_TRUE(staysInside(safe)) << "'" << name << "' gave '" << safe << "'";
    u16string w = wide(name);
    // The wide form must give exactly the narrow result for each random name.
    ASSERT_EQ(u16string(sanitizeArchivedPath(w.c_str(), nullptr)), wide(safe)) << name;
  }
}

TEST(SanitizeHostile, CopyIsCutToTheNameCapacity) {
  string longName(3000, 'x');
  char out[kNameCapacity];
  sanitizeArchivedPath(longName.c_str(), out);
  // A 3000-character name is cut to kNameCapacity - 1 characters, leaving room for the terminator.
  EXPECT_EQ(strlen(out), static_cast<size_t>(kNameCapacity - 1));
}

TEST(NameValidity, IsValidFileName) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {{"C:x", true},      {"a", true},        {"", false},       {"a:b:c", false}, {"a \\b", false},
               {"a /b", false},    {"a|b", false},     {"a?b", false},    {"a*b", false},   {"a<b", false},
               {"a>b", false},     {"a\"b", false},    {"a\tb", false},   {"ab:", false},   {"a:", true},
               {"a b\\c", true},   {"dir\\f.txt", true}, {"\x7F" "a", true}, {"\xC0\xC1", true}};
  for (const auto& c : cases) EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name;
}

TEST(NameValidity, ReplaceInvalidNameChars) {
  const struct {
    const char* name;
    bool full;
    const char* replaced;
  } cases[] = {{"a<b>:c", true, "a_b__c"},          {"a<b>?*:c", false, "a<b>___c"}, {"C:\\x", true, "C:\\x"},
               {"a \\b", false, "a_\\b"},           {"a\x01|\"", true, "a___"},       {"a\x01|", false, "a\x01|"},
               {"ok name.txt", true, "ok name.txt"}};
  for (const auto& c : cases) {
    char name[32];
    strcpy(name, c.name);
    replaceInvalidNameChars(name, c.full);
    EXPECT_STREQ(name, c.replaced) << c.name;
  }
}

TEST(NameValidity, ParseVersionSuffix) {
  char name[32] = "file.txt;12";
  // The number after the last ';' is returned. The suffix is cut only when the third argument is
  // true.
  EXPECT_EQ(parseVersionSuffix(name, nullptr, false), 12u);
  EXPECT_STREQ(name, "file.txt;12");
  EXPECT_EQ(parseVersionSuffix(name, nullptr, true), 12u);
  EXPECT_STREQ(name, "file.txt");
  // The narrow number is 0: the wide name's counts; both are cut.
  char zero[32] = "a;b;0";
  u16string w = u"a;b;7";
  EXPECT_EQ(parseVersionSuffix(zero, &w[0], true), 7u);
  EXPECT_STREQ(zero, "a;b");
  EXPECT_EQ(u16string(w.c_str()), u"a;b");
  char none[32] = "abc";
  EXPECT_EQ(parseVersionSuffix(none, nullptr, true), 0u);
  EXPECT_STREQ(none, "abc");
  char sign[32] = "a;-3";
  // A sign after ';' is not read as a number, so the result is 0.
  EXPECT_EQ(parseVersionSuffix(sign, nullptr, false), 0u);
}

// ---- file system ----------------------------------------------------------------------

class FileSystemHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's with a unique name and creates the folder.
    char pattern[] = "/tmp/jox-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    ASSERT_NE(getcwd(savedFolder, sizeof(savedFolder)), nullptr);
    // Working inside the temporary folder makes every relative name in the tests land there.
    ASSERT_EQ(chdir(root.c_str()), 0);
  }
  void TearDown() override {
    // The old working folder is restored before the temporary tree is removed.
    ASSERT_EQ(chdir(savedFolder), 0);
    std::filesystem::remove_all(root);
  }
  static void writeFile(const char* name) {
    // Names with '\' work here (stat later finds "dir/plain.txt"). The 5 bytes written are what
    // the size checks expect.
    plat::FileHandle f = plat::openFile(name, nullptr, plat::AccessWrite, 0, plat::CreateAlways, 0);
    ASSERT_NE(f, plat::kNoFile);
    uint32_t done;
    plat::writeFile(f, "12345", 5, &done);
    plat::closeFile(f);
  }
  static bool isFolder(const char* utf8) {
    struct stat info;
    return stat(utf8, &info) == 0 && S_ISDIR(info.st_mode);
  }
  string root;
  char savedFolder[4096];
};

TEST_F(FileSystemHelpers, AttributesExistAndDelete) {
  writeFile("f");
  EXPECT_TRUE(fileExists("f", nullptr));
  // When a wide name is given, the narrow one is not looked up.
  EXPECT_TRUE(fileExists("ignored", u"f"));  // the wide name wins
  EXPECT_FALSE(fileExists("missing", nullptr));
  EXPECT_EQ(getAttributes("missing", nullptr), plat::kInvalidAttributes);
  EXPECT_FALSE(isFolderAttribute(plat::kInvalidAttributes));
  EXPECT_TRUE(isFolderAttribute(0x10));
  EXPECT_FALSE(isFolderAttribute(0x20));
  EXPECT_TRUE(setAttributes("f", nullptr, plat::AttributeReadOnly));
  EXPECT_EQ(getAttributes("f", nullptr) & plat::AttributeReadOnly, plat::AttributeReadOnly);
  // The read-only attribute blocks deletion until clearAttributes removes it.
  EXPECT_FALSE(deleteFileByName("f", nullptr));
  EXPECT_TRUE(clearAttributes("f", u""));
  EXPECT_TRUE(deleteFileByName("f", nullptr));
  EXPECT_FALSE(fileExists("f", nullptr));
}

TEST_F(FileSystemHelpers, CreateDirectoryEntryResults) {
  EXPECT_EQ(createDirectoryEntry("d", nullptr, 0), FolderCreated);
  EXPECT_TRUE(isFolder("d"));
  // Creating an existing folder gives FolderFailed. A missing parent gives its own result.
  EXPECT_EQ(createDirectoryEntry("d", nullptr, 0), FolderFailed);
  EXPECT_EQ(createDirectoryEntry("x\\y", nullptr, 0), FolderParentMissing);
  // The wide name is used, and "?" is never created.
  EXPECT_EQ(createDirectoryEntry("?", u"Папка", 0), FolderCreated);
  EXPECT_TRUE(isFolder("Папка"));
}

TEST_F(FileSystemHelpers, CreatePathDirectoriesCreatesEachFolderOnce) {
  // With true the last component is a file name and is not created.
  EXPECT_TRUE(createPathDirectories("a\\b\\c.txt", nullptr, true));
  EXPECT_TRUE(isFolder("a/b"));
  EXPECT_FALSE(fileExists("a\\b\\c.txt", nullptr));
  // "a" exists now: the result is false, and the rest is still created.
  EXPECT_FALSE(createPathDirectories("a\\e\\f.txt", nullptr, true));
  EXPECT_EQ(plat::lastError(), plat::kErrorAlreadyExists);
  EXPECT_TRUE(isFolder("a/e"));
  // With false the last component is created as a folder. A trailing '\' ("p\\q\\") just adds an
  // empty component.
  EXPECT_TRUE(createPathDirectories("x\\y", nullptr, false));
  EXPECT_TRUE(isFolder("x/y"));
  EXPECT_TRUE(createPathDirectories("p\\q\\", nullptr, false));
  EXPECT_TRUE(isFolder("p/q"));
  // Only '\' ends a component: "s/t" is tried as one folder, whose parent is missing.
  EXPECT_FALSE(createPathDirectories("s/t", nullptr, false));
  EXPECT_EQ(plat::lastError(), plat::kErrorPathNotFound);
  EXPECT_FALSE(isFolder("s"));
}

TEST_F(FileSystemHelpers, CreatePathDirectoriesFollowsTheWidePath) {
  EXPECT_TRUE(createPathDirectories("??\\??", u"Дир\\Файл", false));
  EXPECT_TRUE(isFolder("Дир/Файл"));
  // The narrow path ends first: the wide prefixes name the folders.
  EXPECT_TRUE(createPathDirectories("ab", u"abc\\d\\e", true));
  EXPECT_TRUE(isFolder("abc/d"));
  EXPECT_FALSE(fileExists("abc\\d\\e", nullptr));
}

TEST_F(FileSystemHelpers, SetTimesByNameRestoresReadOnly) {
  writeFile("ro");
  ASSERT_TRUE(setAttributes("ro", nullptr, plat::AttributeReadOnly));
  ASSERT_TRUE(createPathDirectories("dir", nullptr, false));
  // The fraction is counted in file-time ticks, so 1234567 keeps the full sub-second part.
  TimeRecord modification = {2001, 9, 9, 1, 46, 40, 1234567, 0, 0};
  TimeRecord invalid = {2001, 0, 9, 1, 46, 40, 0, 0, 0};  // month 0: not applied
  TimeRecord unset = {};
  for (const char* name : {"ro", "dir"}) {
    struct stat before;
    ASSERT_EQ(stat(name, &before), 0);
    // Only the valid record is applied. The unset and invalid ones are skipped, so the access time
    // stays the same.
    setTimesByName(name, &modification, &unset, &invalid);
    uint64_t expected;
    ASSERT_TRUE(timeToFileTime(&modification, &expected));
    struct stat info;
    ASSERT_EQ(stat(name, &info), 0);
    // The stat seconds and nanoseconds are turned into 100-nanosecond ticks plus the fixed offset
    // that timeToFileTime uses.
    EXPECT_EQ(static_cast<uint64_t>(info.st_mtim.tv_sec) * 10000000ULL + info.st_mtim.tv_nsec / 100 +
                  116444736000000000ULL,
              expected)
        << name;
    EXPECT_EQ(info.st_atim.tv_sec, before.st_atim.tv_sec) << name;
  }
  // Setting the times must leave the read-only attribute as it was.
  EXPECT_EQ(getAttributes("ro", nullptr) & plat::AttributeReadOnly, plat::AttributeReadOnly);
  setTimesByName("missing", &modification, nullptr, nullptr);  // nothing happens
}

TEST_F(FileSystemHelpers, FindFileFillsTheRecord) {
  ASSERT_TRUE(createPathDirectories("dir\\", nullptr, false));
  writeFile("dir\\plain.txt");
  writeFile("dir\\\xCF\xF0\xE8.txt");  // "При.txt" in 1251
  FindRecord record;
  ASSERT_TRUE(findFile("dir\\plain.txt", nullptr, &record));
  EXPECT_STREQ(record.name, "dir\\plain.txt");
  // An empty wide name means the narrow name is enough for this entry.
  EXPECT_EQ(record.wideName[0], 0);  // plain ASCII: the narrow name serves
  EXPECT_EQ(record.size, 5);
  EXPECT_FALSE(record.isFolder);
  EXPECT_FALSE(record.error);
  EXPECT_STREQ(record.shortName, "");
  // dosTime is packed from modificationTime, so the two always agree.
  EXPECT_EQ(record.dosTime, timeToDosTime(&record.modificationTime));
  struct stat info;
  ASSERT_EQ(stat("dir/plain.txt", &info), 0);
  EXPECT_EQ(record.writeFileTime, static_cast<uint64_t>(info.st_mtim.tv_sec) * 10000000ULL +
                                      info.st_mtim.tv_nsec / 100 + 116444736000000000ULL);
  ASSERT_TRUE(findFile("dir\\\xCF\xF0\xE8.txt", nullptr, &record));
  EXPECT_EQ(u16string(record.wideName), u"dir\\При.txt");
  EXPECT_STREQ(record.name, "dir\\\xCF\xF0\xE8.txt");
  ASSERT_TRUE(findFile("dir", nullptr, &record));
  EXPECT_TRUE(record.isFolder);
  // A wildcard is not expanded by findFile. It counts as not found.
  EXPECT_FALSE(findFile("dir\\*.txt", nullptr, &record));
  EXPECT_FALSE(findFile("dir\\missing", nullptr, &record));
  // A missing file, or a missing folder on the way, gives false without setting error.
  EXPECT_FALSE(record.error);
  EXPECT_FALSE(findFile("nodir\\missing", nullptr, &record));
  EXPECT_FALSE(record.error);
}

TEST_F(FileSystemHelpers, DirectoryScanPassesOverDotEntries) {
  ASSERT_TRUE(createPathDirectories("d\\sub\\", nullptr, false));
  writeFile("d\\a.txt");
  writeFile("d\\b.doc");
  DirectoryScan scan;
  beginScan(&scan);
  FindRecord record;
  // Before any mask is set, the scan gives no entries.
  EXPECT_FALSE(nextScanEntry(&scan, &record));  // no mask yet
  setScanMask(&scan, "d\\*");
  std::set<string> names, folders;
  while (nextScanEntry(&scan, &record)) {
    names.insert(record.name);
    if (record.isFolder) folders.insert(record.name);
  }
  // The "." and ".." entries are skipped. Names come back with the mask's folder in front.
  EXPECT_EQ(names, (std::set<string>{"d\\a.txt", "d\\b.doc", "d\\sub"}));
  EXPECT_EQ(folders, (std::set<string>{"d\\sub"}));
  // A second mask on the same scan is the one searched.
  setScanMask(&scan, "d\\*.doc");
  names.clear();
  while (nextScanEntry(&scan, &record)) names.insert(record.name);
  EXPECT_EQ(names, (std::set<string>{"d\\b.doc"}));
  endScan(&scan);
  // Calling endScan a second time has no effect here.
  endScan(&scan);
  setScanMask(&scan, "nothing\\*");
  EXPECT_FALSE(nextScanEntry(&scan, &record));
  // A mask in a missing folder ends the scan without an error.
  EXPECT_FALSE(record.error);
  endScan(&scan);
}

// ---- times --------------------------------------------------------------------------

TEST(TimeRecords, LeapYears) {
  const struct {
    int32_t year;
    bool leap;
  } cases[] = {{2000, true}, {1900, false}, {2004, true}, {2001, false}, {2100, false}, {2400, true}, {1600, true}};
  for (const auto& c : cases) EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
}

TEST(TimeRecords, DosTimeBothWays) {
  TimeRecord t = {2007, 6, 15, 13, 45, 59, 777, 0, 0};
  uint32_t dos = timeToDosTime(&t);
  // Year minus 1980 (27) goes in bits 25 and up, then month, day, hour and minute. Seconds are
  // halved, so 59 becomes 29.
  EXPECT_EQ(dos, (27u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 29u);
  TimeRecord back;
  timeFromDosTime(&back, dos);
  EXPECT_EQ(back.year, 2007);
  EXPECT_EQ(back.month, 6);
  EXPECT_EQ(back.day, 15);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 45);
  // 29 * 2 gives 58. The fraction is not stored.
  EXPECT_EQ(back.second, 58);  // two-second steps
  EXPECT_EQ(back.fraction, 0);
  // All bits set is decoded without checks: month 15 and second 31 * 2 = 62.
  timeFromDosTime(&back, 0xFFFFFFFFu);
  EXPECT_EQ(back.year, 1980 + 127);
  EXPECT_EQ(back.month, 15);
  EXPECT_EQ(back.second, 62);
}

class ZoneTime : public ::testing::Test {
 protected:
  // Saves TZ, or notes that it was unset, so TearDown can put it back.
  void SetUp() override {
    const char* old = getenv("TZ");
    if (old) saved = old;
    hadZone = old != nullptr;
  }
  void TearDown() override {
    if (hadZone) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library read TZ again, so later tests see the restored zone.
    tzset();
  }
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  string saved;
  bool hadZone = false;
};

TEST_F(ZoneTime, FileTimeBrokenDownInLocalTimeAndBack) {
  // 2008-03-01 23:59:58.1234567 UTC, a Saturday.
  const uint64_t fileTime = 116444736000000000ULL + 1204415998ULL * 10000000ULL + 1234567;
  useZone("UTC0");
  TimeRecord t;
  timeFromFileTime(&t, fileTime);
  EXPECT_EQ(t.year, 2008);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.fraction, 1234567);
  // weekday 6 is Saturday. dayOfYear 60 (31 + 29) for 1 March in a leap year shows that day
  // numbers start at 0.
  EXPECT_EQ(t.weekday, 6);
  EXPECT_EQ(t.dayOfYear, 31 + 29);
  uint64_t back;
  ASSERT_TRUE(timeToFileTime(&t, &back));
  EXPECT_EQ(back, fileTime);
  // In this POSIX TZ form "MSK-3" is three hours ahead of UTC. So 23:59:58 becomes 02:59:58 on
  // Sunday 2 March (weekday 0, dayOfYear 61). Converting back still gives the same UTC file time.
  useZone("MSK-3");
  timeFromFileTime(&t, fileTime);
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 2);
  EXPECT_EQ(t.weekday, 0);
  EXPECT_EQ(t.dayOfYear, 31 + 29 + 1);
  ASSERT_TRUE(timeToFileTime(&t, &back));
  EXPECT_EQ(back, fileTime);
}

TEST(TimeRecords, InvalidDatesDoNotConvert) {
  // Each record breaks one rule: month 0 or 13, 29 February in 2001, day 0 or 32, hour 24, minute
  // or second 60, a negative fraction, year or month 65537, or year 1500.
  const TimeRecord invalid[] = {
      {2001, 0, 1, 0, 0, 0, 0, 0, 0},   {2001, 13, 1, 0, 0, 0, 0, 0, 0},  {2001, 2, 29, 0, 0, 0, 0, 0, 0},
      {2001, 1, 0, 0, 0, 0, 0, 0, 0},   {2001, 1, 32, 0, 0, 0, 0, 0, 0},  {2001, 1, 1, 24, 0, 0, 0, 0, 0},
      {2001, 1, 1, 0, 60, 0, 0, 0, 0},  {2001, 1, 1, 0, 0, 60, 0, 0, 0},  {2001, 1, 1, 0, 0, 0, -1, 0, 0},
      {65537, 1, 1, 0, 0, 0, 0, 0, 0},  {2001, 65537, 1, 0, 0, 0, 0, 0, 0}, {1500, 1, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& t : invalid) {
    uint64_t out;
    EXPECT_FALSE(timeToFileTime(&t, &out)) << t.year << "-" << t.month << "-" << t.day;
  }
  TimeRecord unset;
  // After clearTime the record reads as unset, just as a null pointer does.
  clearTime(&unset);
  EXPECT_FALSE(isTimeSet(&unset));
  EXPECT_FALSE(isTimeSet(nullptr));
}

}  // namespace
