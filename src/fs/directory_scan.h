// DirectoryScan: a wildcard search over one folder that passes over the
// "." and ".." entries.
#pragma once

#include "fs/find_record.h"
#include "platform/platform.h"
#include "text/base.h"

struct DirectoryScan {
  char mask[kNameCapacity];
  WideChar wideMask[kNameCapacity];
  bool first;  // true until the first entry was fetched
  plat::FindHandle handle;
};

void beginScan(DirectoryScan* scan);
// A new mask; the next nextScanEntry starts a new search.
void setScanMask(DirectoryScan* scan, const char* mask);
// The next entry other than "." and ".."; false when there is none (or no mask).
bool nextScanEntry(DirectoryScan* scan, FindRecord* record);
void endScan(DirectoryScan* scan);
