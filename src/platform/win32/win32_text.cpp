// Text services: formatting, code page conversions, letter case, comparisons,
// the locale's separator and file time conversions.
#include "platform/win32/win32_common.h"
#include "text/memory.h"

namespace plat {

// Returns the length written without the terminator; a zero or negative capacity writes nothing
// and returns 0.
int formatV(char* dest, int capacity, const char* format, va_list args) {
  if (capacity <= 0) return 0;
  // wvsprintfA writes at most 1024 bytes; a scratch buffer of that size keeps
  // smaller destinations safe.
  char scratch[1025];
  int n = wvsprintfA(scratch, format, args);
  if (n < 0) n = 0;
  // Worked: capacity 10 and a 15-byte result copy 9 bytes and put the terminator at dest[9].
  if (n > capacity - 1) n = capacity - 1;
  copyBytes(dest, scratch, static_cast<size_t>(n));
  dest[n] = 0;
  return n;
}

// Only CodePageOem selects the OEM code page; any other value converts through the ANSI code page.
int multiByteToWide(CodePage page, const char* source, int sourceLength, WideChar* dest, int capacity) {
  // Return and lengths follow MultiByteToWideChar: a source length of -1 includes the terminator,
  // and capacity 0 asks for the size needed.
  return MultiByteToWideChar(page == CodePageOem ? CP_OEMCP : CP_ACP, 0, source, sourceLength, asWide(dest),
                             capacity);
}

int wideToMultiByte(CodePage page, const WideChar* source, int sourceLength, char* dest, int capacity) {
  return WideCharToMultiByte(page == CodePageOem ? CP_OEMCP : CP_ACP, 0, asWide(source), sourceLength, dest,
                             capacity, nullptr, nullptr);
}

void oemToAnsiBuffer(const char* source, char* dest, uint32_t length) { OemToCharBuffA(source, dest, length); }
void ansiToOemBuffer(const char* source, char* dest, uint32_t length) { CharToOemBuffA(source, dest, length); }

char upperChar(char c) {
  // CharUpperA takes a single character in the low word of its argument.
  return static_cast<char>(reinterpret_cast<uintptr_t>(
      CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<uint8_t>(c))))));
}

int compareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b, lengthB);
  // When CompareStringA fails it returns 0, so this answers -2.
  return r - CSTR_EQUAL;  // 1, 2, 3 become -1, 0, 1
}

int compareNoCaseWhole(const char* a, const char* b) { return lstrcmpiA(a, b); }

int ansiMaxCharSize() {
  CPINFO info;
  // When the code page cannot be queried, one byte per character is assumed.
  return GetCPInfo(CP_ACP, &info) ? static_cast<int>(info.MaxCharSize) : 1;
}

bool isDbcsLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != 0; }

char thousandsSeparator() {
  // The zeroed buffer makes an empty or failed query return 0; only the first byte of the
  // separator is kept.
  char text[8] = {0};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, sizeof(text));
  return text[0];
}

bool fileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime) {
  FILETIME in = toFileTime(fileTime), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *localTime = fromFileTime(out);
  return true;
}

bool localFileTimeToFileTime(uint64_t localTime, uint64_t* fileTime) {
  FILETIME in = toFileTime(localTime), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *fileTime = fromFileTime(out);
  return true;
}

bool fileTimeToSystemTime(uint64_t fileTime, SystemTime* systemTime) {
  FILETIME in = toFileTime(fileTime);
  SYSTEMTIME out;
  if (!FileTimeToSystemTime(&in, &out)) return false;
  // The byte copies here and in systemTimeToFileTime rely on SystemTime having the layout of
  // SYSTEMTIME; the assert checks its size.
  static_assert(sizeof(SYSTEMTIME) == sizeof(SystemTime), "same field layout");
  copyBytes(systemTime, &out, sizeof(out));
  return true;
}

bool systemTimeToFileTime(const SystemTime* systemTime, uint64_t* fileTime) {
  SYSTEMTIME in;
  copyBytes(&in, systemTime, sizeof(in));
  FILETIME out;
  if (!SystemTimeToFileTime(&in, &out)) return false;
  *fileTime = fromFileTime(out);
  return true;
}

bool dosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime) {
  FILETIME out;
  // The result carries the DOS fields unchanged, with no time zone conversion, so it is in
  // whatever time the DOS stamp was written in.
  if (!DosDateTimeToFileTime(dosDate, dosTime, &out)) return false;
  *fileTime = fromFileTime(out);
  return true;
}

}  // namespace plat
