// The extraction log in the start dialog's text area (control 103) and the
// progress bar (control 104). Error lines are bold dark red in the rich-edit
// control; in a plain edit control the format messages do nothing.
#include "ui/win32/window_ui.h"

#include <commctrl.h>
#include <richedit.h>

#include "frontend/run_state.h"
#include "resources/resource_ids.h"
#include "ui/win32/html_viewer.h"

namespace {

constexpr WPARAM kEnd = 100000000;  // a caret position past any log
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

HWND logControl() {
  return runState.startDialog ? GetDlgItem(static_cast<HWND>(runState.startDialog), IDC_START_TEXT) : nullptr;
}

// The first line replaces the intro text by the log.
void startLog(HWND log) {
  closeViewerWindow(runState.textViewer);
  ShowWindow(log, SW_SHOW);
  SendMessageA(log, EM_SETSEL, 0, -1);
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  runState.logStarted = true;
}

void applyFormat(HWND log, CHARFORMATA* format) {
  SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(format));
}

}  // namespace

void appendWindowLogLine(const char* text, bool isError) {
  HWND log = logControl();
  if (!log) return;
  if (!runState.logStarted) startLog(log);
  SendMessageA(log, EM_SETSEL, kEnd, kEnd);
  CHARFORMATA format;
  ZeroMemory(&format, sizeof(format));
  format.cbSize = sizeof(format);  // 60
  SendMessageA(log, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | CFE_BOLD;
    format.crTextColor = kErrorColour;
    format.dwMask |= CFM_COLOR;
  }
  applyFormat(log, &format);
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(log, EM_SETSEL, kEnd, kEnd);
  if (isError) {
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    applyFormat(log, &format);
  }
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void setWindowProgress(int percent) {
  if (!runState.startDialog) return;
  SendDlgItemMessageA(static_cast<HWND>(runState.startDialog), IDC_START_PROGRESS, PBM_SETPOS,
                      static_cast<WPARAM>(percent), 0);
}
