// Attributes, delete, folders and moves by name. Attributes map onto the
// mode: a folder is S_ISDIR; a file without any write permission bit is
// read-only; every other file reports the archive bit, as Windows shows a
// file that was written. Hidden and system attributes do not exist here and
// are ignored when set.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// The file's status, following links; a dangling link counts as a file.
bool statusOf(const char* path, struct stat* info) {
  if (stat(path, info) == 0 || lstat(path, info) == 0) return true;
  posix::setErrorFromErrno(errno, path);
  return false;
}

// The write bits a new file would get: those the umask allows, at least the owner's.
mode_t writeBitsToRestore() {
  mode_t mask = umask(0);
  umask(mask);
  return (kWriteBits & ~mask) | S_IWUSR;
}

// Folders keep their mode: a folder's read-only flag on Windows does not stop
// writing into it, while a POSIX folder without write bits would.
bool applyReadOnly(const char* path, const struct stat& info, bool readOnly) {
  if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) return true;
  mode_t mode = info.st_mode & 07777;
  mode_t wanted = mode;
  if (readOnly) {
    wanted = mode & ~kWriteBits;
  } else if ((mode & kWriteBits) == 0) {
    wanted = mode | writeBitsToRestore();
  }
  if (wanted == mode) return true;
  if (chmod(path, wanted) != 0) {
    posix::setErrorFromErrno(errno, path);
    return false;
  }
  return true;
}

bool pathOf(const char* name, const WideChar* wideName, char* path) {
  return posix::systemPath(name, wideName, path, posix::kSystemPathCapacity);
}

}  // namespace

namespace posix {

uint32_t attributesOfMode(unsigned mode) {
  if (S_ISDIR(mode)) return AttributeDirectory;
  return (S_ISREG(mode) && (mode & kWriteBits) == 0) ? AttributeArchive | AttributeReadOnly : AttributeArchive;
}

}  // namespace posix

uint32_t getFileAttributes(const char* name, const WideChar* wideName) {
  char path[posix::kSystemPathCapacity];
  struct stat info;
  if (!pathOf(name, wideName, path) || !statusOf(path, &info)) return kInvalidAttributes;
  return posix::attributesOfMode(info.st_mode);
}

bool setFileAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  char path[posix::kSystemPathCapacity];
  struct stat info;
  if (!pathOf(name, wideName, path) || !statusOf(path, &info)) return false;
  return applyReadOnly(path, info, (attributes & AttributeReadOnly) != 0);
}

// DeleteFile refuses folders and read-only files with "access denied".
bool deleteFile(const char* name, const WideChar* wideName) {
  char path[posix::kSystemPathCapacity];
  struct stat info;
  if (!pathOf(name, wideName, path)) return false;
  if (lstat(path, &info) != 0) {
    posix::setErrorFromErrno(errno, path);
    return false;
  }
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & kWriteBits) == 0)) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  if (unlink(path) != 0) {
    posix::setErrorFromErrno(errno, path);
    return false;
  }
  return true;
}

bool createDirectory(const char* name, const WideChar* wideName) {
  char path[posix::kSystemPathCapacity];
  if (!pathOf(name, wideName, path)) return false;
  if (posix::refusedByWindows(path) || posix::isWindowsDeviceName(path)) {
    setLastError(kErrorInvalidName);
    return false;
  }
  if (mkdir(path, 0777) != 0) {
    posix::setErrorFromErrno(errno, path);
    return false;
  }
  return true;
}

bool removeDirectory(const char* name, const WideChar* wideName) {
  char path[posix::kSystemPathCapacity];
  if (!pathOf(name, wideName, path)) return false;
  if (rmdir(path) != 0) {
    posix::setErrorFromErrno(errno == EEXIST ? ENOTEMPTY : errno, path);
    return false;
  }
  return true;
}

// MoveFile never replaces an existing target.
bool moveFile(const char* from, const char* to) {
  char source[posix::kSystemPathCapacity];
  char target[posix::kSystemPathCapacity];
  if (!pathOf(from, nullptr, source) || !pathOf(to, nullptr, target)) return false;
  struct stat info;
  if (lstat(target, &info) == 0) {
    setLastError(kErrorAlreadyExists);
    return false;
  }
  if (rename(source, target) != 0) {
    posix::setErrorFromErrno(errno, source);
    return false;
  }
  return true;
}

// There is no restart queue; a file in use can be unlinked at once on POSIX,
// so the deletion happens now.
bool deleteFileAtReboot(const char* name) {
  char path[posix::kSystemPathCapacity];
  if (!pathOf(name, nullptr, path)) return false;
  if (unlink(path) == 0 || (errno == EISDIR && rmdir(path) == 0)) return true;
  posix::setErrorFromErrno(errno, path);
  return false;
}

}  // namespace plat
