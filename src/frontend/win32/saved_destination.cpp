// SavePath: the destination chosen last time, kept per default destination
// under HKEY_CURRENT_USER "Software\Tolvak SFX".
#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "frontend/win32/module.h"

namespace {

constexpr char kSavedKey[] = "Software\\Tolvak SFX";

// The value name of a default destination: ":", "\" and "/" become "%".
void valueNameOf(const char* destination, char* name) {
  int i = 0;
  for (; destination[i] && i < kNameCapacity - 1; i++) {
    char c = destination[i];
    name[i] = c == ':' || c == '\\' || c == '/' ? '%' : c;
  }
  name[i] = 0;
}

}  // namespace

void saveDestination(const char* chosen) {
  if (!runState.savePathEnabled || !runState.defaultDestination[0]) return;
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  char name[kNameCapacity];
  valueNameOf(runState.defaultDestination, name);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(chosen),
                 static_cast<DWORD>(lstrlenA(chosen) + 1));
  RegCloseKey(key);
}

void loadSavedDestination(char* path) {
  if (!runState.savePathEnabled) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  char name[kNameCapacity];
  valueNameOf(path, name);
  char saved[kNameCapacity];
  DWORD size = sizeof(saved) - 1;
  DWORD type = 0;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(saved), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return;
  // A stored value need not end with its terminator.
  saved[size < sizeof(saved) ? size : sizeof(saved) - 1] = 0;
  lstrcpynA(path, saved, kNameCapacity);
}
