// The command line and the environment. The environment holds UTF-8 on
// POSIX; the core's names and values are ANSI and are converted both ways.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "platform/posix/posix_extras.h"
#include "platform/posix/posix_internal.h"

extern char** environ;

namespace plat {

namespace {

char* commandLineText = nullptr;

// The program's own name from the process's argument list, quoted when it
// holds a space, as a Windows command line starts.
void setDefaultCommandLine() {
  char utf8[posix::kSystemPathCapacity] = "";
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, utf8, sizeof(utf8) - 1);
    utf8[n > 0 ? n : 0] = 0;  // the first argument ends at its own zero
    close(fd);
  }
  char ansi[posix::kSystemPathCapacity];
  posix::utf8ToAnsi(utf8, ansi, sizeof(ansi));
  char quoted[posix::kSystemPathCapacity + 2];
  bool quote = strchr(ansi, ' ') != nullptr;
  size_t length = strlen(ansi);
  memcpy(quoted + (quote ? 1 : 0), ansi, length);
  if (quote) {
    quoted[0] = quoted[length + 1] = '"';
    length += 2;
  }
  quoted[length] = 0;
  setCommandLine(quoted);
}

// The value of an environment variable, found by its exact name or else
// with letter case ignored, as names are on Windows.
const char* findVariable(const char* name) {
  const char* value = getenv(name);
  if (value) return value;
  size_t length = strlen(name);
  for (char** entry = environ; entry && *entry; entry++) {
    if (strncasecmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  }
  return nullptr;
}

// Output of the expansion: counts every byte, stores those that fit.
struct Expansion {
  char* buffer;
  uint32_t capacity;
  uint32_t length;
  void put(const char* text, size_t count) {
    for (size_t i = 0; i < count; i++, length++) {
      if (length + 1 < capacity) buffer[length] = text[i];
    }
  }
};

// Appends the value of %NAME% when the variable exists; false otherwise.
bool expandVariable(const char* name, size_t length, Expansion* out) {
  char ansiName[posix::kSystemPathCapacity];
  char utf8Name[posix::kSystemPathCapacity];
  if (length == 0 || length >= sizeof(ansiName)) return false;
  memcpy(ansiName, name, length);
  ansiName[length] = 0;
  if (!posix::ansiToUtf8(ansiName, utf8Name, sizeof(utf8Name))) return false;
  const char* value = findVariable(utf8Name);
  if (!value) return false;
  size_t valueLength = strlen(value);
  char* ansiValue = static_cast<char*>(malloc(valueLength + 1));
  if (!ansiValue) return false;
  posix::utf8ToAnsi(value, ansiValue, valueLength + 1);
  out->put(ansiValue, strlen(ansiValue));
  free(ansiValue);
  return true;
}

}  // namespace

void setCommandLine(const char* text) {
  free(commandLineText);
  commandLineText = nullptr;
  if (!text) return;
  size_t length = strlen(text);
  commandLineText = static_cast<char*>(malloc(length + 1));
  if (commandLineText) memcpy(commandLineText, text, length + 1);
}

const char* commandLine() {
  if (!commandLineText) setDefaultCommandLine();
  return commandLineText ? commandLineText : "";
}

bool setEnvironmentVariable(const char* name, const char* value) {
  char utf8Name[posix::kSystemPathCapacity];
  if (!name || !name[0] || strchr(name, '=') || !posix::ansiToUtf8(name, utf8Name, sizeof(utf8Name))) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  if (!value) {
    unsetenv(utf8Name);
    return true;
  }
  size_t capacity = strlen(value) * 3 + 1;
  char* utf8Value = static_cast<char*>(malloc(capacity));
  if (!utf8Value) {
    setLastError(kErrorNotEnoughMemory);
    return false;
  }
  posix::ansiToUtf8(value, utf8Value, capacity);
  int result = setenv(utf8Name, utf8Value, 1);
  free(utf8Value);
  if (result != 0) posix::setErrorFromErrno(errno, nullptr);
  return result == 0;
}

// %NAME% is replaced by the variable's value; a name that is not set, and a
// '%' without a partner, stay as they are. The result is always the size
// needed with the terminator; the text is stored only as far as it fits.
uint32_t expandEnvironmentStrings(const char* source, char* buffer, uint32_t capacity) {
  Expansion out = {buffer, capacity, 0};
  const char* p = source;
  while (*p) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (close && expandVariable(p + 1, static_cast<size_t>(close - p - 1), &out)) {
      p = close + 1;
    } else {
      out.put(p, 1);
      p++;
    }
  }
  if (capacity > 0) buffer[out.length < capacity ? out.length : capacity - 1] = 0;
  return out.length + 1;
}

}  // namespace plat
