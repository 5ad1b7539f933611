// RunState: the one record in which the front end keeps everything that lives
// for the whole run (switches, script results, dialog flags, loaded
// resources). It is zero-initialised at load; the user interface and the
// extraction talk to each other only through it.
#pragma once

#include "text/base.h"

enum class StopState : int {
  None = 0,             // nothing asked; the extraction goes on
  CancelRequested = 1,  // the user cancelled (Cancel, a prompt, license or TempMode declined)
  Finished = 2,         // the start dialog is closing or closed
};

struct HtmlViewer;

struct RunState {
  char moduleFileName[kNameCapacity];
  int silentMode;  // 0 interactive, 1 hidden, 2 automatic
  bool silentFromCommandLine;
  bool elevatedInstance;
  char destinationOverride[kNameCapacity];
  char setupParameters[kNameCapacity];
  char archivePassword[kPasswordCapacity];
  char enteredPassword[kPasswordCapacity];
  char* commentText;  // heap, NUL-terminated; owned here
  int commentLength;
  char* introText;    // heap; collected from Text commands
  char* licenseText;  // heap; the License text block
  char defaultDestination[kNameCapacity];
  bool savePathEnabled;
  bool tempMode;
  bool tempModeDeclined;
  bool overwriteAll;
  bool skipAll;
  void* startDialog;   // window handle while the start dialog exists
  void* messageOwner;  // owner of the error reporter's message boxes
  StopState stopState;
  int errorLines;
  bool extractionRunning;
  bool closeOnNextPress;
  bool runFinished;
  bool logStarted;
  void* waitProcess;  // process handle of the elevated copy
  void* appIcon;
  void* sideBitmap;
  HtmlViewer* textViewer;
  HtmlViewer* licenseViewer;
};

extern RunState runState;

// Back to the state the process starts with (used by tests and the tool).
void resetRunState();
