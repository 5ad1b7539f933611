// Comments and sub-block data: reading a sub-block's data area (packed,
// perhaps encrypted, perhaps split over volumes) into memory or a file, and
// the archive comment as text in the ANSI code page.
#pragma once

#include "archive/growable_array.h"

class ArchiveReader;
class DiskFile;

// Data of the sub-block just read; exactly one of the outputs is given.
bool readSubBlockData(ArchiveReader* archive, GrowableArray<uint8_t>* array, DiskFile* file);
// The archive comment as ANSI text; true when a non-empty comment was read.
bool readComment(ArchiveReader* archive, GrowableArray<uint8_t>* text);
