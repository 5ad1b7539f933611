/*
 * Checks the exit-code bookkeeping in two ways: a parameterized suite records codes in order and
 * compares what currentExitCode reports, and death tests run abortRun in a child process to check
 * its exit status and which files it leaves on disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/disk_file.h"
#include "archive/error_reporter.h"
#include "frontend/run_state.h"

namespace {

// Codes passed to recordExitCode in order, and the code expected afterwards; {3, 9} ends at 9 but
// {9, 3} at 3, so order matters as well as value.
struct PriorityCase {
  std::vector<int> recorded;
  int expected;
};

class ExitCodePriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ExitCodePriority, KeepsTheCodeTheRuleSays) {
  // Recorded codes are shared state, so each case starts from a reset.
  resetErrors();
  for (int code : GetParam().recorded) recordExitCode(code);
  EXPECT_EQ(currentExitCode(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ExitCodePriority,
    ::testing::Values(PriorityCase{{}, 0}, PriorityCase{{1, 3, 2}, 3}, PriorityCase{{3, 9}, 9},
                      PriorityCase{{9, 3}, 3}, PriorityCase{{2, 1}, 2}, PriorityCase{{255, 1}, 255},
                      PriorityCase{{1, 255}, 1}, PriorityCase{{1, 2}, 2}, PriorityCase{{255, 2}, 255},
                      PriorityCase{{3, 1, 255, 2}, 3}, PriorityCase{{5, 6, 8}, 8}, PriorityCase{{0, 1}, 1},
                      PriorityCase{{2, 5}, 5}, PriorityCase{{9, 2}, 9}));

std::string tempPath(const char* leaf) {
  // The process id keeps names apart when test binaries share the temporary folder.
  return std::string(::testing::TempDir()) + "jox-er-" + std::to_string(getpid()) + "-" + leaf;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(AbortRun, ClosesAndDeletesPartlyWrittenOutputAndKeepsOpenedFiles) {
  std::string output = tempPath("partial.bin");
  std::string input = tempPath("input.bin");
  FILE* f = fopen(input.c_str(), "wb");
  fputs("archive", f);
  fclose(f);
  // The block runs in a child that must exit with 2 although ExitDamagedData was recorded first;
  // the parent then checks that the half-written output is gone and the input survives.
  EXPECT_EXIT(
      {
        resetRunState();
        DiskFile archive;
        archive.openExisting(input.c_str(), nullptr, false, false);
        DiskFile out;
        out.createNew(output.c_str(), nullptr);
        out.writeAll("half of it", 10);
        recordExitCode(ExitDamagedData);
        abortRun(ExitFatal);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_FALSE(exists(output));
  EXPECT_TRUE(exists(input));
  remove(input.c_str());
}

TEST(AbortRun, CancelEndsWith255) {
  EXPECT_EXIT(abortRun(ExitCancelled), ::testing::ExitedWithCode(255), "");
}

}  // namespace
