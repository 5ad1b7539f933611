/*
 * Binds the window pieces to the core's UserInterface and names the module instance that holds the
 * dialog templates.
 */
#include "ui/user_interface.h"
#include "ui/win32/window_ui.h"

namespace {

// The initialiser is positional: its order must match the struct's fields.
const UserInterface kWindowInterface = {
    appendWindowLogLine, setWindowProgress, pumpWindowMessage,   finishWindowRunOnAbort, runPasswordDialog,
    runReplaceDialog,    runRenameDialog,   runNextVolumeDialog, askRetryCancel,
};

}  // namespace

void installWindowInterface() { setUserInterface(&kWindowInterface); }

HINSTANCE dialogInstance() { return GetModuleHandleA(nullptr); }
