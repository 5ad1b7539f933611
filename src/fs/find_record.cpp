/*
 * Fills a FindRecord from a platform directory search, using the wide platform calls when
 * wideCallsAvailable says so and the narrow ones otherwise. findNextEntry starts a search when
 * given kNoFind or continues the given handle. Each side builds its search string from whichever
 * name is given, puts the found name after the search name's folder part, derives the other name
 * form, and fills sizes, attributes and times through fillCommon. Failures that only mean nothing
 * was found leave record->error false, and any other failure sets it. findFile runs a single
 * lookup for a name without wildcards and closes the handle it got.
 */
#include "fs/find_record.h"

#include "archive/disk_file.h"
#include "extract/masks.h"
#include "fs/paths.h"
#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/string_routines.h"

namespace {

// The search name with its name part replaced by the found name.
template <typename C>
void replaceNamePart(const C* searchName, const C* found, C* out) {
  folderPart(searchName, out, kNameCapacity);
  size_t length = stringLength(out);
  size_t i = 0;
  // The found name is cut so that folder part plus name stay within kNameCapacity − 1 characters.
  for (; found[i] && length + i < kNameCapacity - 1; i++) out[length + i] = found[i];
  out[length + i] = 0;
}

void fillCommon(const plat::FindData& data, FindRecord* record) {
  record->size = static_cast<int64_t>(data.size);
  record->attributes = data.attributes;
  record->isFolder = (data.attributes & plat::AttributeDirectory) != 0;
  record->creationFileTime = data.creationTime;
  record->accessFileTime = data.accessTime;
  record->writeFileTime = data.writeTime;
  timeFromFileTime(&record->modificationTime, data.writeTime);
  timeFromFileTime(&record->creationTime, data.creationTime);
  timeFromFileTime(&record->accessTime, data.accessTime);
  // The DOS time is derived from the already converted modification time, so both always agree.
  record->dosTime = timeToDosTime(&record->modificationTime);
}

bool isIgnoredError(uint32_t error, bool first, bool wide) {
  // When continuing, only the end of the listing is normal; on a first call a missing file or path
  // is normal too, and the wide call also accepts no-more-files.
  if (!first) return error == plat::kErrorNoMoreFiles;
  return error == plat::kErrorFileNotFound || error == plat::kErrorPathNotFound ||
         (wide && error == plat::kErrorNoMoreFiles);
}

plat::FindHandle findWide(plat::FindHandle handle, const char* name, const WideChar* wideName, FindRecord* record) {
  WideChar search[kNameCapacity];
  if (wideName && wideName[0]) {
    // A given wide name wins and is truncated to kNameCapacity − 1; otherwise the narrow name is
    // converted, and a failed conversion searches for an empty name.
    copyLimited(search, wideName, kNameCapacity - 1);
    search[kNameCapacity - 1] = 0;
  } else if (!ansiToWide(name, search, kNameCapacity)) {
    search[0] = 0;
  }
  plat::FindData data;
  bool first = handle == plat::kNoFind;
  if (first) handle = plat::findFirstWide(search, &data);
  // A first call succeeds by returning a handle, while a continuation succeeds by the next-call's
  // result.
  bool found = first ? handle != plat::kNoFind : plat::findNextWide(handle, &data);
  if (!found) {
    if (!isIgnoredError(plat::lastError(), first, true)) record->error = true;
    return plat::kNoFind;
  }
  // The found names are forced to end at indices 259 and 13, so the conversions read terminated
  // strings.
  data.wideName[259] = 0;
  replaceNamePart<WideChar>(search, data.wideName, record->wideName);
  if (!wideToAnsi(record->wideName, record->name, kNameCapacity)) record->name[0] = 0;
  data.wideAlternateName[13] = 0;
  if (!wideToAnsi(data.wideAlternateName, record->shortName, kNameCapacity)) record->shortName[0] = 0;
  fillCommon(data, record);
  // The check runs after the narrow name was made from the wide one, so clearing it loses nothing.
  if (isPlainAscii(record->wideName)) record->wideName[0] = 0;
  return handle;
}

plat::FindHandle findNarrow(plat::FindHandle handle, const char* name, const WideChar* wideName,
                            FindRecord* record) {
  char search[kNameCapacity];
  if (name && name[0]) {
    copyTerminated(search, name, kNameCapacity);
  } else if (!wideName || !wideToAnsi(wideName, search, kNameCapacity)) {
    search[0] = 0;
  }
  plat::FindData data;
  bool first = handle == plat::kNoFind;
  if (first) handle = plat::findFirstNarrow(search, &data);
  bool found = first ? handle != plat::kNoFind : plat::findNextNarrow(handle, &data);
  if (!found) {
    if (!isIgnoredError(plat::lastError(), first, false)) record->error = true;
    return plat::kNoFind;
  }
  data.name[259] = 0;
  replaceNamePart<char>(search, data.name, record->name);
  // The wide name is kept only when the conversion works and the name is not plain ASCII.
  if (!ansiToWide(record->name, record->wideName, kNameCapacity) || isPlainAscii(record->wideName)) {
    record->wideName[0] = 0;
  }
  data.alternateName[13] = 0;
  copyTerminated(record->shortName, data.alternateName, kNameCapacity);
  fillCommon(data, record);
  return handle;
}

}  // namespace

plat::FindHandle findNextEntry(plat::FindHandle handle, const char* name, const WideChar* wideName,
                               FindRecord* record) {
  if (wideCallsAvailable()) return findWide(handle, name, wideName, record);
  return findNarrow(handle, name, wideName, record);
}

bool findFile(const char* name, const WideChar* wideName, FindRecord* record) {
  record->error = false;
  // Wildcard names are refused before any search, with error left false.
  if (hasWildcards(name, wideName)) return false;
  plat::FindHandle handle = findNextEntry(plat::kNoFind, name, wideName, record);
  if (handle == plat::kNoFind) return false;
  plat::findClose(handle);
  record->isFolder = (record->attributes & plat::AttributeDirectory) != 0;
  return true;
}
