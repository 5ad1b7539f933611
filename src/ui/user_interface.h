// The user interface as the core sees it: where log lines and progress go,
// how messages are pumped, and the dialogs that answer prompts. The module
// installs its windows and dialogs; the command-line tool installs answers
// from its switches; tests install recorders. Without an installed interface
// nothing is shown, prompts are declined and nothing is pumped.
#pragma once

#include "text/base.h"

struct UserInterface {
  // One line of the extraction log (ANSI text); error lines are bold dark red.
  void (*appendLogLine)(const char* text, bool isError);
  // The progress bar, 0 to 100.
  void (*setProgress)(int percent);
  // Take and dispatch one pending window message, if any.
  void (*pumpOneMessage)();
  // The end-of-run step of the fatal abort path (called after all files are
  // closed, just before the process ends).
  void (*finishRunOnAbort)();
  // GETPASSWORD1: `purpose` 1 a file, 2 encrypted headers; on OK the text
  // (at most 127 characters) goes to `entered`. Returns 1 for OK, 0 for Cancel.
  int (*runPasswordDialog)(int purpose, const char* name, char* entered);
  // REPLACEFILEDLG for `fileName`; returns the choice 1 to 6 of the dialog
  // (0 when it could not be shown).
  int (*runReplaceDialog)(const char* fileName, uint32_t newSize, uint32_t newDosTime);
  // RENAMEDLG: edits `fileName` (1024 bytes) in place; false when cancelled.
  bool (*runRenameDialog)(char* fileName);
  // ASKNEXTVOL: edits `volumeName` (1024 bytes); false when cancelled.
  bool (*runNextVolumeDialog)(char* volumeName);
  // A Retry/Cancel message box with the warning icon; true for Retry.
  bool (*askRetryCancel)(const char* text, const char* caption);
};

// The interface in use; fields left null behave as described above.
void setUserInterface(const UserInterface* ui);
const UserInterface& userInterface();
