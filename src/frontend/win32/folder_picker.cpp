// The shell's folder picker for the browse button, with the shell task
// allocator kept for the whole run, and file-system suggestions while the
// destination is typed.
#include "frontend/win32/module.h"

#include <objbase.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/win32/win32_libraries.h"

namespace {

IMalloc* shellAllocator = nullptr;

typedef HRESULT(WINAPI* AutoCompleteCall)(HWND, DWORD);
constexpr DWORD kFileSystemOnly = 0x10;  // SHACF_FILESYS_ONLY

}  // namespace

void acquireShellAllocator() {
  if (FAILED(SHGetMalloc(&shellAllocator))) shellAllocator = nullptr;
}

void releaseShellAllocator() {
  if (shellAllocator) shellAllocator->Release();
  shellAllocator = nullptr;
}

bool browseForFolder(HWND owner, const char* title, char* path) {
  if (!shellAllocator) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info;
  ZeroMemory(&info, sizeof(info));
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 0x41
  LPITEMIDLIST items = SHBrowseForFolderA(&info);
  if (!items) return false;
  // SHGetPathFromIDListA writes at most MAX_PATH characters.
  bool found = SHGetPathFromIDListA(items, path) != 0;
  shellAllocator->Free(items);
  return found;
}

bool specialFolderPath(int folderId, char* path) {
  LPITEMIDLIST items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, &items)) || !items) return false;
  bool found = SHGetPathFromIDListA(items, path) != 0;
  if (shellAllocator) shellAllocator->Free(items);
  return found;
}

void enableAutoComplete(HWND control) {
  if (plat::ntMajorVersion() < 5) return;
  // Only when the shell's helper library is already in the process; it is
  // never loaded for this.
  static bool looked = false;
  static AutoCompleteCall autoComplete = nullptr;
  if (!looked) {
    HMODULE helpers = GetModuleHandleA("shlwapi.dll");
    autoComplete = plat::asFunction<AutoCompleteCall>(plat::libraryFunction(helpers, "SHAutoComplete"));
    looked = true;
  }
  if (!autoComplete) return;
  char className[16];
  GetClassNameA(control, className, sizeof(className));
  if (lstrcmpiA(className, "EDIT") != 0) control = FindWindowExA(control, nullptr, "EDIT", nullptr);
  if (control) autoComplete(control, kFileSystemOnly);
}
