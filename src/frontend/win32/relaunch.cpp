// The relaunch with raised rights when the destination is not writable: the
// copy runs automatically with the destination, password and setup
// parameters of this run; this process waits for it at its end.
#include "frontend/win32/module.h"

#include <shellapi.h>

#include "frontend/run_state.h"

namespace {

// Appends `text` to the NUL-terminated `buffer`, cut to fit its capacity.
void appendCut(char* buffer, int capacity, const char* text) {
  int length = lstrlenA(buffer);
  if (length < capacity - 1) lstrcpynA(buffer + length, text, capacity - length);
}

}  // namespace

bool relaunchElevated(HWND dialog, const char* destination) {
  char module[kNameCapacity];
  if (!GetModuleFileNameA(nullptr, module, sizeof(module))) return false;
  module[sizeof(module) - 1] = 0;
  // "-el -s2 \"-d%s\" \"-p%s\" \"-sp%s\"": built piece by piece, since the
  // three values together may pass the 1024 characters of wsprintfA.
  static char parameters[3 * kNameCapacity + 64];
  const int size = sizeof(parameters);
  lstrcpyA(parameters, "-el -s2 \"-d");
  appendCut(parameters, size, destination);
  appendCut(parameters, size, "\" \"-p");
  appendCut(parameters, size, runState.archivePassword);
  appendCut(parameters, size, "\" \"-sp");
  appendCut(parameters, size, runState.setupParameters);
  appendCut(parameters, size, "\"");
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = dialog;
  info.lpVerb = "runas";
  info.lpFile = module;
  info.lpParameters = parameters;
  info.lpDirectory = ".";
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  if (info.hProcess) {
    WaitForInputIdle(info.hProcess, 10000);
    Sleep(500);
    runState.waitProcess = info.hProcess;
  }
  return true;
}
