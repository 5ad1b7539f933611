// The platform's open and save dialogs, used to locate the next volume.
#include "ui/win32/window_ui.h"

#include <cderr.h>
#include <commdlg.h>

#include "text/base.h"
#include "ui/messages.h"

namespace {

// The start of the last path component of `name`.
const char* lastComponent(const char* name) {
  const char* part = name;
  for (const char* p = name; *p; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  }
  return part;
}

// "pattern\0pattern\0All files\0*\0\0" into `filter`.
void buildFilter(char* filter, int capacity, const char* pattern) {
  const char* pieces[4] = {pattern, pattern, loadText(MsgAllFiles), "*"};
  int length = 0;
  for (int i = pattern ? 0 : 2; i < 4; i++) {
    int n = lstrlenA(pieces[i]);
    if (length + n + 2 > capacity) break;
    lstrcpyA(filter + length, pieces[i]);
    length += n + 1;
  }
  filter[length] = 0;
}

}  // namespace

bool chooseFile(HWND owner, const char* title, char* fileName, bool save, const char* pattern) {
  char filter[2 * kNameCapacity + 300];
  buildFilter(filter, sizeof(filter), pattern);
  char currentFolder[kNameCapacity];
  bool bareName = lastComponent(fileName) == fileName;
  if (bareName && !GetCurrentDirectoryA(sizeof(currentFolder), currentFolder)) bareName = false;
  OPENFILENAMEA dialog;
  ZeroMemory(&dialog, sizeof(dialog));
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // 76 bytes on the 32-bit module
  dialog.hwndOwner = owner;
  dialog.hInstance = dialogInstance();
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = kNameCapacity;
  dialog.lpstrTitle = title;
  dialog.lpstrInitialDir = bareName ? currentFolder : nullptr;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  for (int attempt = 0; attempt < 2; attempt++) {
    BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
    if (chosen) return true;
    // A name the dialog refuses to start with: once more with an empty one.
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    fileName[0] = 0;
  }
  return false;
}
