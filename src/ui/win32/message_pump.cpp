// The one message pump of a running extraction, and the end of a run that a
// fatal error aborted: the start dialog stays until the user closes it.
#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "ui/messages.h"
#include "ui/win32/window_ui.h"

namespace {

enum class Pumped { Nothing, One, Quit };

Pumped pumpOne() {
  MSG message;
  // One message per call: a burst is worked off over several calls.
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return Pumped::Nothing;
  if (GetMessageA(&message, nullptr, 0, 0) <= 0) return Pumped::Quit;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return Pumped::One;
}

// Until the user closes the dialog with button 1 or Cancel.
void waitForDialogEnd() {
  while (runState.stopState != StopState::Finished) {
    Pumped pumped = pumpOne();
    // The session is ending: nobody is left to close the dialog.
    if (pumped == Pumped::Quit) break;
    // An empty queue: sleep until something arrives instead of spinning.
    if (pumped == Pumped::Nothing) WaitMessage();
  }
}

}  // namespace

void pumpWindowMessage() { pumpOne(); }

void finishWindowRunOnAbort() {
  HWND dialog = static_cast<HWND>(runState.startDialog);
  // A dialog that Cancel has already ended is not shown again.
  if (runState.stopState == StopState::Finished) dialog = nullptr;
  runState.closeOnNextPress = true;
  if (dialog) {
    SetDlgItemTextA(dialog, IDOK, loadText(MsgDone));
    // The extraction step disabled the button; "Готово" must be pressable.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  }
  runState.extractionRunning = false;
  runState.runFinished = true;
  if (dialog) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (runState.commentLength == 0 && !runState.logStarted) {
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      waitForDialogEnd();
    }
  }
  if (runState.tempMode) removeTempFolder();
}
