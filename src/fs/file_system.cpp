#include "fs/file_system.h"

#include "archive/disk_file.h"
#include "fs/paths.h"
#include "platform/platform.h"
#include "text/code_pages.h"
#include "text/dbcs_table.h"

namespace {

// The wide name the platform call should get: none when the narrow call is
// to be used.
const WideChar* wideChoice(const WideChar* wideName) {
  return wideCallsAvailable() && wideName && wideName[0] ? wideName : nullptr;
}

const char* stepChar(const char* p) { return dbcsTable.multiByte ? nextChar(&dbcsTable, p) : p + 1; }

// The folder named by the first `narrowLength` bytes of `path` and the first
// `wideLength` characters of `widePath` (when that is used). When the narrow
// path has ended before, the wide prefix converted to ANSI names it.
bool createPrefix(const char* path, size_t narrowLength, bool narrowEnded, const WideChar* widePath,
                  size_t wideLength) {
  char narrow[kNameCapacity];
  WideChar wide[kNameCapacity];
  if (widePath) {
    for (size_t i = 0; i < wideLength; i++) wide[i] = widePath[i];
    wide[wideLength] = 0;
  }
  if (narrowEnded && widePath) {
    if (!wideToAnsi(wide, narrow, kNameCapacity)) narrow[0] = 0;
  } else {
    for (size_t i = 0; i < narrowLength; i++) narrow[i] = path[i];
    narrow[narrowLength] = 0;
  }
  return createDirectoryEntry(narrow, widePath ? wide : nullptr, 0) == FolderCreated;
}

}  // namespace

bool fileExists(const char* name, const WideChar* wideName) {
  return plat::getFileAttributes(name, wideChoice(wideName)) != plat::kInvalidAttributes;
}

uint32_t getAttributes(const char* name, const WideChar* wideName) {
  return plat::getFileAttributes(name, wideChoice(wideName));
}

bool isFolderAttribute(uint32_t attributes) {
  return attributes != plat::kInvalidAttributes && (attributes & plat::AttributeDirectory) != 0;
}

bool setAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  return plat::setFileAttributes(name, wideChoice(wideName), attributes);
}

bool deleteFileByName(const char* name, const WideChar* wideName) {
  return plat::deleteFile(name, wideChoice(wideName));
}

int createDirectoryEntry(const char* name, const WideChar* wideName, uint32_t attributes) {
  if (plat::createDirectory(name, wideChoice(wideName))) {
    setAttributes(name, wideName, attributes);
    return FolderCreated;
  }
  uint32_t error = plat::lastError();
  return error == plat::kErrorFileNotFound || error == plat::kErrorPathNotFound ? FolderParentMissing
                                                                                 : FolderFailed;
}

// Narrow position and wide index move in step, one character each; the walk
// follows the wide path when it is given and not empty, else the narrow one,
// for at most kNameCapacity elements. Only '\' ends a component here.
bool createPathDirectories(const char* path, const WideChar* widePath, bool lastIsFile) {
  const WideChar* wide = widePath && widePath[0] ? widePath : nullptr;
  bool allCreated = true;
  const char* narrow = path;
  for (size_t w = 0;; w++) {
    int c = wide ? wide[w] : *narrow;
    size_t walked = wide ? w : static_cast<size_t>(narrow - path);
    if (c == 0 || walked >= kNameCapacity) break;
    if (c == '\\' && !createPrefix(path, static_cast<size_t>(narrow - path), *narrow == 0, wide, w)) {
      allCreated = false;
    }
    if (*narrow) narrow = stepChar(narrow);
  }
  if (!lastIsFile && !isPathSeparator(*lastChar(path))) {
    if (createDirectoryEntry(path, widePath, 0) != FolderCreated) allCreated = false;
  }
  return allCreated;
}

void setTimesByName(const char* name, const TimeRecord* modification, const TimeRecord* creation,
                    const TimeRecord* access) {
  if (!wideCallsAvailable()) return;
  uint64_t times[3];
  const TimeRecord* records[3] = {creation, access, modification};
  const uint64_t* given[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; i++) {
    // A stored time that is no valid date is not applied.
    if (isTimeSet(records[i]) && timeToFileTime(records[i], &times[i])) given[i] = &times[i];
  }
  uint32_t attributes = getAttributes(name, nullptr);
  bool cleared = attributes != plat::kInvalidAttributes && (attributes & plat::AttributeReadOnly);
  if (cleared) clearAttributes(name, nullptr);
  plat::FileHandle file = plat::openFile(name, nullptr, plat::AccessWrite, plat::ShareRead | plat::ShareWrite,
                                         plat::OpenExisting, plat::FlagBackupSemantics);
  if (file == plat::kNoFile) return;
  plat::setFileTimes(file, given[0], given[1], given[2]);
  plat::closeFile(file);
  if (cleared) setAttributes(name, nullptr, attributes);
}
