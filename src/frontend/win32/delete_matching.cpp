// Delete: earlier files and folders matching a mask in the destination,
// removed before extraction. A file that cannot be deleted is moved out of
// the way and deleted at the next restart.
#include "extract/masks.h"
#include "frontend/post_actions.h"
#include "frontend/win32/module.h"
#include "fs/directory_scan.h"
#include "fs/paths.h"
#include "platform/platform.h"

#include <shellapi.h>

namespace {

// A drive or share root: wildcard deletes never remove folders there.
bool isRootFolder(const char* folder) {
  int length = lstrlenA(folder);
  if (length < 4) return true;
  char root[kNameCapacity + 1];
  pathRoot(folder, root);
  int rootLength = lstrlenA(root);
  if (rootLength > 0 && root[rootLength - 1] != '\\') rootLength++;
  return length <= rootLength;
}

void deleteFolderTree(const char* folder) {
  char list[kNameCapacity + 2];
  lstrcpynA(list, folder, kNameCapacity);
  list[lstrlenA(list) + 1] = 0;  // the shell's list ends with two NULs
  SHFILEOPSTRUCTA operation;
  ZeroMemory(&operation, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = list;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}

// A file in use: renamed to "<name>.<n>.tmp" and deleted at the next restart.
void moveAside(const char* name) {
  char spare[kNameCapacity + 32];
  for (int number = 0;; number++) {
    wsprintfA(spare, "%.1023s.%d.tmp", name, number);
    if (GetFileAttributesA(spare) == INVALID_FILE_ATTRIBUTES) break;
  }
  if (MoveFileA(name, spare) && plat::ntMajorVersion() != 0) MoveFileExA(spare, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

void deleteMatching(const char* mask) {
  char folder[kNameCapacity];
  DWORD n = GetCurrentDirectoryA(sizeof(folder), folder);
  if (n == 0 || n >= sizeof(folder)) return;
  char pattern[2 * kNameCapacity];
  wsprintfA(pattern, "%s%s%.1023s", folder, folder[n - 1] == '\\' ? "" : "\\", mask);
  if (lstrlenA(pattern) >= kNameCapacity) return;
  DirectoryScan scan;
  beginScan(&scan);
  setScanMask(&scan, pattern);
  FindRecord record;
  while (nextScanEntry(&scan, &record)) {
    SetFileAttributesA(record.name, 0);
    if (record.isFolder && plat::ntMajorVersion() != 4) {
      if (isRootFolder(folder) && hasWildcards(mask, nullptr)) break;
      deleteFolderTree(record.name);
    }
    if (GetFileAttributesA(record.name) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(record.name)) {
      moveAside(record.name);
    }
  }
  endScan(&scan);
}
