// The ErrorReporter: the one place that keeps the process exit code and turns
// low-level failures into a message and, where fatal, an orderly end of the
// process (all files closed, partial output deleted).
#pragma once

#include "text/base.h"

enum ExitCode : int {
  ExitOk = 0,
  ExitNonFatal = 1,       // something was skipped or not fully done
  ExitFatal = 2,          // read, close or positioning failure; run aborted
  ExitDamagedData = 3,    // checksum mismatch, damaged header
  ExitWriteFailed = 5,    // writing an output file failed
  ExitOpenFailed = 6,     // the archive could not be opened
  ExitOutOfMemory = 8,
  ExitCreateFailed = 9,   // an output file or folder could not be created
  ExitCancelled = 255,
};

void resetErrors();
// Stores `code` under the priority rule: 1 and 255 only over 0; 2 only over 0
// and 1; every other code unconditionally (the latest wins).
void recordExitCode(int code);
int currentExitCode();

// The fatal path: records the code, closes every open file (deleting output
// this process created), finishes the start dialog and ends the process with
// `code` (even when the priority rule kept another stored value).
JOX_NORETURN void abortRun(int code);

JOX_NORETURN void failOutOfMemory();
JOX_NORETURN void failClose(const char* fileName);
JOX_NORETURN void failRead(const char* archiveName, const char* fileName);
JOX_NORETURN void failWrite(const char* archiveName, const char* fileName);
JOX_NORETURN void failSeek(const char* fileName);
void warnCannotOpen(const char* archiveName, const char* fileName);
void warnCannotCreate(const char* archiveName, const char* fileName);
// After a failed write: a Retry/Cancel box with message 116; true for Retry.
bool offerWriteRetry(const char* fileName);
