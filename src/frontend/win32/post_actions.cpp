// The actions around the extraction. What the start dialog and the shut-down
// need now is here; the Setup, Presetup, Shortcut, Delete and SavePath
// actions and the temporary folder come with the post-extraction work and do
// nothing yet.
#include "frontend/post_actions.h"

#include "frontend/win32/module.h"

void waitForProcess(void* process) {
  // The queue must not fill up while the other process runs, but nothing is
  // dispatched: the hidden dialog does not react meanwhile.
  while (WaitForSingleObject(static_cast<HANDLE>(process), 10) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

void runSetupProgram(const char*, bool) {}
void chooseTempFolder(void*) {}
void removeTempFolder() {}
void saveDestination(const char*) {}
void loadSavedDestination(char*) {}
void deleteMatching(const char*) {}
void createShortcutFromFields(const char* const*) {}
