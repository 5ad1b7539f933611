// Files through the kernel handle calls: open, read, write, position, times.
#include "platform/win32/win32_common.h"

namespace plat {

namespace {

// Maps the access bits to generic rights; with neither bit set the handle gets neither read nor
// write access.
DWORD accessFlags(unsigned access) {
  DWORD flags = 0;
  if (access & AccessRead) flags |= GENERIC_READ;
  if (access & AccessWrite) flags |= GENERIC_WRITE;
  return flags;
}

// Share bits left clear deny other opens that read or write the file while this handle is open.
DWORD shareFlags(unsigned share) {
  DWORD flags = 0;
  if (share & ShareRead) flags |= FILE_SHARE_READ;
  if (share & ShareWrite) flags |= FILE_SHARE_WRITE;
  return flags;
}

// Starts from FILE_ATTRIBUTE_NORMAL and adds the scan and backup flags; backup semantics is what
// lets a folder be opened through CreateFile.
DWORD attributeFlags(unsigned flags) {
  DWORD result = FILE_ATTRIBUTE_NORMAL;
  if (flags & FlagSequentialScan) result |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (flags & FlagBackupSemantics) result |= FILE_FLAG_BACKUP_SEMANTICS;
  return result;
}

}  // namespace

FileHandle openFile(const char* name, const WideChar* wideName, unsigned access, unsigned share,
                    Disposition disposition, unsigned flags) {
  // Any disposition other than CreateAlways opens an existing file and fails when it is missing.
  DWORD how = disposition == CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE h = hasWide(wideName)
                 ? CreateFileW(asWide(wideName), accessFlags(access), shareFlags(share), nullptr, how,
                               attributeFlags(flags), nullptr)
                 : CreateFileA(name, accessFlags(access), shareFlags(share), nullptr, how,
                               attributeFlags(flags), nullptr);
  // INVALID_HANDLE_VALUE becomes kNoFile, so callers compare against kNoFile and not the Win32
  // value.
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

bool closeFile(FileHandle file) { return CloseHandle(asHandle(file)) != 0; }

bool readFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  DWORD got = 0;
  // got starts at zero, so done is defined even when ReadFile fails before reading.
  BOOL ok = ReadFile(asHandle(file), buffer, count, &got, nullptr);
  *done = got;
  return ok != 0;
}

bool writeFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  BOOL ok = WriteFile(asHandle(file), buffer, count, &put, nullptr);
  *done = put;
  return ok != 0;
}

bool seekFile(FileHandle file, int64_t offset, SeekOrigin origin, int64_t* newPosition) {
  // The table follows the order of SeekOrigin, so origin must be one of its three values.
  static const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  // The 64-bit offset is split: its high half goes through `high`, which SetFilePointer overwrites
  // with the high half of the new position.
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = SetFilePointer(asHandle(file), static_cast<LONG>(offset), &high, methods[origin]);
  // 0xFFFFFFFF is also a valid low half; only the last error tells them apart.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  // Worked: high 1 and low 0x10 give the position 0x100000010.
  if (newPosition) *newPosition = (static_cast<int64_t>(high) << 32) | low;
  return true;
}

bool truncateFile(FileHandle file) { return SetEndOfFile(asHandle(file)) != 0; }

bool setFileTimes(FileHandle file, const uint64_t* creation, const uint64_t* access,
                  const uint64_t* modification) {
  FILETIME c, a, m;
  // A null time is passed on as null, which leaves that time of the file unchanged.
  if (creation) c = toFileTime(*creation);
  if (access) a = toFileTime(*access);
  if (modification) m = toFileTime(*modification);
  return SetFileTime(asHandle(file), creation ? &c : nullptr, access ? &a : nullptr,
                     modification ? &m : nullptr) != 0;
}

FileKind fileKind(FileHandle file) {
  switch (GetFileType(asHandle(file))) {
    case FILE_TYPE_DISK: return FileKindDisk;
    case FILE_TYPE_CHAR: return FileKindChar;
    case FILE_TYPE_PIPE: return FileKindPipe;
    default: return FileKindUnknown;
  }
}

FileHandle standardOutput() { return reinterpret_cast<FileHandle>(GetStdHandle(STD_OUTPUT_HANDLE)); }
FileHandle standardError() { return reinterpret_cast<FileHandle>(GetStdHandle(STD_ERROR_HANDLE)); }

}  // namespace plat
