// The comment script: line reading, fields, text blocks, the command table
// with its passes, the Path destination and the TempMode question. Window
// effects and post-extraction actions are recorded by fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "frontend/script.h"
#include "text/memory.h"

namespace {

// ---- fakes --------------------------------------------------------------------

struct Recorder {
  std::vector<std::string> events;
  // Returned by fakeRegistry; its 16 characters are the figure the too-long Path test adds up.
  std::string programFiles = "C:\\Program Files";
  // When false, fakeRegistry fails without writing, and a relative Path value comes back unchanged
  // ("App" stays "App").
  bool hasProgramFiles = true;
  // Returned by fakeAsk; the decline test sets it false to reach the cancel path.
  bool answerYes = true;
  // Written only when runState.savePathEnabled is on and this string is non-empty; otherwise the
  // buffer is left as it was.
  std::string savedDestination;  // what loadSavedDestination finds
} rec;

// Each fake ignores its first argument and tags its text with a prefix, so one event list can hold
// calls of every kind.
void fakeCaption(void*, const char* text) { rec.events.push_back(std::string("caption:") + text); }
void fakeAdd(void*, const char* text) { rec.events.push_back(std::string("add:") + text); }
void fakeSet(void*, const char* text) { rec.events.push_back(std::string("set:") + text); }
// Question and caption are joined with "|", which is why the TempMode cases expect
// "question|caption".
bool fakeAsk(void*, const char* question, const char* caption) {
  rec.events.push_back(std::string("ask:") + question + "|" + caption);
  return rec.answerYes;
}
// The decline test expects "end:1" after the question is answered no.
void fakeEnd(void*, int result) { rec.events.push_back("end:" + std::to_string(result)); }
// snprintf is bounded by the caller's capacity; on failure the folder buffer is not touched.
bool fakeRegistry(char* folder, int capacity) {
  if (!rec.hasProgramFiles) return false;
  snprintf(folder, capacity, "%s", rec.programFiles.c_str());
  return true;
}

// Positional aggregate initialisation, so the order must follow ScriptHost's member order; SetUp
// installs it before each test and TearDown removes it.
const ScriptHost kFakeHost = {fakeCaption, fakeAdd, fakeSet, fakeAsk, fakeEnd, fakeRegistry};

}  // namespace

// The module implements these with the shell and the registry; here they only
// record that the script asked for them.
void runSetupProgram(const char* command, bool isPresetup) {
  // The pass table expects "presetup:" in the PreSetup pass and "setup:" in the Finish pass, so
  // both kinds go to one list.
  rec.events.push_back(std::string(isPresetup ? "presetup:" : "setup:") + command);
}
// These four record nothing, so a pass that reaches them adds no event.
void waitForProcess(void*) {}
// Every TempMode question case expects this event first, ahead of any "ask:".
void chooseTempFolder(void*) { rec.events.push_back("tempfolder"); }
void removeTempFolder() {}
void saveDestination(const char*) {}
// Copies the saved path only when the SavePath flag is on; a script therefore needs a pass that
// enables SavePath before this gives anything.
void loadSavedDestination(char* path) {
  if (runState.savePathEnabled && !rec.savedDestination.empty()) {
    snprintf(path, kNameCapacity, "%s", rec.savedDestination.c_str());
  }
}
// Records the mask exactly as the script gave it, such as "delete:*.tmp" from "Delete=*.tmp".
void deleteMatching(const char* mask) { rec.events.push_back(std::string("delete:") + mask); }
// All kScriptFieldCount fields are joined, each behind a "|"; for "D,app.exe,,Application,App"
// that gives "shortcut|D|app.exe||Application|App|", where the last "|" is the empty sixth field.
void createShortcutFromFields(const char* const* fields) {
  std::string e = "shortcut";
  for (int i = 0; i < kScriptFieldCount; i++) e += std::string("|") + fields[i];
  rec.events.push_back(e);
}

