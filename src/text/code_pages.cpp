/*
 * Wraps the platform's code-page calls so callers can pass plain zero-terminated strings. The
 * OEM/ANSI pair measures the source, converts exactly that many bytes and writes the terminator
 * itself. The wide/ANSI pair guards against a non-positive capacity before calling the platform.
 * The little-endian pair copies wide text to and from byte buffers. oemToAnsiShared writes into
 * one file-level buffer, so its result lasts only until its next call.
 */
#include "text/code_pages.h"

#include "platform/platform.h"

namespace {

size_t byteLength(const char* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Result buffer of oemToAnsiShared; each call overwrites it.
char sharedName[kNameCapacity];

}  // namespace

void oemToAnsi(const char* source, char* dest) {
  size_t length = byteLength(source);
  plat::oemToAnsiBuffer(source, dest, static_cast<uint32_t>(length));
  // The platform converts only `length` bytes, so the terminator is written here. In place this
  // works because the length was taken before the conversion.
  dest[length] = 0;
}

void ansiToOem(const char* source, char* dest) {
  size_t length = byteLength(source);
  plat::ansiToOemBuffer(source, dest, static_cast<uint32_t>(length));
  dest[length] = 0;
}

// Cut to the buffer first: the platform call would write past it.
const char* oemToAnsiShared(const char* source) {
  size_t length = byteLength(source);
  // Example: a 2000-byte name converts only its first 1023 bytes, and the terminator lands at
  // index 1023, the buffer's last element.
  if (length > kNameCapacity - 1) length = kNameCapacity - 1;
  plat::oemToAnsiBuffer(source, sharedName, static_cast<uint32_t>(length));
  sharedName[length] = 0;
  return sharedName;
}

// A capacity of 0 would turn the platform call into a size query that
// "succeeds" without writing anything.
bool wideToAnsi(const WideChar* source, char* dest, int capacity) {
  if (capacity <= 0) return false;
  return plat::wideToMultiByte(plat::CodePageAnsi, source, -1, dest, capacity) != 0;
}

bool ansiToWide(const char* source, WideChar* dest, int capacity) {
  if (capacity <= 0) return false;
  return plat::multiByteToWide(plat::CodePageAnsi, source, -1, dest, capacity) != 0;
}

void wideToBytesLE(const WideChar* source, uint8_t* dest, size_t count) {
  for (size_t i = 0; i < count; i++) {
    // Each character goes to dest + 2 * i, low byte first. The zero is stored before the loop
    // stops, so "ab" with count 10 writes 6 bytes.
    storeLE16(dest + 2 * i, static_cast<uint16_t>(source[i]));
    if (source[i] == 0) break;
  }
}

void bytesLEToWide(const uint8_t* source, WideChar* dest, size_t count) {
  for (size_t i = 0; i < count; i++) {
    // The zero is stored before the break. When count runs out first, no terminator is added.
    dest[i] = static_cast<WideChar>(loadLE16(source + 2 * i));
    if (dest[i] == 0) break;
  }
}

const WideChar* wideOrEmpty(const WideChar* text) {
  // Static, so the returned pointer stays valid after the call.
  static const WideChar kEmpty[1] = {0};
  return text ? text : kEmpty;
}
