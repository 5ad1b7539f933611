// The extract button of the start dialog: the access check of the
// destination, the relaunch with raised rights, the extraction between its
// script passes, and the end of the run. Also the Cancel button.
#include "archive/error_reporter.h"
#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "frontend/script.h"
#include "frontend/win32/module.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/messages.h"

namespace {

bool isDenial(DWORD error) { return error == ERROR_ACCESS_DENIED; }

// A file created and deleted in the current folder.
bool probeCurrentFolder(bool* accessDenied) {
  char name[64];
  wsprintfA(name, "__tmp_jox_sfx_access_check_%u", static_cast<unsigned>(GetTickCount()));
  uint32_t error = 0;
  if (probeWriteAccess(name, &error)) return true;
  if (isDenial(error)) *accessDenied = true;
  return false;
}

// Creates and enters the destination; false when it cannot be used.
bool checkAccess(const char* destination, bool* accessDenied) {
  *accessDenied = false;
  if (!createDestinationFolders(destination)) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND) *accessDenied = true;
  }
  bool ok = SetCurrentDirectoryA(destination) != 0;
  if (!ok && isDenial(GetLastError())) *accessDenied = true;
  if (ok && plat::ntMajorVersion() != 0 && !runState.elevatedInstance) ok = probeCurrentFolder(accessDenied);
  return ok;
}

void showFolderNotAccessible(HWND dialog, const char* destination) {
  char text[kNameCapacity + 300];
  wsprintfA(text, "\"%.1023s\"\n%s", destination, loadText(MsgFolderNotAccessible));
  recordExitCode(ExitNonFatal);
  MessageBoxA(dialog, text, loadText(MsgErrorCaption), MB_ICONWARNING);
  runState.errorLines++;
}

void handleNoAccess(HWND dialog, const char* destination, bool accessDenied) {
  // The elevated copy never starts a second one.
  if (runState.elevatedInstance) accessDenied = false;
  if (!accessDenied || !relaunchElevated(dialog, destination)) showFolderNotAccessible(dialog, destination);
  EndDialog(dialog, 0);
}

void lockDestination(HWND dialog, bool locked) {
  enableControl(dialog, IDC_START_BROWSE, !locked);
  enableControl(dialog, IDC_START_DESTINATION, !locked);
  enableControl(dialog, IDOK, !locked);
}

void runExtractionStep(HWND dialog, const char* destination) {
  saveDestination(destination);
  runState.extractionRunning = true;
  lockDestination(dialog, true);
  runScriptPass(dialog, runState.commentText, ScriptPass::PreSetup);
  runScriptPass(dialog, runState.commentText, ScriptPass::PreExtract);
  startExtraction(runState.moduleFileName);
  runScriptPass(dialog, runState.commentText, ScriptPass::PostExtract);
  if (runState.stopState == StopState::None && runState.errorLines == 0 && !runState.waitProcess) {
    runScriptPass(nullptr, runState.commentText, ScriptPass::Finish);
  }
  enableControl(dialog, IDOK, true);
  runState.extractionRunning = false;
}

unsigned summaryText() {
  switch (currentExitCode()) {
    case ExitCreateFailed: return MsgFilesNotCreated;
    case ExitDamagedData: return MsgFilesDamaged;
    default: return MsgErrorsOccurred;
  }
}

void finishRun(HWND dialog) {
  if (runState.errorLines == 0 || runState.stopState != StopState::None) {
    EndDialog(dialog, 1);
    return;
  }
  // Errors: the dialog stays so that the log can be read.
  runState.closeOnNextPress = true;
  SetDlgItemTextA(dialog, IDOK, loadText(MsgDone));
  MessageBoxA(dialog, loadText(summaryText()), loadText(MsgErrorCaption), MB_ICONWARNING);
}

void clearTextArea(HWND dialog) {
  HWND text = GetDlgItem(dialog, IDC_START_TEXT);
  if (runState.errorLines == 0) {
    SendMessageA(text, EM_SETSEL, 0, -1);
    SendMessageA(text, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SetFocus(text);
}

}  // namespace

void onExtract(HWND dialog) {
  char destination[kNameCapacity];
  GetDlgItemTextA(dialog, IDC_START_DESTINATION, destination, sizeof(destination));
  if (runState.closeOnNextPress) {
    if (runState.runFinished) runState.stopState = StopState::Finished;
    EndDialog(dialog, 1);
    return;
  }
  clearTextArea(dialog);
  bool accessDenied = false;
  if (!checkAccess(destination, &accessDenied)) {
    handleNoAccess(dialog, destination, accessDenied);
    return;
  }
  runExtractionStep(dialog, destination);
  finishRun(dialog);
}

void onCancel(HWND dialog) {
  if (runState.extractionRunning) {
    runState.stopState = StopState::CancelRequested;
    // With errors in the log the dialog stays until the run has ended.
    if (runState.errorLines > 0) return;
  }
  runState.stopState = StopState::Finished;
  EndDialog(dialog, 0);
}
