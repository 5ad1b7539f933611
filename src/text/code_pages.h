// Conversions between the three encodings the system meets: the OEM code
// page of archived narrow names, the ANSI code page of the platform's narrow
// calls, and UTF-16 wide text.
#pragma once

#include "text/base.h"

// OEM to ANSI and back over a whole zero-terminated string; `dest` may equal
// `source` (in place). `dest` must hold the whole string.
void oemToAnsi(const char* source, char* dest);
void ansiToOem(const char* source, char* dest);
// Converts into one process-wide buffer of kNameCapacity bytes and returns it
// (longer text is cut); the next call overwrites it. For names in messages.
const char* oemToAnsiShared(const char* source);

// The whole string with its terminator; false when it does not fit into
// `capacity` elements (or the platform refuses it).
bool wideToAnsi(const WideChar* source, char* dest, int capacity);
bool ansiToWide(const char* source, WideChar* dest, int capacity);

// Wide text as little-endian byte pairs and back, for at most `count`
// characters; both stop after a zero character.
void wideToBytesLE(const WideChar* source, uint8_t* dest, size_t count);
void bytesLEToWide(const uint8_t* source, WideChar* dest, size_t count);

// `text`, or an empty wide string when it is null.
const WideChar* wideOrEmpty(const WideChar* text);