namespace {

// runState and rec are globals, so each test starts from fresh copies of both and a newly
// installed fake host.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    // A new Recorder also brings back the defaults, for example answerYes true and the program
    // folder present.
    rec = Recorder();
    setScriptHost(&kFakeHost);
  }
  void TearDown() override {
    // The Text and License commands allocate these blocks; they are freed before resetRunState,
    // while runState still holds the pointers.
    freeBlock(runState.introText);
    freeBlock(runState.licenseText);
    resetRunState();
    setScriptHost(nullptr);
  }
  // Every command test calls runScriptPass through this helper with nullptr as the first argument.
  void run(const char* script, ScriptPass pass) { runScriptPass(nullptr, script, pass); }
};

// ---- readScriptLine ---------------------------------------------------------------

struct LineCase {
  const char* text;
  // When false, no value buffer is passed and "=" stays part of the line.
  bool withValue;
  const char* line;
  const char* value;
  // True once an "=" was seen, even when the value is empty, as with "=\n".
  bool hasValue;
  const char* rest;  // null: no next line position expected to hold text
};

class ScriptLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScriptLineTest, SplitsNameAndValue) {
  const LineCase& c = GetParam();
  char line[kScriptLineCapacity], value[kScriptLineCapacity];
  // Both outputs start at the wrong answer, so the checks pass only when readScriptLine writes
  // them.
  bool truncated = true, hasValue = !c.hasValue;
  const char* next = readScriptLine(c.text, line, c.withValue ? value : nullptr, kScriptLineCapacity,
                                    &truncated, &hasValue);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(line, c.line);
  if (c.withValue) EXPECT_STREQ(value, c.value);
  EXPECT_EQ(hasValue, c.hasValue);
  EXPECT_FALSE(truncated);
  // next must point just past the line ending, at the first character of the next line.
  EXPECT_STREQ(next, c.rest);
}

