#include "fs/name_safety.h"

#include "fs/paths.h"
#include "text/dbcs_table.h"
#include "text/string_routines.h"

namespace {

template <typename C>
bool isDotDotSeparator(const C* p) {
  return p[0] == '.' && p[1] == '.' && isPathSeparator(p[2]);
}

// Step 1: after the last separator, "..", separator.
template <typename C>
const C* afterLastParentReference(const C* name) {
  const C* start = name;
  for (const C* p = name; *p; p++) {
    if (isPathSeparator(*p) && isDotDotSeparator(p + 1)) start = p + 4;
  }
  return start;
}

// A drive, or a \\server\share\ prefix (only when both backslashes after
// the server and the share are there).
template <typename C>
const C* skipDriveOrShare(const C* s) {
  if (s[0] && s[1] == ':') return s + 2;
  if (s[0] != '\\' || s[1] != '\\') return s;
  const C* server = findChar(s + 2, static_cast<C>('\\'));
  const C* share = server ? findChar(server + 1, static_cast<C>('\\')) : nullptr;
  return share ? share + 1 : s;
}

// A leading run of separators and dots: the start moves past every
// separator in it, so ".\x", "..\x" and "\\x" give "x" while ".x" stays.
template <typename C>
const C* skipLeadingSeparators(const C* s) {
  const C* start = s;
  for (const C* p = s; isPathSeparator(*p) || *p == '.'; p++) {
    if (isPathSeparator(*p)) start = p + 1;
  }
  return start;
}

template <typename C>
const C* sanitize(const C* name, C* out) {
  const C* s = afterLastParentReference(name);
  for (;;) {
    const C* next = skipLeadingSeparators(skipDriveOrShare(s));
    if (next == s) break;
    s = next;
  }
  if (s[0] == '.' && s[1] == '.' && s[2] == 0) s += 2;
  if (out) {
    // Copying forwards is safe when `out` is `name`: `s` never lies before it.
    size_t i = 0;
    for (; s[i] && i < kNameCapacity - 1; i++) out[i] = s[i];
    out[i] = 0;
  }
  return s;
}

bool isForbidden(uint8_t c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

const char* stepChar(const char* p) { return dbcsTable.multiByte ? nextChar(&dbcsTable, p) : p + 1; }

bool isLead(char c) { return dbcsTable.multiByte && dbcsTable.leadByte[static_cast<uint8_t>(c)]; }

}  // namespace

const char* sanitizeArchivedPath(const char* name, char* out) { return sanitize(name, out); }
const WideChar* sanitizeArchivedPath(const WideChar* name, WideChar* out) { return sanitize(name, out); }

bool isValidFileName(const char* name) {
  if (!name[0]) return false;
  for (const char* p = name; *p; p = stepChar(p)) {
    if (isLead(*p)) continue;
    uint8_t c = static_cast<uint8_t>(*p);
    if (c == ':' && p - name >= 2) return false;  // a drive colon is the second
    if (c < 0x20 || isForbidden(c)) return false;
    if (c == ' ' && isPathSeparator(p[1])) return false;
  }
  return true;
}

void replaceInvalidNameChars(char* name, bool full) {
  for (char* p = name; *p; p = const_cast<char*>(stepChar(p))) {
    if (isLead(*p)) continue;
    uint8_t c = static_cast<uint8_t>(*p);
    bool bad = full ? (isForbidden(c) || c < 0x20) : (c == '?' || c == '*');
    if (bad || (c == ':' && p - name >= 2) || (c == ' ' && isPathSeparator(p[1]))) *p = '_';
  }
}

uint32_t parseVersionSuffix(char* name, WideChar* wideName, bool cut) {
  char* mark = findLastChar(name, ';');
  uint32_t version = mark ? parseDecimal(mark + 1) : 0;
  if (cut && mark) *mark = 0;
  WideChar* wideMark = wideName ? findLastChar(wideName, static_cast<WideChar>(';')) : nullptr;
  if (version == 0 && wideMark) version = parseDecimal(wideMark + 1);
  if (cut && wideMark) *wideMark = 0;
  return version;
}
