#include "ui/win32/dialog_hook.h"

// Dialog localisation comes with the message catalog reader; until then
// every dialog shows its template as it is, which is what a module without
// a catalog does.
void dialogHook(HWND, UINT, const char*) {}
