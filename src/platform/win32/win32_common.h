// Helpers shared by the Win32 side of the platform layer only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace plat {

// char16_t and wchar_t have the same layout on Windows.
inline const wchar_t* asWide(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* asWide(WideChar* text) { return reinterpret_cast<wchar_t*>(text); }
inline bool hasWide(const WideChar* text) { return text && text[0]; }

inline uint64_t fromFileTime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
inline FILETIME toFileTime(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}
inline HANDLE asHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace plat
