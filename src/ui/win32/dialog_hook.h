// The first stop of every dialog procedure of the module: the message
// catalog translates and places the dialog (WM_INITDIALOG) and lays it out
// right to left when asked (WM_SETFONT).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

void dialogHook(HWND dialog, UINT message, const char* dialogName);