// A line ends at "\n" or "\r\n"; after a lone CR one more character is skipped, so "a\rbc"
// continues at "c".
const LineCase kLineCases[] = {
    {"Path=C:\\x\r\nSilent", true, "Path", "C:\\x", true, "Silent"},
    {"Path=C:\\x\nSilent", true, "Path", "C:\\x", true, "Silent"},
    {"Silent\r\n", true, "Silent", "", false, ""},
    // Later "=" characters belong to the value.
    {"Setup=a=b=c", true, "Setup", "a=b=c", true, ""},
    // Without a value buffer "=" is an ordinary character.
    {"Setup=a=b", false, "Setup=a=b", "", false, ""},
    // Blanks are not trimmed: "Silent =1" has the name "Silent ".
    {"Silent =1", true, "Silent ", "1", true, ""},
    {"  Title=x", true, "  Title", "x", true, ""},
    // An empty line and a bare "=".
    {"\r\nnext", true, "", "", false, "next"},
    {"=\n", true, "", "", true, ""},
    // After a CR the next character is passed over unseen.
    {"a\rbc", true, "a", "", false, "c"},
    // A CR at the very end does not step over the terminator.
    {"a\r", true, "a", "", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, ScriptLineTest, ::testing::ValuesIn(kLineCases));

// Null text yields nullptr and still clears both flags; empty text yields nullptr too and accepts
// null flag pointers.
TEST(ScriptLines, NullAndEmptyTextGiveNoLine) {
  char line[16];
  bool truncated = true, hasValue = true;
  EXPECT_EQ(readScriptLine(nullptr, line, nullptr, sizeof(line), &truncated, &hasValue), nullptr);
  EXPECT_FALSE(truncated);
  EXPECT_FALSE(hasValue);
  EXPECT_EQ(readScriptLine("", line, nullptr, sizeof(line), nullptr, nullptr), nullptr);
}

// 5000 characters: the first call keeps 4095 and reports the cut, and the second call takes the
// remaining 5000 - 4095 = 905 up to "\n", leaving "B".
TEST(ScriptLines, LongLineIsCutAndContinues) {
  std::string text = std::string(5000, 'a') + "\nB";
  std::vector<char> line(kScriptLineCapacity);
  bool truncated = false;
  const char* next = readScriptLine(text.c_str(), line.data(), nullptr, kScriptLineCapacity, &truncated, nullptr);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(std::string(line.data()), std::string(4095, 'a'));
  next = readScriptLine(next, line.data(), nullptr, kScriptLineCapacity, &truncated, nullptr);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(std::string(line.data()), std::string(905, 'a'));
  EXPECT_STREQ(next, "B");
}

// The "=" counts as one of the 4095 characters, so the name keeps 4094, the value is empty with
// hasValue set, and "vw" is left for the next call.
TEST(ScriptLines, TheFirstEqualsSignCountsTowardsTheLimit) {
  // 4094 name characters, "=" and one more: the "=" is the 4095th character.
  std::string text = std::string(4094, 'n') + "=vw";
  std::vector<char> line(kScriptLineCapacity), value(kScriptLineCapacity);
  bool truncated = false, hasValue = false;
  const char* next =
      readScriptLine(text.c_str(), line.data(), value.data(), kScriptLineCapacity, &truncated, &hasValue);
  EXPECT_TRUE(truncated);
  EXPECT_TRUE(hasValue);
  EXPECT_EQ(std::string(line.data()).size(), 4094u);
  EXPECT_STREQ(value.data(), "");
  EXPECT_STREQ(next, "vw");
}

// %NAME% in a value is replaced by that environment variable.
TEST(ScriptLines, ValueExpandsEnvironmentVariables) {
  setenv("JOX_SCRIPT_TEST", "expanded", 1);
  char line[kScriptLineCapacity], value[kScriptLineCapacity];
  readScriptLine("Setup=%JOX_SCRIPT_TEST%\\setup.exe", line, value, kScriptLineCapacity, nullptr, nullptr);
  EXPECT_STREQ(value, "expanded\\setup.exe");
}

// Two 3000-character expansions make 6000, cut to the same 4095 as a plain line.
TEST(ScriptLines, ExpansionLongerThanTheBufferIsCut) {
  setenv("JOX_SCRIPT_LONG", std::string(3000, 'x').c_str(), 1);
  char line[kScriptLineCapacity], value[kScriptLineCapacity];
  readScriptLine("Text=%JOX_SCRIPT_LONG%%JOX_SCRIPT_LONG%", line, value, kScriptLineCapacity, nullptr, nullptr);
  EXPECT_EQ(std::string(value), std::string(4095, 'x'));
}

// ---- splitField ------------------------------------------------------------------------

struct FieldCase {
  const char* value;
  // Expected text of each field in order; fields past the end of the value are empty.
  std::vector<std::string> fields;  // all six
};

class ScriptFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ScriptFieldTest, SplitsSixFields) {
  const FieldCase& c = GetParam();
  char field[kScriptLineCapacity];
  const char* p = c.value;
  // Each call takes the pointer the previous one returned; once that is nullptr, later calls give
  // empty fields.
  for (int i = 0; i < kScriptFieldCount; i++) {
    p = splitField(p, field);
    EXPECT_EQ(std::string(field), c.fields[i]) << "field " << i << " of " << c.value;
  }
}

