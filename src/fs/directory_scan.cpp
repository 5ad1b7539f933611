#include "fs/directory_scan.h"

#include "fs/paths.h"
#include "text/code_pages.h"
#include "text/string_routines.h"

namespace {

bool isDotEntry(const char* name) {
  const char* part = namePart(name);
  return part[0] == '.' && (part[1] == 0 || (part[1] == '.' && part[2] == 0));
}

}  // namespace

void beginScan(DirectoryScan* scan) {
  scan->mask[0] = 0;
  scan->wideMask[0] = 0;
  scan->first = true;
  scan->handle = plat::kNoFind;
}

// The wide mask follows every new mask (a wide mask kept from an earlier one
// would be searched instead of it), and a search still open is closed
// rather than lost.
void setScanMask(DirectoryScan* scan, const char* mask) {
  copyTerminated(scan->mask, mask, kNameCapacity);
  if (!ansiToWide(scan->mask, scan->wideMask, kNameCapacity)) scan->wideMask[0] = 0;
  endScan(scan);
  scan->first = true;
}

bool nextScanEntry(DirectoryScan* scan, FindRecord* record) {
  record->error = false;
  if (!scan->mask[0]) return false;
  do {
    if (scan->first) {
      scan->handle = findNextEntry(plat::kNoFind, scan->mask, scan->wideMask, record);
      if (scan->handle == plat::kNoFind) return false;
    } else if (findNextEntry(scan->handle, scan->mask, scan->wideMask, record) == plat::kNoFind) {
      return false;
    }
    record->isFolder = (record->attributes & plat::AttributeDirectory) != 0;
    scan->first = false;
  } while (isDotEntry(record->name));
  return true;
}

void endScan(DirectoryScan* scan) {
  if (scan->handle != plat::kNoFind) plat::findClose(scan->handle);
  scan->handle = plat::kNoFind;
}
