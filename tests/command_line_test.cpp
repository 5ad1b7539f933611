// The module's switches, read from whole command lines into RunState.
#include <gtest/gtest.h>

#include <string>

#include "frontend/command_line.h"
#include "frontend/run_state.h"

namespace {

struct SwitchCase {
  const char* commandLine;
  int silentMode;
  bool silentFromCommandLine;
  bool elevated;
  std::string destination;
  std::string password;
  std::string setupParameters;
};

class CommandLineTest : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void SetUp() override { resetRunState(); }
};

TEST_P(CommandLineTest, ReadsSwitchesIntoRunState) {
  const SwitchCase& c = GetParam();
  parseCommandLine(c.commandLine);
  EXPECT_EQ(runState.silentMode, c.silentMode);
  EXPECT_EQ(runState.silentFromCommandLine, c.silentFromCommandLine);
  EXPECT_EQ(runState.elevatedInstance, c.elevated);
  EXPECT_EQ(runState.destinationOverride, c.destination);
  EXPECT_EQ(runState.archivePassword, c.password);
  EXPECT_EQ(runState.setupParameters, c.setupParameters);
}

const SwitchCase kCases[] = {
    // No arguments: an interactive run; the program name is never a switch.
    {"setup.exe", 0, false, false, "", "", ""},
    {"\"C:\\Program Files\\setup.exe\"", 0, false, false, "", "", ""},
    {"-s", 0, false, false, "", "", ""},
    // -s, -S and /s are the same switch; -s1 and -s1x give mode 1.
    {"setup.exe -s", 1, true, false, "", "", ""},
    {"setup.exe -S", 1, true, false, "", "", ""},
    {"setup.exe /s", 1, true, false, "", "", ""},
    {"setup.exe -s1", 1, true, false, "", "", ""},
    {"setup.exe -s1x", 1, true, false, "", "", ""},
    {"setup.exe /S2", 2, true, false, "", "", ""},
    {"setup.exe -s2abc", 2, true, false, "", "", ""},
    // -s followed by anything else is ignored.
    {"setup.exe -s3", 0, false, false, "", "", ""},
    {"setup.exe -sx", 0, false, false, "", "", ""},
    // A later switch of the same kind wins.
    {"setup.exe -s2 -s", 1, true, false, "", "", ""},
    {"setup.exe -s -s2", 2, true, false, "", "", ""},
    // -el exactly, in either case; -elx is another, unknown switch.
    {"setup.exe -el", 0, false, true, "", "", ""},
    {"setup.exe -EL", 0, false, true, "", "", ""},
    {"setup.exe /eL", 0, false, true, "", "", ""},
    {"setup.exe -elx", 0, false, false, "", "", ""},
    {"setup.exe -e", 0, false, false, "", "", ""},
    // -d: the rest of the token; quotes anywhere in it are removed.
    {"setup.exe -dC:\\Apps", 0, false, false, "C:\\Apps", "", ""},
    {"setup.exe -d\"C:\\My Apps\\X\"", 0, false, false, "C:\\My Apps\\X", "", ""},
    {"setup.exe \"-dC:\\My Apps\"", 0, false, false, "C:\\My Apps", "", ""},
    {"setup.exe -d", 0, false, false, "", "", ""},
    {"setup.exe -da -db", 0, false, false, "b", "", ""},
    // -p and -sp.
    {"setup.exe -psecret", 0, false, false, "", "secret", ""},
    {"setup.exe /P\"two words\"", 0, false, false, "", "two words", ""},
    {"setup.exe -sp/quiet", 0, false, false, "", "", "/quiet"},
    {"setup.exe \"-SP/a /b\"", 0, false, false, "", "", "/a /b"},
    // Tokens without "/" or "-" and unknown letters are ignored.
    {"setup.exe s -x -q /z", 0, false, false, "", "", ""},
    // Tabs separate tokens like spaces; blanks at both ends are harmless.
    {"  setup.exe\t-s2\t \"-dD:\\x y\"  ", 2, true, false, "D:\\x y", "", ""},
    // The form of the elevated relaunch, empty password and parameters.
    {"\"C:\\a b\\setup.exe\" -el -s2 \"-dC:\\Program Files\\App\" \"-p\" \"-sp\"", 2, true, true,
     "C:\\Program Files\\App", "", ""},
    {"setup.exe -el -s2 \"-dC:\\x\" \"-ppa ss\" \"-sp/s /v\"", 2, true, true, "C:\\x", "pa ss", "/s /v"},
};

INSTANTIATE_TEST_SUITE_P(Switches, CommandLineTest, ::testing::ValuesIn(kCases));

TEST(CommandLineLimits, PasswordIsCutTo127Characters) {
  resetRunState();
  std::string line = "setup.exe -p" + std::string(200, 'k');
  parseCommandLine(line.c_str());
  EXPECT_EQ(std::string(runState.archivePassword), std::string(127, 'k'));
}

TEST(CommandLineLimits, LongTokensKeep1023CharactersAndTheNextTokenStillCounts) {
  resetRunState();
  // 2000 characters of one token: 1023 are kept, the rest is dropped with it.
  std::string line = "setup.exe -d" + std::string(1998, 'a') + " -s";
  parseCommandLine(line.c_str());
  EXPECT_EQ(std::string(runState.destinationOverride), std::string(1021, 'a'));
  EXPECT_EQ(runState.silentMode, 1);
}

TEST(CommandLineLimits, NullCommandLineChangesNothing) {
  resetRunState();
  parseCommandLine(nullptr);
  EXPECT_EQ(runState.silentMode, 0);
}

TEST(CommandToken, QuotesToggleAndAreDropped) {
  char token[16];
  const char* next = readCommandToken("  a\"b c\"d e", token, sizeof(token));
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(token, "ab cd");
  next = readCommandToken(next, token, sizeof(token));
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(token, "e");
  EXPECT_EQ(readCommandToken(next, token, sizeof(token)), nullptr);
}

TEST(CommandToken, CutsToTheCapacity) {
  char token[4];
  const char* next = readCommandToken("abcdefg h", token, sizeof(token));
  EXPECT_STREQ(token, "abc");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, " h");
}

}  // namespace
