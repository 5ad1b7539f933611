// Name parts of paths. Narrow paths are ANSI and are walked by character, so
// that a double-byte character of a multi-byte code page is never split;
// wide paths are walked by wide character. A separator is '\' or '/'; a
// drive is one character followed by ':'. Positions are pointers into the
// path; "none" is null.
#pragma once

#include "text/base.h"

inline bool isPathSeparator(int c) { return c == '\\' || c == '/'; }

// Just after the last separator; without one, after a leading drive;
// otherwise the start.
const char* namePart(const char* path);
const WideChar* namePart(const WideChar* path);
inline char* namePart(char* path) { return const_cast<char*>(namePart(static_cast<const char*>(path))); }
inline WideChar* namePart(WideChar* path) {
  return const_cast<WideChar*>(namePart(static_cast<const WideChar*>(path)));
}

// The start of the last character; the start of the path when it is empty.
const char* lastChar(const char* path);
const WideChar* lastChar(const WideChar* path);

// The last '.' of the name part, or none.
const char* extensionOf(const char* name);
const WideChar* extensionOf(const WideChar* name);
// The text after extensionOf equals `ext` (given without its dot), case ignored.
bool hasExtension(const char* name, const char* ext);

// The path up to its name part, with the trailing separator, cut to
// capacity − 1 characters and terminated.
void folderPart(const char* path, char* out, size_t capacity);
void folderPart(const WideChar* path, WideChar* out, size_t capacity);

// Cuts the last component off in place; a root such as C:\ or \ stays.
void removeNamePart(char* path);
void removeNamePart(WideChar* path);

// 'A'..'Z' (upper-cased) followed by ':'.
bool hasDriveLetter(const char* path);
bool hasDriveLetter(const WideChar* path);

// The drive root ("C:\"), the \\server\share\ prefix of a network path (the
// whole path when it has no separator after the share name), or empty.
// `out` holds kNameCapacity bytes.
void pathRoot(const char* path, char* out);

// Every '/' becomes '\'. In place when `dest` is null or `source`; otherwise
// a copy, which is empty when the source does not fit into `capacity`.
// Returns the converted text.
char* slashesToBackslashes(char* source, char* dest, size_t capacity);
WideChar* slashesToBackslashes(WideChar* source, WideChar* dest, size_t capacity);

// The platform's full path of `path` into `out` (kNameCapacity bytes); the
// path itself when that fails.
void fullPathName(const char* path, char* out);
