// The module's own window side of the front end: the start dialog, the
// extraction step it drives, the elevated relaunch, the folder picker, and
// the bridge to the archive code. Internal to src/frontend/win32.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "text/base.h"

HINSTANCE moduleInstance();
// EnableWindow on GetDlgItem(dialog, controlId).
void enableControl(HWND dialog, int controlId, bool enable);

// ---- the start dialog (STARTDLG) ----------------------------------------------
INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void setUpStartDialog(HWND dialog);
// Replaces the template's edit control 103 by a read-only rich-edit control
// with the same id; keeps the edit control when that cannot be created.
void replaceTextArea(HWND dialog);
void onExtract(HWND dialog);
void onCancel(HWND dialog);
// Starts the module again with the verb "runas"; true when the copy started.
bool relaunchElevated(HWND dialog, const char* destination);

// ---- shell ------------------------------------------------------------------------
void acquireShellAllocator();
void releaseShellAllocator();
bool browseForFolder(HWND owner, const char* title, char* path);
// The path of a special shell folder (CSIDL_...) into `path` (MAX_PATH bytes).
bool specialFolderPath(int folderId, char* path);
void enableAutoComplete(HWND control);

// ---- bridge to the archive and extraction code ---------------------------------------
// The archive comment of `archiveName` as a new NUL-terminated heap string;
// false when there is none.
bool readArchiveComment(const char* archiveName, char** text, int* length);
// One extraction run of `archiveName` into the current folder.
void startExtraction(const char* archiveName);
// Creates every missing folder of `path`, the last component included; false
// when a folder could not be created (the platform's last error tells why).
bool createDestinationFolders(const char* path);
// Creates the file `name` for reading and writing, replacing any file of that
// name, and deletes it again: whether this process may write there. On
// failure `error` holds the platform's reason.
bool probeWriteAccess(const char* name, uint32_t* error);
// The lead-byte table of the ANSI code page.
void buildLeadByteTable();

// The window effects of the comment script.
void installScriptHost();
