// Copying a range of one file into another inside the system, so that the
// bytes of a large stored file are not written through a buffer of ours.
// Unavailable on Windows here: callers then write as usual.
#pragma once

#include "platform/platform.h"

namespace plat {

// Copies `count` bytes of `from`, starting at `fromOffset` (its own position
// is not used or moved), to `to` at its current position, which advances.
// `*done` bytes were copied; false when the platform could not copy them all.
bool copyRange(FileHandle from, int64_t fromOffset, FileHandle to, uint32_t count, uint32_t* done);

}  // namespace plat
