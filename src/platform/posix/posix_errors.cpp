// The platform's last-error value, with errno mapped onto the Win32 numbers
// the core expects.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

uint32_t currentError = kErrorSuccess;
// ERROR_GEN_FAILURE: any failure the table below does not name. Never 0, so
// that callers which test "the last error is not 0" see the failure.
constexpr uint32_t kErrorGeneralFailure = 31;
constexpr uint32_t kErrorTooManyOpenFiles = 4;

// True when the folder that would hold `path` exists: then a missing entry is
// "file not found", otherwise "path not found", as Windows reports them.
bool parentFolderExists(const char* path) {
  char parent[posix::kSystemPathCapacity];
  size_t length = strlen(path);
  if (length >= sizeof(parent)) return false;
  memcpy(parent, path, length + 1);
  while (length > 0 && parent[length - 1] == '/') parent[--length] = 0;
  char* slash = strrchr(parent, '/');
  if (!slash) return true;  // relative name in the current folder
  if (slash == parent) return true;  // the root
  *slash = 0;
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

uint32_t mapErrno(int error, const char* path) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return (!path || parentFolderExists(path)) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EMFILE: case ENFILE: return kErrorTooManyOpenFiles;
    case EBUSY: return kErrorSharingViolation;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: case ESPIPE: case EOVERFLOW: return kErrorInvalidParameter;
    case ENOSPC: case EDQUOT: case EFBIG: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EILSEQ: return kErrorInvalidName;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EIO: return kErrorReadFault;
    default: return kErrorGeneralFailure;
  }
}

}  // namespace

uint32_t lastError() { return currentError; }

void setLastError(uint32_t error) { currentError = error; }

namespace posix {

void setErrorFromErrno(int error, const char* path) { currentError = mapErrno(error, path); }

}  // namespace posix
}  // namespace plat
