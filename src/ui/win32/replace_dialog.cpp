// REPLACEFILEDLG: an existing file and the one from the archive side by side,
// with the six answers of the overwrite question.
#include "ui/win32/window_ui.h"

#include <shellapi.h>

#include "frontend/run_state.h"
#include "resources/resource_ids.h"
#include "ui/messages.h"
#include "ui/win32/dialog_hook.h"

namespace {

// runReplaceDialog passes this through lParam to WM_INITDIALOG; it lives on the caller's stack for
// the modal run.
struct ReplaceRequest {
  const char* fileName;
  uint32_t newSize;
  uint32_t newDosTime;  // date in the high 16 bits, time in the low 16
};

// "изменён <date> <time>" into control `id`.
void showTime(HWND dialog, int id, const FILETIME& time) {
  SYSTEMTIME st;
  // A time that cannot be converted leaves the control with its template text.
  if (!FileTimeToSystemTime(&time, &st)) return;
  char date[51], clock[51], line[200];
  date[0] = clock[0] = 0;
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, date, 50);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, clock, 50);
  wsprintfA(line, "%s %s %s", loadText(MsgModified), date, clock);
  SetDlgItemTextA(dialog, id, line);
}

// "<size> байт" into control `id`.
void showSize(HWND dialog, int id, uint32_t size) {
  char number[20], line[300];
  formatNumber(static_cast<int32_t>(size), number);
  wsprintfA(line, "%s %s", number, loadText(MsgBytes));
  SetDlgItemTextA(dialog, id, line);
}

void showBothFiles(HWND dialog, const char* name, const ReplaceRequest* request, HICON icon) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // When the existing file cannot be found, only the name and the old icon are shown, with no time
  // or size on either side.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FILETIME local;
  // The file system stores UTC; the dialog shows local time, like the archived one.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local)) showTime(dialog, IDC_REPLACE_OLD_TIME, local);
  // Folders have no size to show, and only the low 32 bits of a file's size are used.
  if (!folder) showSize(dialog, IDC_REPLACE_OLD_SIZE, found.nFileSizeLow);
  // The new side shares the old file's icon handle, so one DestroyIcon at the end frees it.
  SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  // The packed time splits as, for 0x5A213C00, date word 0x5A21 and time word 0x3C00.
  FILETIME archived;
  // The archived time is local time already.
  if (DosDateTimeToFileTime(static_cast<WORD>(request->newDosTime >> 16),
                            static_cast<WORD>(request->newDosTime), &archived)) {
    showTime(dialog, IDC_REPLACE_NEW_TIME, archived);
  }
  // A folder arriving with size 0 shows no size, matching the existing folder.
  if (!(folder && request->newSize == 0)) showSize(dialog, IDC_REPLACE_NEW_SIZE, request->newSize);
}

void setUpReplaceDialog(HWND dialog, const ReplaceRequest* request) {
  char name[kNameCapacity];
  lstrcpynA(name, request->fileName, sizeof(name));
  // Forward slashes become backslashes, stepping by whole characters so multi-byte names stay
  // intact, before the name is shown and given to the shell and the file search.
  for (char* p = name; *p; p = CharNextA(p)) {
    if (*p == '/') *p = '\\';
  }
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);
  SHFILEINFOA info;
  // Zeroed so that a failed SHGetFileInfoA leaves hIcon null and both icon controls empty.
  ZeroMemory(&info, sizeof(info));
  SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON);
  SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
  showBothFiles(dialog, name, request, info.hIcon);
}

// The dialog result of a button, 0 for other commands.
int answerOf(WORD id) {
  switch (id) {
    case IDC_REPLACE_YES: return 1;
    case IDC_REPLACE_NO: return 2;
    case IDC_REPLACE_YES_ALL: return 3;
    case IDC_REPLACE_RENAME: return 4;
    case IDC_REPLACE_CANCEL:
    // IDCANCEL (Esc or the close box) counts the same as the dialog's own cancel button.
    case IDCANCEL: return 5;
    case IDC_REPLACE_NO_ALL: return 6;
    default: return 0;
  }
}

INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    setUpReplaceDialog(dialog, reinterpret_cast<const ReplaceRequest*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int answer = answerOf(LOWORD(wParam));
  if (answer == 0) return FALSE;
  // The icon from SHGetFileInfoA is the dialog's to free, so it is taken back from the control
  // before the window goes.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon) DestroyIcon(icon);
  EndDialog(dialog, answer);
  return TRUE;
}

}  // namespace

int runReplaceDialog(const char* fileName, uint32_t newSize, uint32_t newDosTime) {
  ReplaceRequest request = {fileName, newSize, newDosTime};
  INT_PTR result = DialogBoxParamA(dialogInstance(), "REPLACEFILEDLG", static_cast<HWND>(runState.startDialog),
                                   replaceDialogProc, reinterpret_cast<LPARAM>(&request));
  // The -1 of a dialog that could not be created, or any value outside 1 to 6, becomes 0.
  return result >= 1 && result <= 6 ? static_cast<int>(result) : 0;
}
