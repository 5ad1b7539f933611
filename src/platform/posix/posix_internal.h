// Helpers shared by the files of the POSIX platform layer: the error value,
// code page lookups and the conversion of names to the file system's UTF-8.
#pragma once

#include "platform/platform.h"

namespace plat {
namespace posix {

// Room for one file-system path: 1,023 UTF-16 characters take at most
// 3 bytes each in UTF-8, plus the terminator.
constexpr size_t kSystemPathCapacity = 4096;

// Sets lastError() from an errno value. `path` (UTF-8, may be null) lets
// ENOENT tell a missing file (2) from a missing folder on the way (3).
void setErrorFromErrno(int error, const char* path);

// Unicode of one byte in the code page.
uint16_t byteToUnicode(CodePage page, uint8_t byte);
// The byte that stands for `unicode` in the code page, or -1.
int unicodeToByte(CodePage page, uint32_t unicode);

// UTF-16 to UTF-8. A lone U+DC80..U+DCFF becomes the raw byte 0x80..0xFF
// (the way back of utf8ToWide); other lone surrogates take three bytes.
// False when the result does not fit.
bool wideToUtf8(const WideChar* source, char* dest, size_t capacity);
// UTF-8 to UTF-16; each byte that is not part of a valid sequence becomes
// U+DC00 + byte, so every name found on disk converts back unchanged.
bool utf8ToWide(const char* source, WideChar* dest, size_t capacity);
// ANSI (1251) to UTF-8 and back; characters without a 1251 byte become '?'.
bool ansiToUtf8(const char* source, char* dest, size_t capacity);
bool utf8ToAnsi(const char* source, char* dest, size_t capacity);

// The file-system path of a name pair: the wide name when given and not
// empty, otherwise the narrow (ANSI) one; '\' becomes '/'. On failure
// lastError() is set and false returned.
bool systemPath(const char* name, const WideChar* wideName, char* dest, size_t capacity);
// Windows attributes of a file mode (the rules are in posix_names.cpp).
uint32_t attributesOfMode(unsigned mode);

// Platform file time (100 ns units since 1601-01-01 UTC) of a POSIX time.
uint64_t fileTimeFromUnix(int64_t seconds, long nanoseconds);

// Windows naming rules for the last component of a file-system path: a device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) opens a
// character device; a name with a character Windows refuses (control
// characters and < > : " | ? *) cannot be created.
bool isWindowsDeviceName(const char* path);
bool refusedByWindows(const char* path);

// A path the layer hands back to the core: '/' becomes '\', as on Windows.
void toBackslashes(char* path);

}  // namespace posix
}  // namespace plat
