// UTF-8, the encoding of names on POSIX file systems, against the UTF-16 and
// ANSI names of the core. Bytes that are not valid UTF-8 travel as
// U+DC80..U+DCFF and come back as the same bytes.
#include <string.h>

#include "platform/posix/posix_internal.h"

namespace plat {
namespace posix {

namespace {

constexpr uint32_t kEscapeBase = 0xDC00;

bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isEscapedByte(uint32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Appends the UTF-8 form of `c`; false when it does not fit (with room left
// for the terminator).
bool putUtf8(uint32_t c, char* dest, size_t capacity, size_t* at) {
  uint8_t bytes[4];
  size_t n;
  if (c < 0x80) {
    bytes[0] = static_cast<uint8_t>(c);
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 4;
  }
  if (*at + n >= capacity) return false;
  memcpy(dest + *at, bytes, n);
  *at += n;
  return true;
}

// Decodes one well-formed sequence at `p` (shortest form, up to U+10FFFF, no
// encoded escape range); returns its length, 0 when the byte at `p` is not
// the start of one.
size_t decodeUtf8(const uint8_t* p, uint32_t* code) {
  uint8_t c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || c >= 0xF5) return 0;
  uint32_t value = c & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    value = (value << 6) | (p[i] & 0x3F);
  }
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[n] || value > 0x10FFFF || isEscapedByte(value)) return 0;
  *code = value;
  return n;
}

bool putWide(uint32_t c, WideChar* dest, size_t capacity, size_t* at) {
  size_t n = c >= 0x10000 ? 2 : 1;
  if (*at + n >= capacity) return false;
  if (n == 2) {
    dest[(*at)++] = static_cast<WideChar>(0xD800 + ((c - 0x10000) >> 10));
    dest[(*at)++] = static_cast<WideChar>(0xDC00 + (c & 0x3FF));
  } else {
    dest[(*at)++] = static_cast<WideChar>(c);
  }
  return true;
}

}  // namespace

bool wideToUtf8(const WideChar* source, char* dest, size_t capacity) {
  size_t at = 0;
  for (size_t i = 0; source[i]; i++) {
    uint32_t c = source[i];
    if (isHighSurrogate(c) && isLowSurrogate(source[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      i++;
    } else if (isEscapedByte(c)) {
      if (at + 1 >= capacity) return false;
      dest[at++] = static_cast<char>(c - kEscapeBase);
      continue;
    }
    if (!putUtf8(c, dest, capacity, &at)) return false;
  }
  if (capacity == 0) return false;
  dest[at] = 0;
  return true;
}

bool utf8ToWide(const char* source, WideChar* dest, size_t capacity) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
  size_t at = 0;
  while (*p) {
    uint32_t code;
    size_t n = decodeUtf8(p, &code);
    if (n == 0) {
      code = kEscapeBase + *p;
      n = 1;
    }
    if (!putWide(code, dest, capacity, &at)) return false;
    p += n;
  }
  if (capacity == 0) return false;
  dest[at] = 0;
  return true;
}

bool ansiToUtf8(const char* source, char* dest, size_t capacity) {
  size_t at = 0;
  for (const char* p = source; *p; p++) {
    if (!putUtf8(byteToUnicode(CodePageAnsi, static_cast<uint8_t>(*p)), dest, capacity, &at)) return false;
  }
  if (capacity == 0) return false;
  dest[at] = 0;
  return true;
}

bool utf8ToAnsi(const char* source, char* dest, size_t capacity) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
  size_t at = 0;
  while (*p) {
    uint32_t code = 0;
    size_t n = decodeUtf8(p, &code);
    if (n == 0) n = 1;  // a stray byte has no character: '?'
    int byte = n == 1 && *p >= 0x80 ? -1 : unicodeToByte(CodePageAnsi, code);
    if (at + 1 >= capacity) return false;
    dest[at++] = static_cast<char>(byte < 0 ? '?' : byte);
    p += n;
  }
  if (capacity == 0) return false;
  dest[at] = 0;
  return true;
}

bool systemPath(const char* name, const WideChar* wideName, char* dest, size_t capacity) {
  bool converted;
  if (wideName && wideName[0]) {
    converted = wideToUtf8(wideName, dest, capacity);
  } else if (name) {
    converted = ansiToUtf8(name, dest, capacity);
  } else {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  if (!converted) {
    setLastError(kErrorFilenameTooLong);
    return false;
  }
  if (!dest[0]) {
    setLastError(kErrorPathNotFound);  // as Windows answers an empty name
    return false;
  }
  for (char* p = dest; *p; p++) {
    if (*p == '\\') *p = '/';
  }
  return true;
}

void toBackslashes(char* path) {
  for (char* p = path; *p; p++) {
    if (*p == '/') *p = '\\';
  }
}

}  // namespace posix
}  // namespace plat
