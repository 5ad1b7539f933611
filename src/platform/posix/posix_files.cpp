// Files of the POSIX platform layer: a FileHandle is a file descriptor.
// Share modes have no meaning here and are ignored. The read-only attribute
// is the absence of every write permission bit, and it is honoured as
// Windows honours it: such a file is not opened for writing, even by its owner.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

// Platform file times count 100 ns units from 1601-01-01 UTC.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10000000;

bool isReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

int openFlags(unsigned access, Disposition disposition) {
  int flags = O_RDONLY;
  if (access & AccessWrite) flags = (access & AccessRead) ? O_RDWR : O_WRONLY;
  if (disposition == CreateAlways) flags |= O_CREAT | O_TRUNC;
  return flags | O_CLOEXEC;
}

// A folder opens only with backup semantics, for reading its times and
// setting them (futimens works on a read-only descriptor of one's own folder).
FileHandle openFolder(const char* path, Disposition disposition, unsigned flags) {
  if (!(flags & FlagBackupSemantics) || disposition == CreateAlways) {
    setLastError(kErrorAccessDenied);
    return kNoFile;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    posix::setErrorFromErrno(errno, path);
    return kNoFile;
  }
  setLastError(kErrorSuccess);
  return fd;
}

// A time of 0 leaves that time unchanged, as SetFileTime does.
bool toTimespec(const uint64_t* fileTime, struct timespec* out) {
  if (!fileTime || *fileTime == 0) {
    out->tv_sec = 0;
    out->tv_nsec = UTIME_OMIT;
    return true;
  }
  if (*fileTime > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t units = static_cast<int64_t>(*fileTime) - kUnixEpochFileTime;
  int64_t seconds = units / kUnitsPerSecond;
  int64_t rest = units % kUnitsPerSecond;
  if (rest < 0) {
    rest += kUnitsPerSecond;
    seconds--;
  }
  out->tv_sec = static_cast<time_t>(seconds);
  out->tv_nsec = static_cast<long>(rest * 100);
  return true;
}

}  // namespace

FileHandle openFile(const char* name, const WideChar* wideName, unsigned access, unsigned share,
                    Disposition disposition, unsigned flags) {
  (void)share;
  char path[posix::kSystemPathCapacity];
  if (!posix::systemPath(name, wideName, path, sizeof(path))) return kNoFile;
  if (posix::isWindowsDeviceName(path)) {
    int device = open("/dev/null", (access & AccessWrite) || disposition == CreateAlways ? O_RDWR : O_RDONLY);
    if (device < 0) posix::setErrorFromErrno(errno, nullptr);
    return device < 0 ? kNoFile : device;
  }
  if (disposition == CreateAlways && posix::refusedByWindows(path)) {
    setLastError(kErrorInvalidName);
    return kNoFile;
  }
  struct stat info;
  bool exists = stat(path, &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return openFolder(path, disposition, flags);
  bool writes = (access & AccessWrite) || disposition == CreateAlways;
  if (exists && writes && S_ISREG(info.st_mode) && isReadOnlyMode(info.st_mode)) {
    setLastError(kErrorAccessDenied);
    return kNoFile;
  }
  int fd = open(path, openFlags(access, disposition), 0666);
  if (fd < 0) {
    posix::setErrorFromErrno(errno, path);
    return kNoFile;
  }
  if (flags & FlagSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // CREATE_ALWAYS over an existing file succeeds and says so.
  setLastError(disposition == CreateAlways && exists ? kErrorAlreadyExists : kErrorSuccess);
  return fd;
}

bool closeFile(FileHandle file) {
  if (close(static_cast<int>(file)) != 0) {
    posix::setErrorFromErrno(errno, nullptr);
    return false;
  }
  return true;
}

// Like ReadFile on a disk file, a read returns the whole count unless the
// file ends first; from a pipe or terminal it returns what one read gives.
bool readFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  *done = 0;
  while (total < count) {
    ssize_t n = read(static_cast<int>(file), p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      posix::setErrorFromErrno(errno, nullptr);
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
    if (total < count && fileKind(file) != FileKindDisk) break;
  }
  *done = total;
  return true;
}

bool writeFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = write(static_cast<int>(file), p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      posix::setErrorFromErrno(n < 0 ? errno : ENOSPC, nullptr);
      *done = total;
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  *done = total;
  return true;
}

bool seekFile(FileHandle file, int64_t offset, SeekOrigin origin, int64_t* newPosition) {
  int whence = origin == SeekCurrent ? SEEK_CUR : origin == SeekEnd ? SEEK_END : SEEK_SET;
  off_t position = lseek(static_cast<int>(file), static_cast<off_t>(offset), whence);
  if (position < 0) {
    posix::setErrorFromErrno(errno, nullptr);
    return false;
  }
  if (newPosition) *newPosition = position;
  return true;
}

bool truncateFile(FileHandle file) {
  int fd = static_cast<int>(file);
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(fd, position) != 0) {
    posix::setErrorFromErrno(errno, nullptr);
    return false;
  }
  return true;
}

// POSIX file systems keep no settable creation time: that one is ignored.
bool setFileTimes(FileHandle file, const uint64_t* creation, const uint64_t* access,
                  const uint64_t* modification) {
  (void)creation;
  struct timespec times[2];
  if (!toTimespec(access, &times[0]) || !toTimespec(modification, &times[1])) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return true;
  if (futimens(static_cast<int>(file), times) != 0) {
    posix::setErrorFromErrno(errno, nullptr);
    return false;
  }
  return true;
}

FileKind fileKind(FileHandle file) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) {
    posix::setErrorFromErrno(errno, nullptr);
    return FileKindUnknown;
  }
  if (S_ISCHR(info.st_mode)) return FileKindChar;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FileKindPipe;
  return FileKindDisk;
}

FileHandle standardOutput() { return STDOUT_FILENO; }

FileHandle standardError() { return STDERR_FILENO; }

}  // namespace plat
