/*
 * Compares and upper-cases narrow text. Case-insensitive comparisons go to the platform's
 * locale-aware compare with a length of -1 (whole string) or a length capped by boundedLength. The
 * equality routines are byte loops that report only 0 or -1. upperOemChar round-trips one
 * character through the ANSI page, since upper-casing is done there.
 */
#include "text/comparisons.h"

#include "platform/platform.h"

namespace {

// Characters before the terminator, at most `n`: the platform comparison
// then never reads past either string.
int boundedLength(const char* s, size_t n) {
  size_t length = 0;
  while (length < n && s[length]) length++;
  // The platform takes an int length; the clamp keeps a huge count from turning negative.
  return length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
}

}  // namespace

int compareNoCase(const char* a, const char* b) { return plat::compareNoCase(a, -1, b, -1); }

int compareNoCaseN(const char* a, const char* b, size_t n) {
  // Example: "abcdef" and "ABCxyz" with n = 3 both give length 3 and compare equal; "ab" with n =
  // 5 gives 2.
  return plat::compareNoCase(a, boundedLength(a, n), b, boundedLength(b, n));
}

int stringsEqual(const char* a, const char* b) {
  for (size_t i = 0;; i++) {
    // When one string ends first, its zero differs from the other's character and gives -1; only a
    // shared terminator gives 0.
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
}

int stringsEqualN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  // Reached when n bytes matched; n = 0 reads nothing and gives 0.
  return 0;
}

int bytesEqual(const void* a, const void* b, size_t n) {
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++) {
    if (pa[i] != pb[i]) return -1;
  }
  return 0;
}

char upperOemChar(char c) {
  char ansi;
  plat::oemToAnsiBuffer(&c, &ansi, 1);
  char upper = plat::upperChar(ansi);
  char oem;
  plat::ansiToOemBuffer(&upper, &oem, 1);
  return oem;
}

// The Turkish locale upper-cases 'i' to a dotted capital; drive letters
// must stay ASCII.
char upperDriveChar(char c) { return c == 'i' ? 'I' : upperOemChar(c); }

bool isPlainAscii(const char* s) {
  for (; *s; s++) {
    uint8_t c = static_cast<uint8_t>(*s);
    // An empty string gives true. Every byte above 0x7F fails, so any multi-byte character does.
    if (c < 0x20 || c > 0x7F) return false;
  }
  return true;
}

bool isPlainAscii(const WideChar* s) {
  for (; *s; s++) {
    if (*s < 0x20 || *s > 0x7F) return false;
  }
  return true;
}
