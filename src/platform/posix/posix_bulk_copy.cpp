/*
 * Implements copyRange on POSIX with copy_file_range, calling it until count bytes are copied.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/bulk_copy.h"
#include "platform/posix/posix_internal.h"

namespace plat {

bool copyRange(FileHandle from, int64_t fromOffset, FileHandle to, uint32_t count, uint32_t* done) {
  *done = 0;
  off_t in = static_cast<off_t>(fromOffset);
  while (*done < count) {
    ssize_t n = copy_file_range(static_cast<int>(from), &in, static_cast<int>(to), nullptr, count - *done, 0);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the source ended early; false then returns without an error set.
    if (n <= 0) {
      if (n < 0) posix::setErrorFromErrno(errno, nullptr);
      return false;
    }
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace plat
