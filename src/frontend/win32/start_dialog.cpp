// The start dialog STARTDLG: its procedure and its set-up, which reads the
// comment, runs the script passes up to the license and starts a silent run.
#include "archive/error_reporter.h"
#include "frontend/run_state.h"
#include "frontend/script.h"
#include "frontend/win32/module.h"
#include "resources/resource_ids.h"
#include "text/memory.h"
#include "ui/messages.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/html_viewer.h"
#include "ui/win32/window_ui.h"

namespace {

void showPictures(HWND dialog) {
  if (runState.appIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(runState.appIcon));
  if (runState.sideBitmap) {
    SendDlgItemMessageA(dialog, IDC_START_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(runState.sideBitmap));
  }
}

void showInitialDestination(HWND dialog) {
  char destination[kNameCapacity];
  if (runState.destinationOverride[0]) {
    lstrcpynA(destination, runState.destinationOverride, sizeof(destination));
  } else if (!GetCurrentDirectoryA(sizeof(destination), destination)) {
    destination[0] = 0;
  }
  SetDlgItemTextA(dialog, IDC_START_DESTINATION, destination);
  enableAutoComplete(GetDlgItem(dialog, IDC_START_DESTINATION));
}

void showText(HWND dialog, const char* text) {
  showHtml(runState.textViewer, moduleInstance(), GetDlgItem(dialog, IDC_START_TEXT), text);
}

// The intro of the string table, used when the script brings no Text.
void showDefaultIntro(HWND dialog) {
  // Six texts of at most 255 characters, each after a space; the viewer may
  // keep the text, so it lives as long as the process.
  static char intro[6 * 256 + 8];
  int length = 0;
  for (unsigned id = MsgIntroFirst; id <= MsgIntroLast; id++) {
    intro[length++] = ' ';
    const char* part = loadText(id);
    int n = lstrlenA(part);
    copyBytes(intro + length, part, static_cast<size_t>(n));
    length += n;
  }
  intro[length] = 0;
  if (runState.silentMode == 0) showText(dialog, intro);
}

// The passes that need the script and the license; false when the license
// was declined and the dialog is ending.
bool runScriptedSetUp(HWND dialog) {
  runScriptPass(dialog, runState.commentText, ScriptPass::InitDialog);
  if (runState.introText && runState.silentMode == 0) {
    showText(dialog, runState.introText);
    freeBlock(runState.introText);
    runState.introText = nullptr;
  }
  if (runState.silentMode != 1 &&
      DialogBoxParamA(moduleInstance(), "LICENSEDLG", nullptr, licenseDialogProc, 0) == 0) {
    runState.stopState = StopState::CancelRequested;
    EndDialog(dialog, 1);
    return false;
  }
  runScriptPass(dialog, runState.commentText, ScriptPass::AfterLicense);
  return true;
}

void startSilentRun(HWND dialog) {
  if (runState.silentMode == 0 || runState.stopState != StopState::None) return;
  // Mode 1 runs everything now, before the dialog is ever shown; the other
  // modes start once it is on screen.
  if (runState.silentMode == 1) {
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  } else {
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
}

void onBrowse(HWND dialog) {
  char folder[kNameCapacity];
  if (browseForFolder(dialog, loadText(MsgChooseFolder), folder)) {
    SetDlgItemTextA(dialog, IDC_START_DESTINATION, folder);
  }
}

}  // namespace

void setUpStartDialog(HWND dialog) {
  runState.startDialog = runState.messageOwner = dialog;
  showPictures(dialog);
  replaceTextArea(dialog);
  showInitialDestination(dialog);
  runState.logStarted = false;
  readArchiveComment(runState.moduleFileName, &runState.commentText, &runState.commentLength);
  // Problems met while reading the comment stay in the log but do not count
  // as errors of the run: a module without an archive, run silently, must
  // end with the driver's exit code instead of waiting at the summary.
  runState.errorLines = 0;
  if (runState.commentLength > 0) runScriptPass(dialog, runState.commentText, ScriptPass::Prepare);
  if (!runState.logStarted) showDefaultIntro(dialog);
  if (runState.commentLength > 0 && !runScriptedSetUp(dialog)) return;
  if (runState.silentMode == 2) enableControl(dialog, IDC_START_DESTINATION, false);
  if (runState.tempMode) {
    enableControl(dialog, IDC_START_BROWSE, false);
    enableControl(dialog, IDC_START_DESTINATION, false);
  }
  startSilentRun(dialog);
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "STARTDLG");
  if (message == WM_INITDIALOG) {
    setUpStartDialog(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      onExtract(dialog);
      return TRUE;
    case IDCANCEL:
      onCancel(dialog);
      return TRUE;
    case IDC_START_BROWSE:
      onBrowse(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}
