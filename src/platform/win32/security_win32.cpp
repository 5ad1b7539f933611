/*
 * Restores stored security descriptors and enables privileges through the Win32 security calls,
 * taking the wide name when one is given.
 */
#include <windows.h>

#include "platform/security.h"

namespace plat {

bool setFileSecurity(const char* name, const WideChar* wideName, uint32_t information, const void* descriptor) {
  // SetFileSecurity takes a non-const descriptor, so const is cast away for the call.
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (wideName && wideName[0]) {
    return SetFileSecurityW(reinterpret_cast<const wchar_t*>(wideName), information, sd) != 0;
  }
  return SetFileSecurityA(name, information, sd) != 0;
}

bool enablePrivilege(const char* privilegeName) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool granted = false;
  if (LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid) &&
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
    // AdjustTokenPrivileges can succeed without granting the privilege; ERROR_NOT_ALL_ASSIGNED in
    // the last error then marks it as not granted.
    granted = GetLastError() == ERROR_SUCCESS;
  }
  CloseHandle(token);
  return granted;
}

}  // namespace plat
