// Fuzz target for the whole read path: the input is an archive file, tested
// end to end (marker search, block headers, encrypted headers, comments,
// stored, LZ, PPM and filtered data) with the test command, which decodes
// every file and writes nothing. The fatal paths (a seek beyond any file, a
// cancel) end a run through the exit hook instead of the fuzzing process.
#include <setjmp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/error_reporter.h"
#include "extract/extract_driver.h"
#include "frontend/run_state.h"
#include "platform/posix/posix_extras.h"
#include "ui/user_interface.h"

namespace {

jmp_buf afterFatalExit;

void backToDriver(int) { longjmp(afterFatalExit, 1); }

int answerPassword(int, const char*, char* entered) {
  strcpy(entered, "password");
  return 1;
}

const UserInterface fuzzInterface = {nullptr, nullptr, nullptr, nullptr, answerPassword,
                                     nullptr, nullptr, nullptr, nullptr};

std::string archivePath() {
  static std::string path = "/tmp/jox-archive-fuzz-" + std::to_string(getpid()) + ".jox";
  return path;
}

void readCommentOf(const char* path) {
  ArchiveReader reader(nullptr);
  if (reader.openArchive(path, nullptr)) {
    GrowableArray<uint8_t> text;
    readComment(&reader, &text);
  }
}

void testArchive(const char* path) {
  ExtractOptions options;
  initExtractOptions(&options);
  options.commandLetter = 'T';
  options.fileMasks.addName("*", nullptr);
  options.archiveNames.addName(path, nullptr);
  ExtractJob job;
  extractArchives(&job, &options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = archivePath();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  resetRunState();
  resetErrors();
  setUserInterface(&fuzzInterface);
  plat::setExitHook(backToDriver);
  if (setjmp(afterFatalExit) == 0) {
    readCommentOf(path.c_str());
    testArchive(path.c_str());
  }
  plat::setExitHook(nullptr);
  closeAllOpenFiles();
  return 0;
}
