// Process entry and the spine of the module: start-up, the start dialog and
// shut-down. The process ends here or in the error reporter's abort path.
#include "frontend/win32/module.h"

#include <commctrl.h>

#include "archive/error_reporter.h"
#include "frontend/command_line.h"
#include "frontend/post_actions.h"
#include "frontend/run_state.h"
#include "platform/platform.h"
#include "platform/win32/win32_libraries.h"
#include "resources/resource_ids.h"
#include "text/memory.h"
#include "ui/message_catalog.h"
#include "ui/win32/html_viewer.h"
#include "ui/win32/window_ui.h"

namespace {

// The two rich-edit libraries loaded at start; they register the "RichEdit"
// window class that the start dialog's text area uses.
struct UiLibraries {
  // Handles of riched32.dll and riched20.dll, kept loaded until releaseResources frees them at
  // shut-down.
  void* richEdit1;
  void* richEdit2;
};

typedef BOOL(WINAPI* InitCommonControlsExCall)(const INITCOMMONCONTROLSEX*);

// Parses the process command line, then exposes it unchanged as the sfxcmd environment variable,
// which processes started later inherit.
void publishCommandLine() {
  const char* line = GetCommandLineA();
  if (!line) return;
  parseCommandLine(line);
  SetEnvironmentVariableA("sfxcmd", line);
}

// Stores the module path in runState and as sfxname; main calls this before loadCatalog, which
// reads that path.
void publishModuleName() {
  plat::getModuleFileName(runState.moduleFileName, sizeof(runState.moduleFileName));
  SetEnvironmentVariableA("sfxname", runState.moduleFileName);
}

void loadPictures() {
  runState.appIcon = LoadIconA(moduleInstance(), MAKEINTRESOURCEA(IDI_APP));
  runState.sideBitmap = LoadBitmapA(moduleInstance(), MAKEINTRESOURCEA(IDB_SIDE));
}

void loadWindowLibraries(UiLibraries* libraries) {
  libraries->richEdit1 = plat::loadSystemLibrary("riched32.dll");
  libraries->richEdit2 = plat::loadSystemLibrary("riched20.dll");
  InitCommonControls();
  // The extended initialisation is missing on the oldest systems.
  void* controls = plat::loadSystemLibrary("COMCTL32.DLL");
  // The function is looked up by name so that a system without InitCommonControlsEx still starts;
  // InitCommonControls above runs in either case.
  InitCommonControlsExCall initEx =
      plat::asFunction<InitCommonControlsExCall>(plat::libraryFunction(controls, "InitCommonControlsEx"));
  if (initEx) {
    INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), 0x7FF};
    initEx(&classes);
  }
  plat::freeSystemLibrary(controls);
  acquireShellAllocator();
}

void releaseResources(UiLibraries* libraries) {
  plat::freeSystemLibrary(libraries->richEdit1);
  plat::freeSystemLibrary(libraries->richEdit2);
  releaseShellAllocator();
}

// Viewer pointers in runState are cleared before the viewers are finished, the entered password
// buffer is zeroed, and the comment is freed only when it has a length.
void shutDown(UiLibraries* libraries, HtmlViewer* viewers) {
  runState.startDialog = nullptr;
  runState.textViewer = runState.licenseViewer = nullptr;
  finishViewer(&viewers[0]);
  finishViewer(&viewers[1]);
  releaseResources(libraries);
  if (runState.tempMode) removeTempFolder();
  fillBytes(runState.enteredPassword, 0, sizeof(runState.enteredPassword));
  if (runState.commentLength > 0) freeBlock(runState.commentText);
  runState.commentText = nullptr;
  if (runState.appIcon) DestroyIcon(static_cast<HICON>(runState.appIcon));
  if (runState.sideBitmap) DeleteObject(static_cast<HBITMAP>(runState.sideBitmap));
  // A stopped run with no other error exits with ExitCancelled; an error code already recorded is
  // kept.
  if (currentExitCode() == ExitOk && runState.stopState != StopState::None) recordExitCode(ExitCancelled);
  runState.stopState = StopState::Finished;
  // A process recorded in waitProcess, such as the elevated copy, is waited for last, after the
  // libraries and pictures are released.
  if (runState.waitProcess) waitForProcess(runState.waitProcess);
}

}  // namespace

HINSTANCE moduleInstance() { return GetModuleHandleA(nullptr); }

void enableControl(HWND dialog, int controlId, bool enable) { EnableWindow(GetDlgItem(dialog, controlId), enable); }

int main() {
  // Before any library is loaded: never from the download folder.
  plat::restrictLibrarySearch();
  buildLeadByteTable();
  publishCommandLine();
  publishModuleName();
  loadPictures();
  UiLibraries libraries;
  loadWindowLibraries(&libraries);
  loadCatalog(runState.moduleFileName);
  // Both viewers live on main's stack, the first for text and the second for the license; shutDown
  // clears the runState pointers to them before finishing them.
  HtmlViewer viewers[2];
  initViewer(&viewers[0], moduleInstance());
  initViewer(&viewers[1], moduleInstance());
  runState.textViewer = &viewers[0];
  runState.licenseViewer = &viewers[1];
  installWindowInterface();
  installScriptHost();
  // Returns when the start dialog ends; shut-down then runs once and the process exits with the
  // recorded code.
  DialogBoxParamA(moduleInstance(), "STARTDLG", nullptr, startDialogProc, 0);
  shutDown(&libraries, viewers);
  plat::exitProcess(currentExitCode());
}
