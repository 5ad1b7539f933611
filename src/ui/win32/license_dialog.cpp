// LICENSEDLG: the license text of the script, to accept before anything
// happens. Without a License text it closes at once as accepted.
#include "frontend/run_state.h"
#include "frontend/script.h"
#include "resources/resource_ids.h"
#include "text/memory.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/html_viewer.h"
#include "ui/win32/window_ui.h"

namespace {

constexpr UINT kExLimitText = WM_USER + 53;       // EM_EXLIMITTEXT
constexpr UINT kSetBackgroundColour = WM_USER + 67;  // EM_SETBKGNDCOLOR

void setUpLicenseDialog(HWND dialog) {
  if (runState.sideBitmap) {
    SendDlgItemMessageA(dialog, IDC_LICENSE_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(runState.sideBitmap));
  }
  if (runState.appIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(runState.appIcon));
  // Rich-edit messages; the plain edit control of the template ignores them.
  SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, kExLimitText, 0, 65536);
  SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, kSetBackgroundColour, 0, GetSysColor(COLOR_BTNFACE));
  runScriptPass(dialog, runState.commentText, ScriptPass::LicenseDialog);
  if (!runState.licenseText) {
    EndDialog(dialog, 1);
    return;
  }
  showHtml(runState.licenseViewer, dialogInstance(), GetDlgItem(dialog, IDC_LICENSE_TEXT), runState.licenseText);
  freeBlock(runState.licenseText);
  runState.licenseText = nullptr;
}

}  // namespace

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "LICENSEDLG");
  if (message == WM_INITDIALOG) {
    setUpLicenseDialog(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}
