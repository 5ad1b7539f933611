// The viewer without the embedded browser: the text goes into the
// placeholder control as it is. The browser-hosted page replaces this when
// the HTML viewer is built.
#include "ui/win32/html_viewer.h"

void initViewer(HtmlViewer* viewer, HINSTANCE instance) {
  ZeroMemory(viewer, sizeof(*viewer));
  viewer->instance = instance;
}

void finishViewer(HtmlViewer* viewer) { closeViewerWindow(viewer); }

void showHtml(HtmlViewer* viewer, HINSTANCE, HWND placeholder, const char* text) {
  if (!viewer || !placeholder) return;
  viewer->text = text;
  viewer->loaded = false;
  ShowWindow(placeholder, SW_SHOW);
  SetWindowTextA(placeholder, text);
}

void closeViewerWindow(HtmlViewer* viewer) {
  if (!viewer || !viewer->window) return;
  DestroyWindow(viewer->window);
  viewer->window = nullptr;
}
