/*
 * Both security calls answer false on POSIX, restoring and granting nothing.
 */
#include "platform/security.h"

namespace plat {

bool setFileSecurity(const char*, const WideChar*, uint32_t, const void*) { return false; }
bool enablePrivilege(const char*) { return false; }

}  // namespace plat
