// Extracting one file header: a folder, or an output file with its data
// decoded, checked by its CRC-32, dated and given its attributes; or, in skip
// mode, the data decoded without writing so that a solid stream stays in step.
#pragma once

#include "extract/extract_driver.h"

// Returns true when the entry's data was moved (extracted or decoded) and
// the archive was positioned at the next block; false when the driver has
// to pass the packed data over.
bool extractFileEntry(ExtractJob* job, ExtractOptions* options, ArchiveReader* archive, const char* narrowName,
                      const WideChar* wideName, bool selected, bool skipMode);
