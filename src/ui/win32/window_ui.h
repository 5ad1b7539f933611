// The module's windows behind the core's UserInterface: the log and the
// progress bar of the start dialog, the message pump, the end of an aborted
// run and the prompt dialogs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "text/base.h"

// Makes these windows the user interface of the run.
void installWindowInterface();

// ---- the pieces, one file each ---------------------------------------------------
void appendWindowLogLine(const char* text, bool isError);
void setWindowProgress(int percent);
void pumpWindowMessage();
void finishWindowRunOnAbort();
int runPasswordDialog(int purpose, const char* name, char* entered);
int runReplaceDialog(const char* fileName, uint32_t newSize, uint32_t newDosTime);
bool runRenameDialog(char* fileName);
bool runNextVolumeDialog(char* volumeName);
bool askRetryCancel(const char* text, const char* caption);
// A platform file dialog; `fileName` (1024 bytes) in and out; `pattern` may be null.
bool chooseFile(HWND owner, const char* title, char* fileName, bool save, const char* pattern);

// LICENSEDLG, run by the start dialog without owner: 1 accepted (or no
// license text), 0 declined.
INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The module instance, whose resources hold every dialog template.
HINSTANCE dialogInstance();
