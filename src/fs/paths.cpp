/*
 * Finds and cuts the name parts of narrow and wide paths with one set of templates, built for char
 * and WideChar, that the public functions only forward to. Narrow walks use step, which reads the
 * lead-byte table so that a byte inside a double-byte character is never matched as a separator.
 * namePartOf is the base that the extension, folder and removal functions build on. pathRoot and
 * fullPathName write into buffers of kNameCapacity.
 */
#include "fs/paths.h"

#include "platform/platform.h"
#include "text/comparisons.h"
#include "text/dbcs_table.h"
#include "text/string_routines.h"

namespace {

// One step over a character: by the lead-byte table for narrow text of a
// multi-byte code page, else one element.
const char* step(const char* p) { return dbcsTable.multiByte ? nextChar(&dbcsTable, p) : p + 1; }
const WideChar* step(const WideChar* p) { return p + 1; }

bool isSingleByte(char c) { return !dbcsTable.multiByte || !dbcsTable.leadByte[static_cast<uint8_t>(c)]; }
bool isSingleByte(WideChar) { return true; }

template <typename C>
const C* namePartOf(const C* path) {
  const C* start = path;
  // Each separator seen moves start past it, so start ends just after the last one: "a\\b/c" gives
  // "c".
  for (const C* p = path; *p; p = step(p)) {
    if (isPathSeparator(*p)) start = p + 1;
  }
  // With no separator, a leading drive is skipped, so "C:x.txt" gives "x.txt". The single-byte
  // test keeps a lead byte whose trail byte is ':' from being taken for a drive.
  if (start == path && path[0] && isSingleByte(path[0]) && path[1] == ':') return path + 2;
  return start;
}

template <typename C>
const C* lastCharOf(const C* path) {
  const C* last = path;
  // last trails p by one character and so ends on the final character's first byte; on an empty
  // path the loop never runs.
  for (const C* p = path; *p; p = step(p)) last = p;
  return last;
}

template <typename C>
const C* extensionOfName(const C* name) {
  const C* dot = nullptr;
  // The search starts at the name part, so a dot in a folder name ("a.b\\c") gives none.
  for (const C* p = namePartOf(name); *p; p = step(p)) {
    if (*p == '.') dot = p;
  }
  return dot;
}

template <typename C>
void folderPartOf(const C* path, C* out, size_t capacity) {
  if (capacity == 0) return;
  // The name part's offset is the folder length with its separator: "C:\\d\\f.txt" gives 5, that
  // is "C:\\d\\".
  size_t length = static_cast<size_t>(namePartOf(path) - path);
  if (length > capacity - 1) length = capacity - 1;
  for (size_t i = 0; i < length; i++) out[i] = path[i];
  out[length] = 0;
}

// A name part at the first or second character, or within the first four
// after a drive, keeps what is before it (a root such as \ or C:\);
// otherwise the separator before the name goes too.
template <typename C>
void removeNamePartOf(C* path) {
  size_t at = static_cast<size_t>(namePartOf(path) - path);
  bool drive = path[0] && path[1] == ':';
  // "\\a" gives at 1 and keeps "\\"; "C:\\a" gives 3 and keeps "C:\\"; "C:\\d\\f" gives 5 and cuts
  // the separator at 4, leaving "C:\\d".
  if (at <= 1 || (drive && at <= 3)) {
    path[at] = 0;
  } else {
    path[at - 1] = 0;
  }
}

template <typename C>
C* slashesOf(C* source, C* dest, size_t capacity) {
  if (dest && dest != source) {
    // The length is checked before copying so that a source that does not fit never overruns dest;
    // capacity 0 leaves dest untouched.
    if (stringLength(source) >= capacity) {
      if (capacity > 0) dest[0] = 0;
      return dest;
    }
    copyString(dest, source);
    source = dest;
  }
  for (C* p = source; *p; p++) {
    if (*p == '/') *p = '\\';
  }
  return source;
}

}  // namespace

const char* namePart(const char* path) { return namePartOf(path); }
const WideChar* namePart(const WideChar* path) { return namePartOf(path); }
const char* lastChar(const char* path) { return lastCharOf(path); }
const WideChar* lastChar(const WideChar* path) { return lastCharOf(path); }
const char* extensionOf(const char* name) { return extensionOfName(name); }
const WideChar* extensionOf(const WideChar* name) { return extensionOfName(name); }

bool hasExtension(const char* name, const char* ext) {
  const char* dot = extensionOf(name);
  // dot + 1 skips the '.', so "a.TXT" with "txt" compares "TXT" with "txt".
  return dot && compareNoCase(dot + 1, ext) == 0;
}

void folderPart(const char* path, char* out, size_t capacity) { folderPartOf(path, out, capacity); }
void folderPart(const WideChar* path, WideChar* out, size_t capacity) { folderPartOf(path, out, capacity); }
void removeNamePart(char* path) { removeNamePartOf(path); }
void removeNamePart(WideChar* path) { removeNamePartOf(path); }

bool hasDriveLetter(const char* path) {
  char c = plat::upperChar(path[0]);
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

bool hasDriveLetter(const WideChar* path) {
  // Only ASCII 'a'..'z' is upper-cased, by the distance 0x20 between 'a' and 'A'.
  WideChar c = path[0] >= 'a' && path[0] <= 'z' ? static_cast<WideChar>(path[0] - 0x20) : path[0];
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

void pathRoot(const char* path, char* out) {
  out[0] = 0;
  if (hasDriveLetter(path)) {
    const char root[4] = {path[0], ':', '\\', 0};
    copyString(out, root);
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = findChar(path + 2, '\\');
  const char* share = server ? findChar(server + 1, '\\') : nullptr;
  // For "\\\\srv\\sh\\dir" share points at the third backslash and length covers "\\\\srv\\sh\\".
  // The size passed is one more than length, capped at kNameCapacity.
  size_t length = share ? static_cast<size_t>(share + 1 - path) : stringLength(path);
  copyTerminated(out, path, minOf<size_t>(length + 1, kNameCapacity));
}

char* slashesToBackslashes(char* source, char* dest, size_t capacity) { return slashesOf(source, dest, capacity); }
WideChar* slashesToBackslashes(WideChar* source, WideChar* dest, size_t capacity) {
  return slashesOf(source, dest, capacity);
}

void fullPathName(const char* path, char* out) {
  uint32_t length = plat::getFullPathName(path, out, kNameCapacity);
  // 0 means failure, and a result at or above the capacity is the size the platform needed rather
  // than a name written; either way the path itself is copied.
  if (length == 0 || length >= kNameCapacity) copyTerminated(out, path, kNameCapacity);
}
