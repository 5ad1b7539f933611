// Windows naming rules on a POSIX file system. The module runs on Windows,
// where some names cannot be created (characters such as '|' or '*') and some
// name devices (CON, NUL, COM1 ...); the POSIX layer follows the same rules so
// that the tool extracts an archive the way the module would.
#include <string.h>

#include "platform/posix/posix_internal.h"

namespace plat {
namespace posix {

namespace {

const char* lastComponent(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool equalsNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool isWindowsDeviceName(const char* path) {
  const char* name = lastComponent(path);
  size_t length = strcspn(name, ".");
  while (length > 0 && name[length - 1] == ' ') length--;
  static const char* const kThree[] = {"CON", "PRN", "AUX", "NUL"};
  if (length == 3) {
    for (const char* device : kThree) {
      if (equalsNoCase(name, device, 3)) return true;
    }
  }
  if (length == 4 && (equalsNoCase(name, "COM", 3) || equalsNoCase(name, "LPT", 3))) {
    return name[3] >= '1' && name[3] <= '9';
  }
  return false;
}

bool refusedByWindows(const char* path) {
  const char* name = lastComponent(path);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
    if (*p < 0x20 || strchr("<>:\"|?*", *p)) return true;
  }
  return false;
}

}  // namespace posix
}  // namespace plat
