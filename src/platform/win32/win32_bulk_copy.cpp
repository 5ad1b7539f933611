#include "platform/bulk_copy.h"

// The module writes stored files through WriteFile.
namespace plat {

bool copyRange(FileHandle, int64_t, FileHandle, uint32_t, uint32_t* done) {
  *done = 0;
  return false;
}

}  // namespace plat
