// GETPASSWORD1: the password of an encrypted file (purpose 1) or of an
// archive with encrypted headers (purpose 2).
#include "frontend/run_state.h"
#include "resources/resource_ids.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/window_ui.h"

namespace {

struct PasswordRequest {
  const char* name;
  char* entered;  // kPasswordCapacity bytes
};

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, reinterpret_cast<PasswordRequest*>(lParam)->name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  PasswordRequest* request = reinterpret_cast<PasswordRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (LOWORD(wParam) == IDOK) {
    GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, request->entered, kPasswordCapacity);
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

int runPasswordDialog(int purpose, const char* name, char* entered) {
  HWND owner = static_cast<HWND>(runState.startDialog);
  // Encrypted headers are asked for while a hidden dialog may be the owner:
  // the prompt must not disappear with it.
  if (purpose == 2 && owner && !IsWindowVisible(owner)) owner = nullptr;
  PasswordRequest request = {name, entered};
  INT_PTR result = DialogBoxParamA(dialogInstance(), "GETPASSWORD1", owner, passwordDialogProc,
                                   reinterpret_cast<LPARAM>(&request));
  return result == 1 ? 1 : 0;
}
