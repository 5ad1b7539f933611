// The Retry/Cancel question after a failed write.
#include "frontend/run_state.h"
#include "ui/win32/window_ui.h"

bool askRetryCancel(const char* text, const char* caption) {
  return MessageBoxA(static_cast<HWND>(runState.messageOwner), text, caption, MB_RETRYCANCEL | MB_ICONWARNING) ==
         IDRETRY;
}
