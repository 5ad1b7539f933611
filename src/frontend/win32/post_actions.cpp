// Waiting for a started program.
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
