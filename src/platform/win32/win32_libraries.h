// Loading of system libraries by the module: the search path is restricted
// before any library is loaded, and libraries are taken from the system
// folder by full name, never from the folder the module was started from.
#pragma once

namespace plat {

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where the system has
// it (looked up by name), and SetDllDirectoryA("") to drop the current
// folder from the search. Call first thing at process start.
void restrictLibrarySearch();
// LoadLibraryA of `name` inside the system folder; null when not loaded.
void* loadSystemLibrary(const char* name);
void freeSystemLibrary(void* library);
// GetProcAddress.
void* libraryFunction(void* library, const char* name);

// A looked-up address as the function type it is known to have.
template <typename Function>
Function asFunction(void* address) {
  return reinterpret_cast<Function>(address);
}

}  // namespace plat
