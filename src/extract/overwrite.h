// Settling an existing entry before an output file (or a folder) is created:
// the overwrite question, renames, and short-name aliases that only seem to
// collide.
#pragma once

#include "text/base.h"

class DiskFile;

// Creates the output (with `output`) or deletes a standing file (without).
// `name` (1024 bytes) may be renamed by the user; a rename empties `wideName`.
bool decideOverwrite(DiskFile* output, char* name, uint32_t dosTime, int64_t unpackedSize, bool* skippedByUser,
                     WideChar* wideName);
// True when the existing entry only held `name` as its 8.3 alias and was
// given another one, so that `name` is now free.
bool freeShortNameAlias(const char* name, const WideChar* wideName);
