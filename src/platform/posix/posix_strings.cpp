// The module's string table, text formatting and the user's number format.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

struct StringEntry {
  unsigned id;
  const char* utf8;
};

const StringEntry kStrings[] = {
#define JOX_STRING(id, text) {id, text},
#include "ui/string_table.inc"
#undef JOX_STRING
};
constexpr size_t kStringCount = sizeof(kStrings) / sizeof(kStrings[0]);

// The texts in the ANSI code page, converted on first use into one block.
const char* ansiStrings[kStringCount];

bool convertStringTable() {
  static bool converted = false;
  if (converted) return true;
  size_t total = 0;
  for (const StringEntry& entry : kStrings) total += strlen(entry.utf8) + 1;
  char* block = static_cast<char*>(malloc(total));
  if (!block) return false;
  for (size_t i = 0; i < kStringCount; i++) {
    size_t room = strlen(kStrings[i].utf8) + 1;  // ANSI never takes more bytes than UTF-8
    posix::utf8ToAnsi(kStrings[i].utf8, block, room);
    ansiStrings[i] = block;
    block += strlen(block) + 1;
  }
  converted = true;
  return true;
}

// wvsprintfA never writes more than 1,024 bytes.
constexpr int kFormatLimit = 1024;

}  // namespace

int loadString(unsigned id, char* buffer, int capacity) {
  if (capacity <= 0) return 0;
  buffer[0] = 0;
  if (!convertStringTable()) return 0;
  for (size_t i = 0; i < kStringCount; i++) {
    if (kStrings[i].id != id) continue;
    size_t length = strlen(ansiStrings[i]);
    if (length > static_cast<size_t>(capacity - 1)) length = static_cast<size_t>(capacity - 1);
    memcpy(buffer, ansiStrings[i], length);
    buffer[length] = 0;
    return static_cast<int>(length);
  }
  setLastError(kErrorFileNotFound);
  return 0;
}

int formatV(char* dest, int capacity, const char* format, va_list args) {
  if (capacity <= 0) return 0;
  if (capacity > kFormatLimit) capacity = kFormatLimit;
  int length = vsnprintf(dest, static_cast<size_t>(capacity), format, args);
  if (length < 0) {
    dest[0] = 0;
    return 0;
  }
  return length < capacity ? length : capacity - 1;
}

// As on a Russian system (the grouping character there is a space).
char thousandsSeparator() { return ' '; }

}  // namespace plat
