/*
 * Holds the one interface the core calls through; it starts as a silent set whose prompts all
 * decline. setUserInterface rewrites every field at once, taking each non-null field from the
 * given struct and the silent one for the rest. userInterface hands out a reference to the stored
 * copy, so later installs show through it.
 */
#include "ui/user_interface.h"

namespace {

void noLogLine(const char*, bool) {}
void noProgress(int) {}
void noPump() {}
void noFinish() {}
int noPassword(int, const char*, char*) { return 0; }
// The same number as the No button of the replace dialog.
int noReplace(const char*, uint32_t, uint32_t) { return 2; }  // keep the existing file
bool noRename(char*) { return false; }
bool noNextVolume(char*) { return false; }
bool noRetry(const char*, const char*) { return false; }

const UserInterface silentInterface = {noLogLine,  noProgress, noPump,       noFinish, noPassword,
                                       noReplace,  noRename,   noNextVolume, noRetry};
UserInterface current = silentInterface;

template <typename F>
void take(F& field, F value, F fallback) {
  // Fields are not merged with what was installed before: a struct with only appendLogLine set
  // leaves the other eight silent, even after the window interface was in place.
  field = value ? value : fallback;
}

}  // namespace

void setUserInterface(const UserInterface* ui) {
  if (!ui) {
    current = silentInterface;
    return;
  }
  take(current.appendLogLine, ui->appendLogLine, silentInterface.appendLogLine);
  take(current.setProgress, ui->setProgress, silentInterface.setProgress);
  take(current.pumpOneMessage, ui->pumpOneMessage, silentInterface.pumpOneMessage);
  take(current.finishRunOnAbort, ui->finishRunOnAbort, silentInterface.finishRunOnAbort);
  take(current.runPasswordDialog, ui->runPasswordDialog, silentInterface.runPasswordDialog);
  take(current.runReplaceDialog, ui->runReplaceDialog, silentInterface.runReplaceDialog);
  take(current.runRenameDialog, ui->runRenameDialog, silentInterface.runRenameDialog);
  take(current.runNextVolumeDialog, ui->runNextVolumeDialog, silentInterface.runNextVolumeDialog);
  take(current.askRetryCancel, ui->askRetryCancel, silentInterface.askRetryCancel);
}

const UserInterface& userInterface() { return current; }
