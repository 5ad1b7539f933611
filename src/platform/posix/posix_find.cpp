// Directory search in the manner of FindFirstFile: the last component of the
// pattern may hold '*' and '?', matched against whole names with case
// ignored; "." and ".." come first, as Windows returns them in a folder; a
// trailing ".*" also matches a name without a dot, and "*." selects names
// without one.
// A pattern without wildcards finds that one entry. Entries come in the
// order the file system gives them.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

struct FindState {
  DIR* folder;  // null for a search without wildcards
  int dotsLeft;  // "." and ".." still to offer: 2, 1, 0
  size_t folderLength;
  char path[posix::kSystemPathCapacity];  // the folder with its '/', then the entry
  WideChar pattern[kNameCapacity];
};

// Simple case folding of the letters the system meets in names: ASCII,
// Latin-1 and Cyrillic.
uint32_t foldCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  return c;
}

bool hasWildcard(const WideChar* s) {
  for (; *s; s++) {
    if (*s == '*' || *s == '?') return true;
  }
  return false;
}

// '*' matches any run, '?' one character; the last '*' is retried further on
// when the rest does not match, which settles every case without recursion.
// A trailing ".*" may also match the end of the name.
bool matchRun(const WideChar* p, const WideChar* n) {
  const WideChar* star = nullptr;
  const WideChar* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = ++p;
      resume = n;
    } else if (*p && (*p == '?' || foldCase(*p) == foldCase(*n))) {
      p++;
      n++;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  if (*p == '.') {
    p++;
    while (*p == '*') p++;
  }
  return *p == 0;
}

bool hasDot(const WideChar* s) {
  for (; *s; s++) {
    if (*s == '.') return true;
  }
  return false;
}

bool isDotEntry(const WideChar* s) { return s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0)); }

// A pattern that ends in a single '.' (such as "*.") selects names without
// an extension: it matches without that dot, and only names without a dot
// (and the "." and ".." entries).
bool matchPattern(const WideChar* pattern, const WideChar* name) {
  size_t length = 0;
  while (pattern[length]) length++;
  if (length < 2 || pattern[length - 1] != '.' || pattern[length - 2] == '.') return matchRun(pattern, name);
  WideChar trimmed[kNameCapacity];
  for (size_t i = 0; i + 1 < length; i++) trimmed[i] = pattern[i];
  trimmed[length - 1] = 0;
  return (isDotEntry(name) || !hasDot(name)) && matchRun(trimmed, name);
}

// Fills `data` for the entry whose name follows the folder in state->path;
// false when the entry has gone or its name does not fit.
bool describeEntry(FindState* state, const char* entryName, FindData* data) {
  size_t length = strlen(entryName);
  if (state->folderLength + length >= sizeof(state->path)) return false;
  memcpy(state->path + state->folderLength, entryName, length + 1);
  struct stat info;
  if (stat(state->path, &info) != 0 && lstat(state->path, &info) != 0) return false;
  if (!posix::utf8ToWide(entryName, data->wideName, 260)) return false;
  posix::utf8ToAnsi(entryName, data->name, sizeof(data->name));
  data->attributes = posix::attributesOfMode(info.st_mode);
  data->size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data->writeTime = posix::fileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  data->accessTime = posix::fileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
  data->creationTime = data->writeTime;  // no creation time is kept here
  data->wideAlternateName[0] = 0;
  data->alternateName[0] = 0;
  return true;
}

bool offerEntry(FindState* state, const char* entryName, FindData* data) {
  WideChar wide[kNameCapacity];
  if (!posix::utf8ToWide(entryName, wide, kNameCapacity) || !matchPattern(state->pattern, wide)) return false;
  return describeEntry(state, entryName, data);
}

bool nextMatch(FindState* state, FindData* data) {
  if (!state->folder) return false;
  while (state->dotsLeft > 0) {
    const char* dots = state->dotsLeft-- == 2 ? "." : "..";
    if (offerEntry(state, dots, data)) return true;
  }
  while (struct dirent* entry = readdir(state->folder)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (offerEntry(state, entry->d_name, data)) return true;
  }
  return false;
}

// Splits the UTF-8 pattern in state->path into its folder (kept there, with
// the '/') and its last component (into state->pattern).
bool splitPattern(FindState* state) {
  char* slash = strrchr(state->path, '/');
  const char* last = slash ? slash + 1 : state->path;
  if (!*last || !posix::utf8ToWide(last, state->pattern, kNameCapacity)) return false;
  state->folderLength = static_cast<size_t>(last - state->path);
  return true;
}

FindHandle findSingle(FindState* state, FindData* data) {
  char name[posix::kSystemPathCapacity];
  strcpy(name, state->path + state->folderLength);
  if (!describeEntry(state, name, data)) {
    struct stat info;
    posix::setErrorFromErrno(lstat(state->path, &info) != 0 ? errno : ENOENT, state->path);
    free(state);
    return kNoFind;
  }
  return reinterpret_cast<FindHandle>(state);
}

FindHandle findFirst(const char* name, const WideChar* wideName, FindData* data) {
  FindState* state = static_cast<FindState*>(malloc(sizeof(FindState)));
  if (!state) {
    setLastError(kErrorNotEnoughMemory);
    return kNoFind;
  }
  state->folder = nullptr;
  state->dotsLeft = 2;
  if (!posix::systemPath(name, wideName, state->path, sizeof(state->path)) || !splitPattern(state)) {
    if (lastError() == kErrorSuccess) setLastError(kErrorFileNotFound);
    free(state);
    return kNoFind;
  }
  if (!hasWildcard(state->pattern)) return findSingle(state, data);
  state->path[state->folderLength] = 0;
  state->folder = opendir(state->folderLength ? state->path : ".");
  if (!state->folder) {
    setLastError(errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : kErrorAccessDenied);
    free(state);
    return kNoFind;
  }
  if (!nextMatch(state, data)) {
    findClose(reinterpret_cast<FindHandle>(state));
    setLastError(kErrorFileNotFound);
    return kNoFind;
  }
  return reinterpret_cast<FindHandle>(state);
}

bool findNext(FindHandle handle, FindData* data) {
  if (handle == kNoFind || handle == 0) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  if (!nextMatch(reinterpret_cast<FindState*>(handle), data)) {
    setLastError(kErrorNoMoreFiles);
    return false;
  }
  return true;
}

}  // namespace

FindHandle findFirstWide(const WideChar* pattern, FindData* data) {
  setLastError(kErrorSuccess);
  return findFirst(nullptr, pattern, data);
}

bool findNextWide(FindHandle handle, FindData* data) { return findNext(handle, data); }

FindHandle findFirstNarrow(const char* pattern, FindData* data) {
  setLastError(kErrorSuccess);
  return findFirst(pattern, nullptr, data);
}

bool findNextNarrow(FindHandle handle, FindData* data) { return findNext(handle, data); }

void findClose(FindHandle handle) {
  if (handle == kNoFind || handle == 0) return;
  FindState* state = reinterpret_cast<FindState*>(handle);
  if (state->folder) closedir(state->folder);
  free(state);
}

}  // namespace plat
