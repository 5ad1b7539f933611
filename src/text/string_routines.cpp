/*
 * Each narrow and wide routine is a one-line wrapper over a template in the anonymous namespace,
 * so both widths run the same loop. Positions come back as pointers into the searched string, or
 * null when nothing is found. The copies write into caller-sized buffers without checking their
 * size. The one exception is copyTerminated, narrow only, which builds on copyAtMost and always
 * ends the result within n bytes.
 */
#include "text/string_routines.h"

// One body for the narrow and the wide forms.
namespace {

template <typename C>
size_t lengthOf(const C* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

template <typename C>
C* copyWhole(C* dest, const C* source) {
  size_t i = 0;
  // The do-while copies each element before testing it, so an empty source still writes its one
  // zero.
  do dest[i] = source[i];
  while (source[i++]);
  return dest;
}

template <typename C>
C* copyAtMost(C* dest, const C* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dest[i] = source[i];
    // The terminator is copied before the test. Past it, dest is left as it was, with no zero
    // padding. Example: copyLimited(d, "abc", 2) writes 'a' and 'b' and no terminator.
    if (!source[i]) break;
  }
  return dest;
}

template <typename C>
const C* firstOf(const C* s, C c) {
  // A zero `c` would find nothing anyway, since the loop stops at the terminator before comparing
  // it.
  if (c == 0) return nullptr;
  for (; *s; s++) {
    if (*s == c) return s;
  }
  return nullptr;
}

template <typename C>
const C* lastOf(const C* s, C c) {
  const C* found = nullptr;
  if (c == 0) return nullptr;
  for (; *s; s++) {
    // Scanning goes on after a hit, so the last one wins.
    if (*s == c) found = s;
  }
  return found;
}

template <typename C>
const C* firstOfSet(const C* s, const C* set) {
  for (; *s; s++) {
    // Each character of `s` scans the whole set; an empty set gives null.
    if (firstOf(set, *s)) return s;
  }
  return nullptr;
}

template <typename C>
uint32_t decimalOf(const C* s) {
  uint32_t value = 0;
  // Stops at the first non-digit, with no sign or space skipped: "12a" gives 12. The uint32_t
  // arithmetic wraps modulo 2^32.
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

}  // namespace

size_t stringLength(const char* s) { return lengthOf(s); }
size_t stringLength(const WideChar* s) { return lengthOf(s); }

char* copyString(char* dest, const char* source) { return copyWhole(dest, source); }
WideChar* copyString(WideChar* dest, const WideChar* source) { return copyWhole(dest, source); }

char* copyLimited(char* dest, const char* source, size_t n) { return copyAtMost(dest, source, n); }
WideChar* copyLimited(WideChar* dest, const WideChar* source, size_t n) { return copyAtMost(dest, source, n); }

char* copyTerminated(char* dest, const char* source, size_t n) {
  if (n == 0) return dest;
  copyAtMost(dest, source, n - 1);
  // Example: copyTerminated(d, "hello", 4) gives "hel" with d[3] = 0. A shorter source copies its
  // own terminator, and d[n - 1] is still zeroed.
  dest[n - 1] = 0;
  return dest;
}

char* appendString(char* dest, const char* source) {
  // `dest` must already be terminated and have room; the copy starts over its terminator.
  copyWhole(dest + lengthOf(dest), source);
  return dest;
}
WideChar* appendString(WideChar* dest, const WideChar* source) {
  copyWhole(dest + lengthOf(dest), source);
  return dest;
}

const char* findChar(const char* s, char c) { return firstOf(s, c); }
const WideChar* findChar(const WideChar* s, WideChar c) { return firstOf(s, c); }
const char* findLastChar(const char* s, char c) { return lastOf(s, c); }
const WideChar* findLastChar(const WideChar* s, WideChar c) { return lastOf(s, c); }
const char* findAnyOf(const char* s, const char* set) { return firstOfSet(s, set); }
const WideChar* findAnyOf(const WideChar* s, const WideChar* set) { return firstOfSet(s, set); }

uint32_t parseDecimal(const char* s) { return decimalOf(s); }
uint32_t parseDecimal(const WideChar* s) { return decimalOf(s); }
