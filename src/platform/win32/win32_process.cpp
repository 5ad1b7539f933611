// Process services: errors, version, folders, environment, heap, clock,
// the string table and the end of the process.
#include "platform/win32/win32_common.h"

namespace plat {

uint32_t lastError() { return GetLastError(); }
void setLastError(uint32_t error) { SetLastError(error); }

int ntMajorVersion() {
  // Asked once; the answer cannot change while the process runs.
  static bool known = false;
  static int major = 0;
  if (!known) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);  // 148
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
      major = static_cast<int>(info.dwMajorVersion);
    }
    known = true;
  }
  return major;
}

uint32_t getCurrentDirectory(char* buffer, uint32_t capacity) {
  DWORD n = GetCurrentDirectoryA(capacity, buffer);
  // A result at or above the capacity is the size needed: nothing was written.
  return n < capacity ? n : 0;
}

bool setCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != 0; }

uint32_t getFullPathName(const char* path, char* buffer, uint32_t capacity) {
  DWORD n = GetFullPathNameA(path, capacity, buffer, nullptr);
  return n < capacity ? n : 0;
}

uint32_t getTempPath(char* buffer, uint32_t capacity) {
  DWORD n = GetTempPathA(capacity, buffer);
  return n < capacity ? n : 0;
}

uint32_t getModuleFileName(char* buffer, uint32_t capacity) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);
  // Older systems leave a cut name without its terminator.
  if (capacity) buffer[n < capacity ? n : capacity - 1] = 0;
  return n < capacity ? n : 0;
}

const char* commandLine() {
  const char* text = GetCommandLineA();
  return text ? text : "";
}

bool setEnvironmentVariable(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

uint32_t expandEnvironmentStrings(const char* source, char* buffer, uint32_t capacity) {
  return ExpandEnvironmentStringsA(source, buffer, capacity);
}

uint32_t tickCount() { return GetTickCount(); }
void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }
void exitProcess(int code) { ExitProcess(static_cast<UINT>(code)); }

void* heapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void* heapRealloc(void* block, size_t size) { return HeapReAlloc(GetProcessHeap(), 0, block, size); }
void heapFree(void* block) { HeapFree(GetProcessHeap(), 0, block); }

int loadString(unsigned id, char* buffer, int capacity) {
  if (capacity <= 0) return 0;
  buffer[0] = 0;
  return LoadStringA(GetModuleHandleA(nullptr), id, buffer, capacity);
}

}  // namespace plat
