// Names in the file system: attributes, delete, folders, moves and the
// directory search, each with the wide call when a wide name is known.
#include "platform/win32/win32_common.h"
#include "text/memory.h"

namespace plat {

// Takes the wide call when the wide name is non-null and not empty; the result is
// INVALID_FILE_ATTRIBUTES when the call fails.
uint32_t getFileAttributes(const char* name, const WideChar* wideName) {
  return hasWide(wideName) ? GetFileAttributesW(asWide(wideName)) : GetFileAttributesA(name);
}

bool setFileAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  return (hasWide(wideName) ? SetFileAttributesW(asWide(wideName), attributes)
                            : SetFileAttributesA(name, attributes)) != 0;
}

bool deleteFile(const char* name, const WideChar* wideName) {
  return (hasWide(wideName) ? DeleteFileW(asWide(wideName)) : DeleteFileA(name)) != 0;
}

bool createDirectory(const char* name, const WideChar* wideName) {
  return (hasWide(wideName) ? CreateDirectoryW(asWide(wideName), nullptr)
                            : CreateDirectoryA(name, nullptr)) != 0;
}

bool removeDirectory(const char* name, const WideChar* wideName) {
  return (hasWide(wideName) ? RemoveDirectoryW(asWide(wideName)) : RemoveDirectoryA(name)) != 0;
}

// Moves use the narrow names only.
bool moveFile(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

bool deleteFileAtReboot(const char* name) {
  // A null destination with MOVEFILE_DELAY_UNTIL_REBOOT records the file for deletion at the next
  // restart instead of deleting it now.
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

namespace {

// Fills the fields both search forms share; the size joins its two 32-bit halves, so high 1 and
// low 5 give 4294967301.
void takeCommon(FindData* data, DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& creation,
                const FILETIME& access, const FILETIME& write) {
  data->attributes = attributes;
  data->size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  data->creationTime = fromFileTime(creation);
  data->accessTime = fromFileTime(access);
  data->writeTime = fromFileTime(write);
}

void takeWide(FindData* data, const WIN32_FIND_DATAW& found) {
  // Zeroing the whole record leaves the narrow names empty, so which names are set shows which
  // search filled it.
  fillBytes(data, 0, sizeof(*data));
  takeCommon(data, found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftCreationTime,
             found.ftLastAccessTime, found.ftLastWriteTime);
  // Copies the full size of the record's field from the Win32 name array.
  copyBytes(data->wideName, found.cFileName, sizeof(data->wideName));
  copyBytes(data->wideAlternateName, found.cAlternateFileName, sizeof(data->wideAlternateName));
}

void takeNarrow(FindData* data, const WIN32_FIND_DATAA& found) {
  fillBytes(data, 0, sizeof(*data));
  takeCommon(data, found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftCreationTime,
             found.ftLastAccessTime, found.ftLastWriteTime);
  copyBytes(data->name, found.cFileName, sizeof(data->name));
  copyBytes(data->alternateName, found.cAlternateFileName, sizeof(data->alternateName));
}

// INVALID_HANDLE_VALUE becomes kNoFind, the value findClose skips.
FindHandle toFind(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFind : reinterpret_cast<FindHandle>(h); }

}  // namespace

FindHandle findFirstWide(const WideChar* pattern, FindData* data) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(asWide(pattern), &found);
  // On a failed search `data` is left as it was; only the returned kNoFind tells the caller.
  if (h != INVALID_HANDLE_VALUE) takeWide(data, found);
  return toFind(h);
}

bool findNextWide(FindHandle handle, FindData* data) {
  WIN32_FIND_DATAW found;
  // A false answer covers both the end of the listing and an error; the last error tells them
  // apart.
  if (!FindNextFileW(reinterpret_cast<HANDLE>(handle), &found)) return false;
  takeWide(data, found);
  return true;
}

FindHandle findFirstNarrow(const char* pattern, FindData* data) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h != INVALID_HANDLE_VALUE) takeNarrow(data, found);
  return toFind(h);
}

bool findNextNarrow(FindHandle handle, FindData* data) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(reinterpret_cast<HANDLE>(handle), &found)) return false;
  takeNarrow(data, found);
  return true;
}

void findClose(FindHandle handle) {
  // kNoFind is ignored, so the result of a failed findFirst can be closed without a check.
  if (handle != kNoFind) FindClose(reinterpret_cast<HANDLE>(handle));
}

}  // namespace plat
