/*
 * Runs the extractor end to end on archives built in memory by the test helpers, each test in its
 * own temporary folder. The fixture writes the bytes to a file, sets options for that one archive
 * with the mask *, calls extractArchives and returns the exit code left by the run. A recording
 * user interface, reached through a global pointer because its callbacks get no context, keeps
 * every output line and answers password prompts. Tests then check files under the destination,
 * the code and the logged lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/error_reporter.h"
#include "archive_builder.h"
#include "crypto/aes.h"
#include "crypto/key_derivation.h"
#include "extract/extract_driver.h"
#include "frontend/run_state.h"
#include "ui/user_interface.h"

using namespace testarchive;

namespace {

// Filled by the callbacks; lines from error messages get an E: prefix so tests can tell them
// apart.
struct Recorder {
  std::vector<std::string> lines;
  int passwordCalls = 0;
  std::string passwordAnswer;  // empty: cancel
};
Recorder* recorder = nullptr;

void recordLine(const char* text, bool isError) { recorder->lines.push_back(std::string(isError ? "E:" : "") + text); }
// Counts every prompt; an empty passwordAnswer returns 0 as a cancel, otherwise the answer is
// copied into the caller's buffer and 1 returned.
int answerPassword(int, const char*, char* entered) {
  recorder->passwordCalls++;
  if (recorder->passwordAnswer.empty()) return 0;
  strcpy(entered, recorder->passwordAnswer.c_str());
  return 1;
}

// Only recordLine and answerPassword are supplied; the other seven entries are null.
const UserInterface recordingInterface = {recordLine, nullptr, nullptr, nullptr, answerPassword,
                                          nullptr,    nullptr, nullptr, nullptr};

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run state and recorded errors are process-wide, so each test resets them; the pid and test
    // name in the folder keep runs and tests from sharing files.
    resetRunState();
    resetErrors();
    recorder = &rec;
    setUserInterface(&recordingInterface);
    root = std::string(::testing::TempDir()) + "jox-extract-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(root.c_str(), 0755);
    dest = root + "/dest/";
    mkdir(dest.c_str(), 0755);
    archivePath = root + "/a.jox";
  }
  void TearDown() override {
    setUserInterface(nullptr);
    resetRunState();  // a cancel left behind would end later tests through the message pump
    // Write permission is restored first so read-only files left by a test do not stop rm.
    std::string cmd = "chmod -R u+w '" + root + "' && rm -rf '" + root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // Command X extracts and T only tests; the destination keeps its trailing slash because it is
  // used as a prefix.
  int extract(const Bytes& bytes, char command = 'X') {
    EXPECT_TRUE(writeBytes(archivePath, bytes));
    ExtractOptions options;
    initExtractOptions(&options);
    options.commandLetter = command;
    options.fileMasks.addName("*", nullptr);
    options.archiveNames.addName(archivePath.c_str(), nullptr);
    strcpy(options.destinationPrefix, dest.c_str());
    ExtractJob job;
    extractArchives(&job, &options);
    return currentExitCode();
  }

  bool exists(const std::string& rel) { return access((dest + rel).c_str(), F_OK) == 0; }
  std::string content(const std::string& rel) {
    std::ifstream f(dest + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool logged(const std::string& piece) {
    for (const std::string& l : rec.lines) {
      if (l.find(piece) != std::string::npos) return true;
    }
    return false;
  }

  Recorder rec;
  std::string root, dest, archivePath;
};

// The tests rely on these flag and attribute values making the extractor create a directory, as
// x/y shows below.
FileEntry folder(const std::string& name) {
  FileEntry e;
  e.name = name;
  e.flags = 0x8000 | 0x00E0;
  e.attributes = 0x10;
  return e;
}

TEST_F(ExtractTest, StoredFilesAndFoldersComeBack) {
  int code = extract(archive({fileBlock(folder("docs")), fileBlock(storedFile("docs\\a.txt", "alpha")),
                              fileBlock(storedFile("b/c/d.txt", "delta"))}));
  EXPECT_EQ(code, ExitOk);
  EXPECT_EQ(content("docs/a.txt"), "alpha");
  EXPECT_EQ(content("b/c/d.txt"), "delta");
}

TEST_F(ExtractTest, ArchiveOfFoldersOnlyIsNotNothingExtracted) {
  // Folders alone count as extracted content, unlike an archive with no file headers, which gives
  // ExitNonFatal.
  EXPECT_EQ(extract(archive({fileBlock(folder("x")), fileBlock(folder("x\\y"))})), ExitOk);
  EXPECT_TRUE(exists("x/y"));
}

TEST_F(ExtractTest, ArchiveWithoutFileHeadersEndsWithCode1) { EXPECT_EQ(extract(archive({})), ExitNonFatal); }

TEST_F(ExtractTest, HostileNamesLandInsideTheDestination) {
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {{"..\\..\\Windows\\x.dll", "Windows/x.dll"}, {"C:\\boot.ini", "boot.ini"},
               {"\\\\server\\share\\dir\\f.txt", "dir/f.txt"}, {"a/../../b.txt", "b.txt"},
               {"\\abs.txt", "abs.txt"},                       {"...\\\\dots.txt", "dots.txt"}};
  std::vector<Bytes> blocks;
  // Each file's content is its stored name, so content(expected) proves which entry landed where;
  // ..\..\Windows\x.dll, for one, loses its parent steps and lands at dest/Windows/x.dll.
  for (const Case& c : cases) blocks.push_back(fileBlock(storedFile(c.stored, c.stored)));
  EXPECT_EQ(extract(archive(blocks)), ExitOk);
  for (const Case& c : cases) EXPECT_EQ(content(c.expected), c.stored) << c.stored;
  // Nothing beside the destination.
  EXPECT_NE(access((root + "/Windows").c_str(), F_OK), 0);
  EXPECT_NE(access((root + "/b.txt").c_str(), F_OK), 0);
}

TEST_F(ExtractTest, NameWithARefusedCharacterIsReportedThenCreatedWithUnderscore) {
  // The | is reported, making the code ExitCreateFailed, yet the file is still written with _ in
  // its place.
  EXPECT_EQ(extract(archive({fileBlock(storedFile("a|b.txt", "bar"))})), ExitCreateFailed);
  EXPECT_EQ(content("a_b.txt"), "bar");
  EXPECT_FALSE(exists("a|b.txt"));
}

TEST_F(ExtractTest, DeviceNameEndsTheRunWithWriteFailure) {
  Bytes bytes = archive({fileBlock(storedFile("CON", "console")), fileBlock(storedFile("later.txt", "x"))});
  // CON makes the extractor exit the process, so this is a death test; later.txt missing shows the
  // run stopped before the next block.
  EXPECT_EXIT(extract(bytes), ::testing::ExitedWithCode(ExitWriteFailed), "");
  EXPECT_FALSE(exists("later.txt"));
}

TEST_F(ExtractTest, InternalNamesAreNeverSelected) {
  // Names whose last part begins with __jox_, lower or upper case, are skipped even inside a
  // folder.
  EXPECT_EQ(extract(archive({fileBlock(storedFile("docs\\__jox_tmp.txt", "1")), fileBlock(storedFile("__JOX_x", "2")),
                             fileBlock(storedFile("keep.txt", "3"))})),
            ExitOk);
  EXPECT_FALSE(exists("docs/__jox_tmp.txt"));
  EXPECT_FALSE(exists("__JOX_x"));
  EXPECT_TRUE(exists("keep.txt"));
}

TEST_F(ExtractTest, FlippedDataByteDeletesThatFileAndLaterFilesStillComeOut) {
  FileEntry bad = storedFile("bad.txt", "some data here");
  // One flipped bit breaks the CRC: the file is deleted, the code becomes ExitDamagedData and
  // extraction goes on with good.txt.
  bad.data[3] ^= 0x20;
  int code = extract(archive({fileBlock(bad), fileBlock(storedFile("good.txt", "fine"))}));
  EXPECT_EQ(code, ExitDamagedData);
  EXPECT_FALSE(exists("bad.txt"));
  EXPECT_EQ(content("good.txt"), "fine");
  // Either of two spellings of the CRC error line is accepted, provided it came as an error.
  EXPECT_TRUE(logged("E:Ошибка CRC в bad.txt") || logged("E:\xCE\xF8\xE8\xE1\xEA\xE0 CRC \xE2 bad.txt"));
}

TEST_F(ExtractTest, BadFileHeaderChecksumRecords1AndTheFileIsStillExtracted) {
  FileEntry e = storedFile("a.txt", "abc");
  // A broken header checksum only raises the code to ExitNonFatal; the data is still written.
  e.breakCrc = true;
  EXPECT_EQ(extract(archive({fileBlock(e)})), ExitNonFatal);
  EXPECT_EQ(content("a.txt"), "abc");
}

TEST_F(ExtractTest, UnknownMethodIsRefusedWithCode1) {
  FileEntry e = storedFile("packed.bin", "xyz");
  e.unpVersion = 20;
  // The next test extracts with unpVersion 20 alone, so the refusal here comes from the method
  // value.
  e.method = 0x33;
  EXPECT_EQ(extract(archive({fileBlock(e)})), ExitNonFatal);
  EXPECT_FALSE(exists("packed.bin"));
}

TEST_F(ExtractTest, StoredFileOfAnOlderVersionIsExtracted) {
  FileEntry e = storedFile("old.txt", "xyz");
  e.unpVersion = 20;
  EXPECT_EQ(extract(archive({fileBlock(e)})), ExitOk);
  EXPECT_EQ(content("old.txt"), "xyz");
}

TEST_F(ExtractTest, VersionSuffixFilesAreNotExtractedByTheWildcard) {
  FileEntry e = storedFile("file.txt;2", "v2");
  // A ;2 suffix together with this flag bit keeps the name from matching *, while plain names
  // still do.
  e.flags |= 0x0800;
  EXPECT_EQ(extract(archive({fileBlock(e), fileBlock(storedFile("plain.txt", "p"))})), ExitOk);
  EXPECT_FALSE(exists("file.txt;2"));
  EXPECT_TRUE(exists("plain.txt"));
}

TEST_F(ExtractTest, VerificationBlockEndsTheArchiveBeforeTheNextFile) {
  FileEntry av = storedFile("AV", "sig");
  // A block of this type stops reading, so after.txt is never reached yet the code stays ExitOk.
  av.type = 0x7A;
  EXPECT_EQ(extract(archive({fileBlock(storedFile("before.txt", "1")), fileBlock(av), fileBlock(storedFile("after.txt", "2"))})),
            ExitOk);
  EXPECT_TRUE(exists("before.txt"));
  EXPECT_FALSE(exists("after.txt"));
}

TEST_F(ExtractTest, TestCommandWritesNothing) {
  EXPECT_EQ(extract(archive({fileBlock(folder("d")), fileBlock(storedFile("d\\a.txt", "alpha"))}), 'T'), ExitOk);
  EXPECT_FALSE(exists("d"));
}

TEST_F(ExtractTest, SkipAllKeepsExistingFilesWithoutAnError) {
  std::ofstream(dest + "a.txt") << "old";
  // runState is global, so the extractor sees this flag; a.txt keeps its old text and b.txt is
  // still written.
  runState.skipAll = true;
  EXPECT_EQ(extract(archive({fileBlock(storedFile("a.txt", "new")), fileBlock(storedFile("b.txt", "b"))})), ExitOk);
  EXPECT_EQ(content("a.txt"), "old");
  // Exactly two lines and no error line: skipping is not reported as a failure.
  EXPECT_TRUE(rec.lines.size() == 2 && !logged("E:"));
}

TEST_F(ExtractTest, OverwriteAllReplacesAReadOnlyFile) {
  std::ofstream(dest + "a.txt") << "old";
  chmod((dest + "a.txt").c_str(), 0444);
  runState.overwriteAll = true;
  EXPECT_EQ(extract(archive({fileBlock(storedFile("a.txt", "new"))})), ExitOk);
  EXPECT_EQ(content("a.txt"), "new");
}

// Two encrypted stored files: the password is asked once, and a wrong one
// gives message 112 and no output.
Bytes encryptedArchive(const char* password) {
  std::vector<Bytes> blocks;
  for (const char* name : {"one.txt", "two.txt"}) {
    std::string text = std::string("secret contents of ") + name;
    FileEntry e = storedFile(name, text);
    e.unpVersion = 36;
    e.flags |= 0x0004 | 0x0400;
    // The last salt byte comes from the name's second letter, so the two files get different salts
    // and keys.
    uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(name[1])};
    e.extra.assign(salt, salt + 8);
    uint8_t key[16], iv[16];
    computeKey(password, salt, true, key, iv);
    Bytes padded = e.data;
    // CBC works on 16-byte blocks, so data is zero-padded up; the 26-byte one.txt text becomes 32.
    padded.resize((padded.size() + 15) & ~size_t(15));
    AesDecryptor::buildTables();
    AesDecryptor enc;
    enc.setKey(false, key, iv);
    enc.encryptCbc(padded.data(), static_cast<int32_t>(padded.size()), padded.data());
    e.data = padded;
    blocks.push_back(fileBlock(e));
  }
  return archive(blocks);
}

TEST_F(ExtractTest, PasswordIsAskedOnceForAllEncryptedFiles) {
  rec.passwordAnswer = "right";
  EXPECT_EQ(extract(encryptedArchive("right")), ExitOk);
  // One prompt for two files shows the first answer is kept for the rest of the archive.
  EXPECT_EQ(rec.passwordCalls, 1);
  EXPECT_EQ(content("one.txt"), "secret contents of one.txt");
  EXPECT_EQ(content("two.txt"), "secret contents of two.txt");
}

TEST_F(ExtractTest, WrongPasswordGivesCode3AndNoOutput) {
  rec.passwordAnswer = "wrong";
  EXPECT_EQ(extract(encryptedArchive("right")), ExitDamagedData);
  EXPECT_FALSE(exists("one.txt"));
  EXPECT_FALSE(exists("two.txt"));
}

TEST_F(ExtractTest, CancelledPasswordEndsTheArchiveAndCountsAnErrorLine) {
  Bytes bytes = encryptedArchive("right");
  EXPECT_EQ(extract(bytes), ExitNonFatal);  // nothing extracted
  EXPECT_EQ(rec.passwordCalls, 1);
  // Returning 0 from the prompt leaves CancelRequested set, which ends the archive; TearDown
  // clears it.
  EXPECT_EQ(runState.stopState, StopState::CancelRequested);
  EXPECT_GE(runState.errorLines, 2);
}

}  // namespace
