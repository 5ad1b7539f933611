/*
 * Each prompt first checks the answers already kept in runState, then shows a dialog and turns its
 * result into the caller's form. askPassword reuses runState.archivePassword once it is set.
 * askOverwrite applies the overwriteAll and skipAll flags before showing the replace dialog.
 * Cancelling either question sets stopState to CancelRequested.
 */
#include "ui/prompts.h"

#include "frontend/run_state.h"
#include "fs/file_system.h"
#include "text/memory.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/user_interface.h"

bool askPassword(int purpose, const char* name, char* password, int capacity) {
  // A stored non-empty password answers every later request without a dialog.
  if (runState.archivePassword[0]) {
    copyTerminated(password, runState.archivePassword, capacity);
    return true;
  }
  char entered[kPasswordCapacity];
  // The local buffer is zeroed before the dialog and again after its text is copied.
  fillBytes(entered, 0, sizeof(entered));
  int result = userInterface().runPasswordDialog(purpose, name, entered);
  if (result != 0) copyTerminated(runState.enteredPassword, entered, kPasswordCapacity);
  fillBytes(entered, 0, sizeof(entered));
  // A result of 0 is taken as cancel: the password is emptied and the run is asked to stop.
  if (result == 0) {
    password[0] = 0;
    runState.stopState = StopState::CancelRequested;
    return false;
  }
  copyTerminated(password, runState.enteredPassword, capacity);
  // An empty entry is not stored, so the next request shows the dialog again; this one returns
  // false.
  if (password[0]) copyTerminated(runState.archivePassword, password, kPasswordCapacity);
  return password[0] != 0;
}

void askOverwrite(char* answer, char* fileName, uint32_t newSize, uint32_t newDosTime) {
  for (;;) {
    int choice;
    // overwriteAll is tested first, so it wins if both flags are set.
    if (runState.overwriteAll) {
      choice = 1;
    } else if (runState.skipAll) {
      choice = 2;
    } else {
      choice = userInterface().runReplaceDialog(fileName, newSize, newDosTime);
    }
    switch (choice) {
      case 1:
        // Choices 1 and 3 clear the old file's attributes before answering 'Y'; choices 3 and 6
        // also set a flag that skips the dialog on later calls.
        clearAttributes(fileName, nullptr);
        *answer = 'Y';
        return;
      case 2:
        *answer = 'N';
        return;
      case 3:
        runState.overwriteAll = true;
        clearAttributes(fileName, nullptr);
        *answer = 'Y';
        return;
      case 4:
        if (userInterface().runRenameDialog(fileName)) {
          *answer = 'R';
          return;
        }
        continue;  // the rename was cancelled: ask again
      case 5:
        runState.stopState = StopState::CancelRequested;
        *answer = 'C';
        return;
      case 6:
        runState.skipAll = true;
        *answer = 'N';
        return;
      default:
        // `answer` is left unchanged.
        return;  // the dialog could not be shown
    }
  }
}

bool askForNextVolume(char* volumeName) { return userInterface().runNextVolumeDialog(volumeName); }
