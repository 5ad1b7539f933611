// Letter case and comparisons. Names, masks and extensions are compared with
// case ignored in the user's locale; the byte comparisons only tell equal
// from different.
#pragma once

#include "text/base.h"

// −1, 0 or 1 with case ignored, over both whole strings.
int compareNoCase(const char* a, const char* b);
// The same over at most the first `n` characters of each string.
int compareNoCaseN(const char* a, const char* b, size_t n);
// 0 when equal byte for byte, −1 otherwise (there is no ordering).
int stringsEqual(const char* a, const char* b);
// The same over at most `n` bytes, ending early at a common terminator.
int stringsEqualN(const char* a, const char* b, size_t n);
int bytesEqual(const void* a, const void* b, size_t n);

// An OEM character upper-cased through the ANSI code page.
char upperOemChar(char c);
// 'i' gives 'I' in every locale; other characters as upperOemChar.
char upperDriveChar(char c);

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
// Every character is from 0x20 to 0x7F.
bool isPlainAscii(const char* s);
bool isPlainAscii(const WideChar* s);
