// Process services of the POSIX platform layer: folders, paths, the command
// line, environment, clock, process end and heap. Paths handed back to the
// core use '\' as their separator, as the Windows calls return them; the
// layer turns them back into '/' when they reach the file system.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_extras.h"
#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

// Hands back an ANSI result the Windows way: its length when it fits with
// its terminator, otherwise the size it needs (terminator included).
uint32_t deliver(const char* text, char* buffer, uint32_t capacity) {
  size_t length = strlen(text);
  if (length >= capacity) return static_cast<uint32_t>(length + 1);
  memcpy(buffer, text, length + 1);
  return static_cast<uint32_t>(length);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Appends "\component" to `out` for each component of `path`, with "." and
// ".." resolved; ".." at the root stays at the root.
bool appendComponents(const char* path, char* out, size_t capacity, size_t* length) {
  const char* p = path;
  while (*p) {
    while (isSeparator(*p)) p++;
    const char* start = p;
    while (*p && !isSeparator(*p)) p++;
    size_t n = static_cast<size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      while (*length > 0 && out[*length - 1] != '\\') (*length)--;
      if (*length > 0) (*length)--;
      continue;
    }
    if (*length + n + 2 > capacity) return false;
    out[(*length)++] = '\\';
    memcpy(out + *length, start, n);
    *length += n;
  }
  return true;
}

}  // namespace

int ntMajorVersion() { return 10; }

uint32_t getCurrentDirectory(char* buffer, uint32_t capacity) {
  char utf8[posix::kSystemPathCapacity];
  char ansi[posix::kSystemPathCapacity];
  if (!getcwd(utf8, sizeof(utf8))) {
    posix::setErrorFromErrno(errno, nullptr);
    return 0;
  }
  posix::utf8ToAnsi(utf8, ansi, sizeof(ansi));
  posix::toBackslashes(ansi);
  return deliver(ansi, buffer, capacity);
}

bool setCurrentDirectory(const char* path) {
  char utf8[posix::kSystemPathCapacity];
  if (!posix::systemPath(path, nullptr, utf8, sizeof(utf8))) return false;
  if (chdir(utf8) != 0) {
    posix::setErrorFromErrno(errno, utf8);
    return false;
  }
  return true;
}

// Like GetFullPathName: relative paths start at the current folder, "." and
// ".." are resolved by text alone (links are not followed, nothing needs to
// exist), and a trailing separator is kept.
uint32_t getFullPathName(const char* path, char* buffer, uint32_t capacity) {
  if (!path || !path[0]) {
    setLastError(kErrorInvalidName);
    return 0;
  }
  char base[posix::kSystemPathCapacity] = "";
  if (!isSeparator(path[0]) && getCurrentDirectory(base, sizeof(base)) >= sizeof(base)) {
    setLastError(kErrorFilenameTooLong);
    return 0;
  }
  char full[posix::kSystemPathCapacity];
  size_t length = 0;
  if (!appendComponents(base, full, sizeof(full), &length) ||
      !appendComponents(path, full, sizeof(full), &length)) {
    setLastError(kErrorFilenameTooLong);
    return 0;
  }
  bool trailing = isSeparator(path[strlen(path) - 1]);
  if (length == 0 || trailing) full[length++] = '\\';
  full[length] = 0;
  return deliver(full, buffer, capacity);
}

uint32_t getTempPath(char* buffer, uint32_t capacity) {
  const char* folder = getenv("TMPDIR");
  if (!folder || !folder[0]) folder = "/tmp";
  char ansi[posix::kSystemPathCapacity];
  if (!posix::utf8ToAnsi(folder, ansi, sizeof(ansi) - 1)) {
    setLastError(kErrorFilenameTooLong);
    return 0;
  }
  size_t length = strlen(ansi);
  if (!isSeparator(ansi[length - 1])) memcpy(ansi + length, "/", 2);
  posix::toBackslashes(ansi);
  return deliver(ansi, buffer, capacity);
}

// Like GetModuleFileName: a name that does not fit is cut, and the result
// is then the capacity with ERROR_INSUFFICIENT_BUFFER.
uint32_t getModuleFileName(char* buffer, uint32_t capacity) {
  char utf8[posix::kSystemPathCapacity];
  ssize_t n = readlink("/proc/self/exe", utf8, sizeof(utf8) - 1);
  if (n < 0 || capacity == 0) {
    posix::setErrorFromErrno(n < 0 ? errno : EINVAL, nullptr);
    return 0;
  }
  utf8[n] = 0;
  char ansi[posix::kSystemPathCapacity];
  posix::utf8ToAnsi(utf8, ansi, sizeof(ansi));
  posix::toBackslashes(ansi);
  size_t length = strlen(ansi);
  if (length < capacity) {
    memcpy(buffer, ansi, length + 1);
    return static_cast<uint32_t>(length);
  }
  memcpy(buffer, ansi, capacity - 1);
  buffer[capacity - 1] = 0;
  setLastError(kErrorInsufficientBuffer);
  return capacity;
}

uint32_t tickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

void sleepMs(uint32_t milliseconds) {
  struct timespec rest = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// exit(), not _exit(): the process has no buffered output of its own to lose,
// and exit() lets coverage data and sanitizer reports be written, as
// ExitProcess lets DLLs finish on Windows.
namespace {
void (*exitHook)(int code) = nullptr;
}

void setExitHook(void (*hook)(int code)) { exitHook = hook; }

void exitProcess(int code) {
  if (exitHook) exitHook(code);
  exit(code);
}

// malloc never returns a block for size 0 reliably, and realloc(p, 0) frees:
// HeapAlloc and HeapReAlloc give a valid block for 0, so ask for one byte.
void* heapAlloc(size_t size) { return malloc(size ? size : 1); }

void* heapRealloc(void* block, size_t size) { return realloc(block, size ? size : 1); }

void heapFree(void* block) { free(block); }

}  // namespace plat
