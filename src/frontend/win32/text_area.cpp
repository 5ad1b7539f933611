// The start dialog's text area: the template's plain edit control is replaced
// by a rich-edit control, which can show the log's bold red error lines.
#include "frontend/win32/module.h"
#include "resources/resource_ids.h"

namespace {

constexpr LPARAM kTextLimit = 4194304;  // 4 MiB of log
constexpr UINT kExLimitText = WM_USER + 53;  // EM_EXLIMITTEXT

}  // namespace

void replaceTextArea(HWND dialog) {
  HWND old = GetDlgItem(dialog, IDC_START_TEXT);
  if (!old) return;
  RECT r;
  GetWindowRect(old, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // A child's menu handle is its id: release it while the new control is
  // created, so that exactly one control answers to 103.
  SetWindowLongPtrA(old, GWLP_ID, 0);
  HWND rich = CreateWindowExA(0, "RichEdit", "",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                                  ES_MULTILINE | ES_AUTOVSCROLL,
                              r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_START_TEXT)), moduleInstance(),
                              nullptr);
  if (!rich) {
    SetWindowLongPtrA(old, GWLP_ID, IDC_START_TEXT);
    return;
  }
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(old);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, kExLimitText, 0, kTextLimit);
}
