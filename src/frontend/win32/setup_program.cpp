// Setup and Presetup: a program started from the destination folder. Presetup
// is always waited for; Setup only in temporary mode, where the folder is
// removed after it.
#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "frontend/win32/module.h"
#include "fs/file_system.h"
#include "fs/paths.h"

#include <shellapi.h>

namespace {

constexpr int kCommandLimit = 1014;
constexpr ULONG kStartFlags = 0x5C0;  // no-close-process, connect-net-drive, DDE wait, no UI

// Splits `text` in place into the program and its parameters (copied into
// `parameters`, kNameCapacity bytes). A quoted stretch is part of the name;
// its closing quote becomes a space.
void splitCommand(char* text, char* parameters) {
  parameters[0] = 0;
  for (char* p = text; *p; p++) {
    if (*p == '"') {
      char* closing = p + 1;
      while (*closing && *closing != '"') closing++;
      if (!*closing) return;  // no closing quote: all name, no parameters
      *closing = ' ';
      p = closing;
    }
    if (*p == ' ') {
      *p = 0;
      lstrcpynA(parameters, p + 1, kNameCapacity);
      return;
    }
    if (p[1] == '/') {
      // prog/s: the parameters start at the "/", and the name ends before it.
      lstrcpynA(parameters, p + 1, kNameCapacity);
      p[1] = 0;
      return;
    }
  }
}

bool hasExe(const char* file) {
  char withExe[kNameCapacity + 8];
  lstrcpynA(withExe, file, kNameCapacity);
  lstrcatA(withExe, ".exe");
  return fileExists(withExe, nullptr);
}

// Hides the visible start dialog while the program runs and waits for it.
void waitForProgram(HANDLE process, bool* hidden) {
  HWND dialog = static_cast<HWND>(runState.startDialog);
  if (dialog && IsWindowVisible(dialog)) {
    ShowWindow(dialog, SW_HIDE);
    *hidden = true;
  }
  WaitForInputIdle(process, 2000);
  waitForProcess(process);
}

void pauseAfter(const char* file, bool isPresetup) {
  if (hasExtension(file, "exe")) return;
  Sleep(isPresetup ? 200 : runState.tempMode ? 7000 : 1000);
}

}  // namespace

void runSetupProgram(const char* command, bool isPresetup) {
  if (lstrlenA(command) >= kCommandLimit) return;
  char text[kNameCapacity];
  lstrcpynA(text, command, sizeof(text));
  char parameters[kNameCapacity];
  splitCommand(text, parameters);
  char* file = text[0] == '"' ? text + 1 : text;
  if (runState.setupParameters[0]) lstrcpynA(parameters, runState.setupParameters, sizeof(parameters));
  char full[kNameCapacity];
  bool exists = fileExists(file, nullptr);
  if (exists) {
    fullPathName(file, full);
    file = full;
  }
  if (isPresetup && !exists && !hasExe(file)) return;
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = kStartFlags;
  info.nShow = SW_SHOWNORMAL;
  info.lpVerb = hasExtension(file, "inf") ? "Install" : nullptr;
  info.lpFile = file;
  info.lpParameters = parameters[0] ? parameters : nullptr;
  if (!ShellExecuteExA(&info)) {
    // Once more with the shell's own error message and the text as written.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = text;
    if (!ShellExecuteExA(&info)) return;
  }
  bool hidden = false;
  if (info.hProcess && (runState.tempMode || isPresetup)) waitForProgram(info.hProcess, &hidden);
  if (info.hProcess) CloseHandle(info.hProcess);
  pauseAfter(file, isPresetup);
  if (hidden) ShowWindow(static_cast<HWND>(runState.startDialog), SW_SHOWNORMAL);
}
