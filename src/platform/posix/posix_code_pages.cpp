// Code pages and letter case of the POSIX platform layer: the ANSI code page
// is 1251 and the OEM code page 866, as on a Russian Windows system. Both are
// single-byte pages; a character neither page holds becomes '?', the default
// character of the Windows conversions.
#include <string.h>

#include "platform/posix/code_page_tables.h"
#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

constexpr char kDefaultChar = '?';

int findReverse(const posix::CodePageReverse* table, uint32_t unicode) {
  int low = 0, high = 127;
  while (low <= high) {
    int middle = (low + high) / 2;
    if (table[middle].unicode == unicode) return table[middle].byte;
    if (table[middle].unicode < unicode) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

// Elements of a conversion: -1 means up to and including the terminator.
int sourceCount(const char* source, int length) {
  return length < 0 ? static_cast<int>(strlen(source)) + 1 : length;
}

int wideCount(const WideChar* source, int length) {
  if (length >= 0) return length;
  int n = 0;
  while (source[n]) n++;
  return n + 1;
}

// The checks both conversions share; false (with the error set) when the
// call must return 0.
bool conversionFits(const void* source, int count, int capacity, bool destGiven) {
  if (!source || count <= 0 || capacity < 0 || (capacity > 0 && !destGiven)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  if (capacity > 0 && capacity < count) {
    setLastError(kErrorInsufficientBuffer);
    return false;
  }
  return true;
}

uint8_t convertByte(CodePage from, CodePage to, uint8_t byte) {
  int converted = posix::unicodeToByte(to, posix::byteToUnicode(from, byte));
  return static_cast<uint8_t>(converted < 0 ? kDefaultChar : converted);
}

}  // namespace

namespace posix {

uint16_t byteToUnicode(CodePage page, uint8_t byte) {
  if (byte < 0x80) return byte;
  return (page == CodePageOem ? kCp866High : kCp1251High)[byte - 0x80];
}

int unicodeToByte(CodePage page, uint32_t unicode) {
  if (unicode < 0x80) return static_cast<int>(unicode);
  return findReverse(page == CodePageOem ? kCp866Reverse : kCp1251Reverse, unicode);
}

}  // namespace posix

// Single-byte pages: one wide character per byte, so the size needed is the
// source count, returned as such when the capacity is 0.
int multiByteToWide(CodePage page, const char* source, int sourceLength, WideChar* dest, int capacity) {
  int count = source ? sourceCount(source, sourceLength) : 0;
  if (!conversionFits(source, count, capacity, dest != nullptr)) return 0;
  if (capacity == 0) return count;
  for (int i = 0; i < count; i++) dest[i] = posix::byteToUnicode(page, static_cast<uint8_t>(source[i]));
  return count;
}

// One byte per UTF-16 unit (a surrogate half gives '?'), which keeps narrow
// and wide names of the same path in step character by character.
int wideToMultiByte(CodePage page, const WideChar* source, int sourceLength, char* dest, int capacity) {
  int count = source ? wideCount(source, sourceLength) : 0;
  if (!conversionFits(source, count, capacity, dest != nullptr)) return 0;
  if (capacity == 0) return count;
  for (int i = 0; i < count; i++) {
    int byte = posix::unicodeToByte(page, source[i]);
    dest[i] = static_cast<char>(byte < 0 ? kDefaultChar : byte);
  }
  return count;
}

void oemToAnsiBuffer(const char* source, char* dest, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    dest[i] = static_cast<char>(convertByte(CodePageOem, CodePageAnsi, static_cast<uint8_t>(source[i])));
  }
}

void ansiToOemBuffer(const char* source, char* dest, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    dest[i] = static_cast<char>(convertByte(CodePageAnsi, CodePageOem, static_cast<uint8_t>(source[i])));
  }
}

char upperChar(char c) { return static_cast<char>(posix::kCp1251Upper[static_cast<uint8_t>(c)]); }

// Case is ignored by comparing upper-cased byte values; a string that is a
// prefix of the other sorts first. A given length ends early at a terminator,
// so the comparison never reads past a string's end.
int compareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  size_t na = lengthA < 0 ? strlen(a) : strnlen(a, static_cast<size_t>(lengthA));
  size_t nb = lengthB < 0 ? strlen(b) : strnlen(b, static_cast<size_t>(lengthB));
  size_t common = na < nb ? na : nb;
  for (size_t i = 0; i < common; i++) {
    uint8_t ca = posix::kCp1251Upper[static_cast<uint8_t>(a[i])];
    uint8_t cb = posix::kCp1251Upper[static_cast<uint8_t>(b[i])];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

int compareNoCaseWhole(const char* a, const char* b) { return compareNoCase(a, -1, b, -1); }

int ansiMaxCharSize() { return 1; }

bool isDbcsLeadByte(uint8_t) { return false; }

}  // namespace plat
