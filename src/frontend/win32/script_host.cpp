// The window effects of the comment script in the module: captions, the
// destination combo box, the TempMode question and the registry value of the
// program files folder.
#include "frontend/script.h"
#include "frontend/win32/module.h"
#include "resources/resource_ids.h"

namespace {

HWND asWindow(void* window) { return static_cast<HWND>(window); }

void setCaption(void* window, const char* text) { SetWindowTextA(asWindow(window), text); }

void addDestination(void* window, const char* path) {
  SendDlgItemMessageA(asWindow(window), IDC_START_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void setDestination(void* window, const char* path) {
  SetDlgItemTextA(asWindow(window), IDC_START_DESTINATION, path);
}

bool askYesNo(void* window, const char* question, const char* caption) {
  return MessageBoxA(asWindow(window), question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void endDialog(void* window, int result) { EndDialog(asWindow(window), result); }

bool readProgramFilesDir(char* folder, int capacity) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(capacity - 1);
  LONG result = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The stored value need not end with its terminator.
  folder[size < static_cast<DWORD>(capacity) ? size : capacity - 1] = 0;
  return true;
}

const ScriptHost kWindowHost = {setCaption, addDestination, setDestination, askYesNo, endDialog,
                                readProgramFilesDir};

}  // namespace

void installScriptHost() { setScriptHost(&kWindowHost); }
