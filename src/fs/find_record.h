// Finding directory entries: one found entry with its names, size,
// attributes and times, as the search and the overwrite checks use it.
#pragma once

#include "fs/time_record.h"
#include "platform/platform.h"
#include "text/base.h"

struct FindRecord {
  char name[kNameCapacity];  // the folder part of the search name, then the found name
  WideChar wideName[kNameCapacity];  // empty when plain ASCII: the narrow name serves
  int64_t size;
  uint32_t attributes;
  uint32_t dosTime;  // modification time in DOS form
  bool isFolder;
  TimeRecord modificationTime;
  TimeRecord creationTime;
  TimeRecord accessTime;
  char shortName[kNameCapacity];  // the 8.3 alias, empty when there is none
  uint64_t creationFileTime;  // the platform's times as found
  uint64_t accessFileTime;
  uint64_t writeFileTime;
  bool error;  // the search failed for another reason than a missing file or folder
};

// Starts a search (`handle` kNoFind) or continues it. Returns the search
// handle, or kNoFind when nothing (more) was found; a search that ends after
// continuing is not closed here, its owner closes it.
plat::FindHandle findNextEntry(plat::FindHandle handle, const char* name, const WideChar* wideName,
                               FindRecord* record);
// The one entry named (no wildcards allowed); false when there is none.
bool findFile(const char* name, const WideChar* wideName, FindRecord* record);
