// RENAMEDLG: a new name for the file being extracted.
#include "frontend/run_state.h"
#include "resources/resource_ids.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/window_ui.h"

namespace {

constexpr int kNewNameLimit = 80;  // 79 characters and the terminator

INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "RENAMEDLG");
  if (message == WM_INITDIALOG) {
    // The caller's buffer rides with the window for the OK handler.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    const char* name = reinterpret_cast<const char*>(lParam);
    SetDlgItemTextA(dialog, IDC_RENAME_OLD, name);
    // Both fields start with the current name, so the user edits the old name instead of typing
    // from empty.
    SetDlgItemTextA(dialog, IDC_RENAME_NEW, name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
    // At most 79 characters and the terminator reach the caller's buffer, so a 100-character name
    // comes back as its first 79.
    SendDlgItemMessageA(dialog, IDC_RENAME_NEW, WM_GETTEXT, kNewNameLimit, reinterpret_cast<LPARAM>(name));
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool runRenameDialog(char* fileName) {
  // Only result 1 (OK) is true; Cancel's 0 and the -1 of a dialog that could not be made are
  // false.
  return DialogBoxParamA(dialogInstance(), "RENAMEDLG", static_cast<HWND>(runState.startDialog), renameDialogProc,
                         reinterpret_cast<LPARAM>(fileName)) == 1;
}
