// HtmlViewer: shows the start dialog's intro text and the license text over
// a placeholder control of the dialog.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

struct HtmlViewer {
  HINSTANCE instance;
  HWND window;  // the viewer's own child window, or null
  const char* text;
  bool oleInitialised;
  bool loaded;
};

void initViewer(HtmlViewer* viewer, HINSTANCE instance);
// Undoes what the viewer set up (its window, its OLE initialisation).
void finishViewer(HtmlViewer* viewer);
// Shows `text` (owned by the caller) over `placeholder`.
void showHtml(HtmlViewer* viewer, HINSTANCE instance, HWND placeholder, const char* text);
// Destroys the viewer window when there is one; a null viewer is ignored.
void closeViewerWindow(HtmlViewer* viewer);
