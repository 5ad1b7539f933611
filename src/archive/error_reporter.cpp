/*
 * Keeps the process exit code in one static variable and provides the failure paths. The fail
 * functions report a message and call abortRun, which closes every registered file and ends the
 * process; the warn functions only report. recordExitCode lets a more serious code replace a
 * milder one: when 3 is stored, a later 2 leaves it at 3, and a later 1 leaves a stored 2 in
 * place.
 */
#include "archive/error_reporter.h"

#include "archive/disk_file.h"
#include "platform/platform.h"
#include "ui/messages.h"
#include "ui/user_interface.h"

namespace {
int storedExitCode = ExitOk;
}

void resetErrors() { storedExitCode = ExitOk; }

int currentExitCode() { return storedExitCode; }

void recordExitCode(int code) {
  if (code == ExitNonFatal || code == ExitCancelled) {
    if (storedExitCode == ExitOk) storedExitCode = code;
  } else if (code == ExitFatal) {
    // Code 2 replaces only 0 and 1, so a stored 3, 5 or other specific code survives a later read
    // or seek failure.
    if (storedExitCode == ExitOk || storedExitCode == ExitNonFatal) storedExitCode = code;
  } else {
    storedExitCode = code;
  }
}

void abortRun(int code) {
  recordExitCode(code);
  closeAllOpenFiles();
  finishRunOnAbort();
  // The process ends with the code passed in, which may differ from the stored code.
  plat::exitProcess(code);
}

void failOutOfMemory() {
  logError(loadText(MsgNotEnoughMemory));
  abortRun(ExitOutOfMemory);
}

void failClose(const char* fileName) {
  reportError(fileName, loadText(MsgCloseError));
  abortRun(ExitFatal);
}

void failRead(const char* archiveName, const char* fileName) {
  reportError(archiveName, loadText(MsgReadError), fileName);
  abortRun(ExitFatal);
}

void failWrite(const char* archiveName, const char* fileName) {
  reportError(archiveName, loadText(MsgWriteError), fileName);
  abortRun(ExitWriteFailed);
}

void failSeek(const char* fileName) {
  reportError(fileName, loadText(MsgSeekError), fileName);
  abortRun(ExitFatal);
}

void warnCannotOpen(const char* archiveName, const char* fileName) {
  reportError(archiveName, loadText(MsgCannotOpen), fileName);
}

void warnCannotCreate(const char* archiveName, const char* fileName) {
  reportError(archiveName, loadText(MsgCannotCreate), fileName);
}

bool offerWriteRetry(const char* fileName) {
  // The platform's last error is saved before the dialog and restored after it, so showing the
  // dialog does not change it.
  uint32_t savedError = plat::lastError();
  char text[1280];
  formatText(text, sizeof(text), loadText(MsgWriteError), fileName);
  bool retry = userInterface().askRetryCancel(text, loadText(MsgErrorCaption));
  plat::setLastError(savedError);
  return retry;
}
