// ASKNEXTVOL: the next volume of a multi-volume archive, typed or chosen.
#include "frontend/run_state.h"
#include "resources/resource_ids.h"
#include "ui/messages.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/window_ui.h"

namespace {

// The expected volume name serves as the file filter, so the platform dialog lists only files of
// that name. A chosen path replaces the edit text; Cancel leaves the edit control as it was.
void browseForVolume(HWND dialog, char* volumeName) {
  // The pattern is the expected name itself, taken before the dialog may
  // change the buffer it lives in.
  char pattern[kNameCapacity];
  const char* part = volumeName;
  for (const char* p = volumeName; *p; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  }
  lstrcpynA(pattern, part, sizeof(pattern));
  if (chooseFile(dialog, loadText(MsgNextVolume), volumeName, false, pattern)) {
    SetDlgItemTextA(dialog, IDC_VOLUME_NAME, volumeName);
  }
}

INT_PTR CALLBACK nextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "ASKNEXTVOL");
  if (message == WM_INITDIALOG) {
    // The caller's buffer pointer stays with the window so each WM_COMMAND can write back into it.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetDlgItemTextA(dialog, IDC_VOLUME_NAME, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  char* volumeName = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (LOWORD(wParam)) {
    case IDC_VOLUME_BROWSE:
      browseForVolume(dialog, volumeName);
      return TRUE;
    case IDOK:
      // The typed text goes back into the caller's buffer only on OK, cut to kNameCapacity bytes.
      GetDlgItemTextA(dialog, IDC_VOLUME_NAME, volumeName, kNameCapacity);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool runNextVolumeDialog(char* volumeName) {
  // DialogBoxParamA gives -1 when the dialog cannot be made, so only OK counts as true. A null
  // start dialog leaves the dialog without an owner.
  return DialogBoxParamA(dialogInstance(), "ASKNEXTVOL", static_cast<HWND>(runState.startDialog),
                         nextVolumeDialogProc, reinterpret_cast<LPARAM>(volumeName)) == 1;
}