// Leading blanks of the first field and blanks before a comma stay; those after a comma go.
const FieldCase kFieldCases[] = {
    {"a,b,c", {"a", "b", "c", "", "", ""}},
    // Spaces and tabs after a comma are skipped; before it and at the start kept.
    {"  a ,\t b", {"  a ", "b", "", "", "", ""}},
    // A quoted stretch keeps commas and spaces; the quotes go.
    {"\"x, y\",z", {"x, y", "z", "", "", "", ""}},
    // Two quotes in a row are one literal quote.
    {"\"\"C:\\a b\\app.exe\"\" -x,n", {"\"C:\\a b\\app.exe\" -x", "n", "", "", "", ""}},
    {"\"a\"\"b\",c", {"a\"b", "c", "", "", "", ""}},
    // An empty quoted field.
    {"\"\",b", {"", "b", "", "", "", ""}},
    {"a,\"\"", {"a", "", "", "", "", ""}},
    // A quote without a later partner is an ordinary character.
    {"a\"b,c", {"a\"b", "c", "", "", "", ""}},
    // Empty fields between commas.
    {"D,app.exe,,Application,App", {"D", "app.exe", "", "Application", "App", ""}},
    // More than six fields: the rest stays with nobody.
    {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
    {"", {"", "", "", "", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Fields, ScriptFieldTest, ::testing::ValuesIn(kFieldCases));

// For "a" the first call returns a pointer to the terminator, the next returns nullptr, and a
// nullptr input yields nullptr and an empty field.
TEST(ScriptFields, ReturnsTheTerminatorThenNull) {
  char field[kScriptLineCapacity];
  const char* text = "a";
  const char* p = splitField(text, field);
  EXPECT_EQ(p, text + 1);
  EXPECT_EQ(splitField(p, field), nullptr);
  EXPECT_EQ(splitField(nullptr, field), nullptr);
  EXPECT_STREQ(field, "");
}

// ---- readTextBlock -------------------------------------------------------------------------

struct BlockCase {
  const char* text;
  const char* block;
};

class ScriptBlockTest : public ::testing::TestWithParam<BlockCase> {};

// The block is allocated by readTextBlock and must be released with freeBlock.
TEST_P(ScriptBlockTest, CollectsLines) {
  char* block = readTextBlock(GetParam().text);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, GetParam().block);
  freeBlock(block);
}

// Trailing blanks are cut from each line and every line ends with CR LF, whatever ending it had in
// the script.
const BlockCase kBlockCases[] = {
    {"{\r\nline one  \r\nline two\r\n}\r\nSilent", "line one\r\nline two\r\n"},
    // Several "{" lines before the text are skipped; later ones are text.
    {"{\n{{\nx\n{y\n}", "x\r\n{y\r\n"},
    // No closing line: the rest of the script.
    {"{\na\nb", "a\r\nb\r\n"},
    // "=" and "%" are taken literally.
    {"{\nTitle=%PATH%\n}", "Title=%PATH%\r\n"},
    {"}\nnever", ""},
    {"", ""},
};

INSTANTIATE_TEST_SUITE_P(Blocks, ScriptBlockTest, ::testing::ValuesIn(kBlockCases));

// 16 lines take 16 × 4002 = 64032 bytes; a 17th would make 68034, over 65533, so the block ends
// after the line of 'a' + 15 = 'p'.
TEST(ScriptBlocks, StopsAtTheLastLineThatFits) {
  // 20 lines of 4000 characters (4002 with CR LF): 16 fit in 65533 bytes.
  std::string script = "{\n";
  for (int i = 0; i < 20; i++) script += std::string(4000, static_cast<char>('a' + i)) + "\n";
  char* block = readTextBlock(script.c_str());
  ASSERT_NE(block, nullptr);
  std::string text(block);
  freeBlock(block);
  EXPECT_EQ(text.size(), 16u * 4002u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[15 * 4002], 'p');
}

// The line reader cuts the 4100 characters at 4095; the cut part gets no CR LF and the 5 left over
// come as their own line, so the joined text is whole.
TEST(ScriptBlocks, CutLineIsAppendedWithoutLineBreak) {
  std::string script = "{\n" + std::string(4100, 'z') + "\n}";
  char* block = readTextBlock(script.c_str());
  ASSERT_NE(block, nullptr);
  // The first 4095 characters as they are, then the rest as a complete line.
  EXPECT_EQ(std::string(block), std::string(4100, 'z') + "\r\n");
  freeBlock(block);
}

// ---- the commands ----------------------------------------------------------------------------

TEST_F(ScriptTest, NamesCompareWithoutCaseButWhole) {
  run("silent=1", ScriptPass::Prepare);
  EXPECT_EQ(runState.silentMode, 1);
  resetRunState();
  run("SILENT=1", ScriptPass::Prepare);
  EXPECT_EQ(runState.silentMode, 1);
  resetRunState();
  // A trailing blank, a leading blank, a longer name and a ";" prefix each keep the name from
  // matching.
  run("Silent =1\n Silent=1\nSilentX=1\n;Silent=1", ScriptPass::Prepare);
  EXPECT_EQ(runState.silentMode, 0);
}

struct SilentCase {
  const char* script;
  int before;
  int after;
};

class ScriptSilentTest : public ScriptTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(ScriptSilentTest, SetsTheMode) {
  runState.silentMode = GetParam().before;
  run(GetParam().script, ScriptPass::InitDialog);
  EXPECT_EQ(runState.silentMode, GetParam().after);
}

// Bare Silent or a non-numeric value gives 2, "0" gives 0 and "17" gives 1; once the mode is 1,
// neither "Silent" nor "Silent=0" changes it.
const SilentCase kSilentCases[] = {
    {"Silent", 0, 2},   {"Silent=", 0, 2},  {"Silent=x", 0, 2}, {"Silent=0", 2, 0},
    {"Silent=2", 0, 2}, {"Silent=17", 0, 1}, {"Silent=0", 1, 1}, {"Silent", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Silent, ScriptSilentTest, ::testing::ValuesIn(kSilentCases));

struct OverwriteCase {
  const char* script;
  bool overwriteBefore, skipBefore;
  bool overwriteAfter, skipAfter;
};

class ScriptOverwriteTest : public ScriptTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(ScriptOverwriteTest, SetsTheAnswers) {
  const OverwriteCase& c = GetParam();
  runState.overwriteAll = c.overwriteBefore;
  runState.skipAll = c.skipBefore;
  run(c.script, ScriptPass::Finish);
  EXPECT_EQ(runState.overwriteAll, c.overwriteAfter);
  EXPECT_EQ(runState.skipAll, c.skipAfter);
}

// Bare or "=1" turns overwriting on and skipping off, "=0" clears both, "=2" sets skipping, "=3"
// sets overwriting, and "x" leaves both as they were.
const OverwriteCase kOverwriteCases[] = {
    {"Overwrite", false, true, true, false},    {"Overwrite=1", false, true, true, false},
    {"Overwrite=0", true, false, false, false}, {"Overwrite=2", true, false, false, true},
    {"Overwrite=3", true, false, true, false},  {"Overwrite=x", false, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Overwrite, ScriptOverwriteTest, ::testing::ValuesIn(kOverwriteCases));

// The same script runs once per pass with the log cleared in between, so each command must act in
// exactly one pass.
TEST_F(ScriptTest, CommandsActOnlyInTheirPasses) {
  const char* script =
      "Delete=*.tmp\nTitle=T\nSetup=setup.exe /s\nPresetup=pre.exe\n"
      "Shortcut=D,app.exe,,Application,App\nSavePath\n";
  struct {
    ScriptPass pass;
    std::vector<std::string> events;
  } expected[] = {
      {ScriptPass::Prepare, {}},
      {ScriptPass::InitDialog, {"caption:T"}},
      {ScriptPass::LicenseDialog, {}},
      {ScriptPass::AfterLicense, {}},
      {ScriptPass::PreSetup, {"presetup:pre.exe"}},
      {ScriptPass::PreExtract, {"delete:*.tmp"}},
      {ScriptPass::PostExtract, {"shortcut|D|app.exe||Application|App|"}},
      {ScriptPass::Finish, {"setup:setup.exe /s"}},
  };
  for (const auto& e : expected) {
    rec.events.clear();
    run(script, e.pass);
    EXPECT_EQ(rec.events, e.events) << "pass " << static_cast<int>(e.pass);
  }
  // SavePath leaves no event, only this flag.
  EXPECT_TRUE(runState.savePathEnabled);
}

TEST_F(ScriptTest, NullScriptDoesNothing) {
  run(nullptr, ScriptPass::Finish);
  EXPECT_TRUE(rec.events.empty());
}

// A second Text value is appended behind "<br>" rather than replacing the first.
TEST_F(ScriptTest, TwoTextCommandsAreJoinedWithBreak) {
  run("Text=first\nText=second", ScriptPass::InitDialog);
  ASSERT_NE(runState.introText, nullptr);
  EXPECT_STREQ(runState.introText, "first<br>second");
}

// Block lines are also read as commands, so "Title=X" sets the caption, and the next Text joins
// behind "<br>".
TEST_F(ScriptTest, TextBlockLinesAreAlsoReadAsCommands) {
  run("Text\n{\nHello\nTitle=X\n}\nText=end", ScriptPass::InitDialog);
  ASSERT_NE(runState.introText, nullptr);
  EXPECT_STREQ(runState.introText, "Hello\r\nTitle=X\r\n<br>end");
  EXPECT_EQ(rec.events, std::vector<std::string>{"caption:X"});
}

TEST_F(ScriptTest, EmptyTitleGivesEmptyCaption) {
  run("Title=", ScriptPass::InitDialog);
  EXPECT_EQ(rec.events, std::vector<std::string>{"caption:"});
}

// The value becomes the caption, and a later License block replaces the earlier text instead of
// joining it.
TEST_F(ScriptTest, LicenseTakesCaptionAndBlockAndReplacesAnEarlierText) {
  run("License=Terms\n{\nfirst\n}\nLicense\n{\nsecond\n}", ScriptPass::LicenseDialog);
  EXPECT_EQ(rec.events, std::vector<std::string>{"caption:Terms"});
  ASSERT_NE(runState.licenseText, nullptr);
  EXPECT_STREQ(runState.licenseText, "second\r\n");
}

// ---- Path ------------------------------------------------------------------------------------

struct PathCase {
  const char* value;
  bool registry;
  const char* destination;  // null: ignored
};

class ScriptPathTest : public ScriptTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ScriptPathTest, ComputesTheDestination) {
  rec.hasProgramFiles = GetParam().registry;
  char destination[kNameCapacity];
  bool taken = computePathDestination(GetParam().value, destination);
  if (!GetParam().destination) {
    EXPECT_FALSE(taken);
    return;
  }
  ASSERT_TRUE(taken);
  EXPECT_STREQ(destination, GetParam().destination);
}

// Relative paths go under the program folder, ".\\" is stripped, drive and root paths stay, quotes
// are removed before that choice, without the registry folder the value is kept, and empty gives
// the folder with a backslash.
const PathCase kPathCases[] = {
    {"Program\\Sub", true, "C:\\Program Files\\Program\\Sub"},
    {".\\Sub", true, "Sub"},
    {"C:\\Sub", true, "C:\\Sub"},
    {"\\Sub", true, "\\Sub"},
    {"\"C:\\My Apps\"", true, "C:\\My Apps"},
    {"\"App\"", true, "C:\\Program Files\\App"},
    {"App", false, "App"},
    {"", true, "C:\\Program Files\\"},
};

INSTANTIATE_TEST_SUITE_P(Path, ScriptPathTest, ::testing::ValuesIn(kPathCases));

// No second backslash is added when the folder already ends with one.
TEST_F(ScriptTest, PathUnderAFolderThatEndsWithBackslash) {
  rec.programFiles = "D:\\";
  char destination[kNameCapacity];
  ASSERT_TRUE(computePathDestination("App", destination));
  EXPECT_STREQ(destination, "D:\\App");
}

// A bare 1024-character value is refused, while a quote plus 1023 characters, also 1024 long, is
// taken; through a script the refused value shows nothing and leaves the default destination
// empty.
TEST_F(ScriptTest, PathOf1024CharactersIsIgnored) {
  char destination[kNameCapacity];
  std::string longPath(1024, 'p');
  EXPECT_FALSE(computePathDestination(longPath.c_str(), destination));
  std::string quoted = "\"" + std::string(1023, 'p');
  EXPECT_TRUE(computePathDestination(quoted.c_str(), destination));
  std::string script = "Path=" + longPath;
  run(script.c_str(), ScriptPass::InitDialog);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_STREQ(runState.defaultDestination, "");
}

TEST_F(ScriptTest, PathTooLongForTheProgramFolderKeepsOnlyTheFolder) {
  char destination[kNameCapacity];
  // The joined path would not fit, so only the program folder with its backslash is kept.
  std::string path(1010, 'q');  // 16 + 1 + 1010 is not under 1023
  ASSERT_TRUE(computePathDestination(path.c_str(), destination));
  EXPECT_STREQ(destination, "C:\\Program Files\\");
}

TEST_F(ScriptTest, PathFillsTheDestinationBox) {
  run("Path=App", ScriptPass::InitDialog);
  EXPECT_STREQ(runState.defaultDestination, "C:\\Program Files\\App");
  // The destination is added to the list first and then set in the box.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"add:C:\\Program Files\\App", "set:C:\\Program Files\\App"}));
}

TEST_F(ScriptTest, SavedDestinationIsShownAndListedSecond) {
  rec.savedDestination = "D:\\Apps";
  // The Prepare pass turns SavePath on so that the InitDialog pass finds the saved destination,
  // which is set in the box and added after the computed one.
  run("SavePath\nPath=App", ScriptPass::Prepare);
  run("SavePath\nPath=App", ScriptPass::InitDialog);
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{"add:C:\\Program Files\\App", "set:D:\\Apps", "add:D:\\Apps"}));
}

TEST_F(ScriptTest, PathIsSkippedWithTheDestinationSwitch) {
  // A non-empty destinationOverride makes the InitDialog pass skip Path altogether.
  snprintf(runState.destinationOverride, kNameCapacity, "E:\\x");
  run("Path=App\nTempMode", ScriptPass::InitDialog);
  EXPECT_TRUE(rec.events.empty());
  // TempMode still replaces the destination with the temporary folder.
  run("Path=App\nTempMode", ScriptPass::AfterLicense);
  EXPECT_EQ(rec.events, std::vector<std::string>{"tempfolder"});
}

// ---- TempMode -------------------------------------------------------------------------------

TEST_F(ScriptTest, TempModeInPrepareTurnsOnAutomaticMode) {
  run("TempMode", ScriptPass::Prepare);
  EXPECT_TRUE(runState.tempMode);
  // With silentMode at 0, TempMode sets it to 2; a mode already at 1 is kept.
  EXPECT_EQ(runState.silentMode, 2);
  resetRunState();
  runState.silentMode = 1;
  run("TempMode", ScriptPass::Prepare);
  EXPECT_EQ(runState.silentMode, 1);
}

struct QuestionCase {
  const char* script;
  const char* asked;  // null: no question
};

class ScriptQuestionTest : public ScriptTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(ScriptQuestionTest, AsksTheQuestion) {
  run(GetParam().script, ScriptPass::AfterLicense);
  std::vector<std::string> expected = {"tempfolder"};
  if (GetParam().asked) expected.push_back(std::string("ask:") + GetParam().asked);
  EXPECT_EQ(rec.events, expected);
}

// "@" or "," separates question from caption; once a comma is present, "@" stays in the question,
// and "\\n" and "\\\\" become a line break and a backslash.
const QuestionCase kQuestionCases[] = {
    {"TempMode=Install now?@Setup", "Install now?|Setup"},
    {"TempMode=Install now?,Setup", "Install now?|Setup"},
    {"TempMode", nullptr},
    {"TempMode=", nullptr},
    // With a comma the "@" stays in the question.
    {"TempMode=a@b,c", "a@b|c"},
    // Nothing after the "@": the fields decide.
    {"TempMode=Go?@", "Go?@|"},
    {"TempMode=Line\\nnext \\\\ end@T", "Line\nnext \\ end|T"},
    {"TempMode=\"Install, now?\",Setup", "Install, now?|Setup"},
};

INSTANTIATE_TEST_SUITE_P(TempMode, ScriptQuestionTest, ::testing::ValuesIn(kQuestionCases));

TEST_F(ScriptTest, DecliningTheTempModeQuestionCancels) {
  rec.answerYes = false;
  // Answering no sets tempModeDeclined, requests cancellation and ends the dialog with 1.
  run("TempMode=Go?,T", ScriptPass::AfterLicense);
  EXPECT_TRUE(runState.tempModeDeclined);
  EXPECT_EQ(runState.stopState, StopState::CancelRequested);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"tempfolder", "ask:Go?|T", "end:1"}));
}

TEST_F(ScriptTest, NoTempModeQuestionAfterASilentSwitch) {
  // A silent switch from the command line suppresses the question, so even a "no" answer does not
  // cancel.
  runState.silentFromCommandLine = true;
  rec.answerYes = false;
  run("TempMode=Go?,T", ScriptPass::AfterLicense);
  EXPECT_EQ(rec.events, std::vector<std::string>{"tempfolder"});
  EXPECT_EQ(runState.stopState, StopState::None);
}

TEST_F(ScriptTest, ValuesSeeTheModuleVariables) {
  // sfxname is read from the environment like any other %NAME% in a value.
  setenv("sfxname", "C:\\dl\\setup.exe", 1);
  run("Title=%sfxname%", ScriptPass::InitDialog);
  EXPECT_EQ(rec.events, std::vector<std::string>{"caption:C:\\dl\\setup.exe"});
}

}  // namespace
