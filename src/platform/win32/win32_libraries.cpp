/*
 * Restricts where the process looks for libraries and loads libraries from the system folder by
 * full path, handing back module handles as untyped pointers that libraryFunction and
 * freeSystemLibrary accept.
 */
#include "platform/win32/win32_libraries.h"

#include "platform/win32/win32_common.h"
#include "text/memory.h"

namespace plat {

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

typedef BOOL(WINAPI* SetDefaultDllDirectoriesCall)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryCall)(LPCSTR);

}  // namespace

void restrictLibrarySearch() {
  // kernel32 is always mapped; both calls are missing on older systems.
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  if (!kernel) return;
  SetDefaultDllDirectoriesCall setDefault =
      asFunction<SetDefaultDllDirectoriesCall>(libraryFunction(kernel, "SetDefaultDllDirectories"));
  if (setDefault) setDefault(kSearchSystem32);
  SetDllDirectoryCall setDirectory = asFunction<SetDllDirectoryCall>(libraryFunction(kernel, "SetDllDirectoryA"));
  if (setDirectory) setDirectory("");
}

void* loadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  // Zero is failure, and a result at or above MAX_PATH is the size needed, so the folder did not
  // fit.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  int nameLength = lstrlenA(name);
  // Worked bound: at most MAX_PATH - 1 folder bytes, one backslash, 30 name bytes and the
  // terminator make MAX_PATH + 31, within the buffer.
  if (nameLength > 30) return nullptr;
  if (path[n - 1] != '\\') path[n++] = '\\';
  copyBytes(path + n, name, static_cast<size_t>(nameLength) + 1);
  return LoadLibraryA(path);
}

void freeSystemLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

void* libraryFunction(void* library, const char* name) {
  return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

}  // namespace plat
