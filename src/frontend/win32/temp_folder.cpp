// The temporary folder of TempMode: a fresh "JoxSFX<n>" under the system's
// temporary folder, removed with everything in it at the end of the run.
#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "frontend/win32/module.h"
#include "resources/resource_ids.h"

#include <shellapi.h>

namespace {

constexpr char kTempPrefix[] = "JoxSFX";
constexpr int kTempPrefixLength = sizeof(kTempPrefix) - 1;

}  // namespace

void chooseTempFolder(void* window) {
  char folder[kNameCapacity];
  DWORD n = GetTempPathA(sizeof(folder), folder);
  if (n == 0 || n >= sizeof(folder) - 32) return;
  if (folder[n - 1] != '\\') lstrcpyA(folder + n, "\\");
  char name[kNameCapacity];
  for (unsigned number = 0;; number++) {
    wsprintfA(name, "%s%s%u", folder, kTempPrefix, number);
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) break;
  }
  SetDlgItemTextA(static_cast<HWND>(window), IDC_START_DESTINATION, name);
}

void removeTempFolder() {
  // Two bytes more than a path: the shell wants the list ended by two NULs.
  char folder[kNameCapacity + 2];
  DWORD n = GetCurrentDirectoryA(kNameCapacity, folder);
  if (n == 0 || n >= kNameCapacity || runState.tempModeDeclined) return;
  const char* last = folder;
  for (const char* p = folder; *p; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/') last = p + 1;
  }
  // Only a folder of our own naming is ever removed.
  if (lstrlenA(last) < kTempPrefixLength ||
      CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, last, kTempPrefixLength, kTempPrefix,
                     kTempPrefixLength) != CSTR_EQUAL) {
    return;
  }
  SetCurrentDirectoryA("..");
  folder[n + 1] = 0;
  SHFILEOPSTRUCTA operation;
  ZeroMemory(&operation, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = folder;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}
