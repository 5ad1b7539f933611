// Security descriptors and privileges: the part of the platform layer that
// restores the Windows security data stored with a file. The POSIX side has
// no such data and reports failure.
#pragma once

#include "text/base.h"

namespace plat {

enum : uint32_t {
  OwnerSecurityInformation = 1,
  GroupSecurityInformation = 2,
  DaclSecurityInformation = 4,
  SaclSecurityInformation = 8,
};
// SetFileSecurityW (wide name given) or SetFileSecurityA.
bool setFileSecurity(const char* name, const WideChar* wideName, uint32_t information, const void* descriptor);
// Enables the named privilege in the process token; true only when it was
// really granted.
bool enablePrivilege(const char* privilegeName);

}  // namespace plat
