// Plain string routines for narrow and wide text, with the exact behaviours
// the rest of the system relies on. Positions are pointers into the string;
// "none" is null.
#pragma once

#include "text/base.h"

size_t stringLength(const char* s);
size_t stringLength(const WideChar* s);

// Copy with the terminator; return `dest`.
char* copyString(char* dest, const char* source);
WideChar* copyString(WideChar* dest, const WideChar* source);
// Copies at most `n` elements and stops after copying the terminator; adds
// no terminator when `n` runs out first. Returns `dest`.
char* copyLimited(char* dest, const char* source, size_t n);
WideChar* copyLimited(WideChar* dest, const WideChar* source, size_t n);
// Copies at most n − 1 bytes and sets dest[n − 1] to the terminator (for n
// above 0). Returns `dest`.
char* copyTerminated(char* dest, const char* source, size_t n);
// Copies `source` to the end of `dest`; returns `dest`.
char* appendString(char* dest, const char* source);
WideChar* appendString(WideChar* dest, const WideChar* source);

// First and last position of `c`; none when absent and for c = 0.
const char* findChar(const char* s, char c);
const WideChar* findChar(const WideChar* s, WideChar c);
const char* findLastChar(const char* s, char c);
const WideChar* findLastChar(const WideChar* s, WideChar c);
// First position of any character of `set`.
const char* findAnyOf(const char* s, const char* set);
const WideChar* findAnyOf(const WideChar* s, const WideChar* set);

inline char* findChar(char* s, char c) { return const_cast<char*>(findChar(static_cast<const char*>(s), c)); }
inline WideChar* findChar(WideChar* s, WideChar c) {
  return const_cast<WideChar*>(findChar(static_cast<const WideChar*>(s), c));
}
inline char* findLastChar(char* s, char c) {
  return const_cast<char*>(findLastChar(static_cast<const char*>(s), c));
}
inline WideChar* findLastChar(WideChar* s, WideChar c) {
  return const_cast<WideChar*>(findLastChar(static_cast<const WideChar*>(s), c));
}

// Value of the leading decimal digits; no sign; 0 when there are none. The
// value wraps at 32 bits instead of overflowing.
uint32_t parseDecimal(const char* s);
uint32_t parseDecimal(const WideChar* s);
