/*
 * Decides what happens when an output name already exists, then creates or removes the file.
 * decideOverwrite loops while the name exists. The first time, it tries freeShortNameAlias; after
 * that it asks the user, who may overwrite, skip, rename or cancel the run, and a rename is
 * checked again on the next loop. freeShortNameAlias deals with a name that only matches an
 * existing file's short alias. It moves the long-named file aside and holds the requested name
 * with a placeholder while the file is moved back.
 */
#include "extract/overwrite.h"

#include "archive/disk_file.h"
#include "archive/error_reporter.h"
#include "fs/file_system.h"
#include "fs/find_record.h"
#include "fs/paths.h"
#include "platform/platform.h"
#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "ui/prompts.h"

namespace {

// Transit names rtmp0, rtmp123 and so on up to rtmp9963 are tried, 82 candidates in all.
constexpr int kTransitStep = 123;
constexpr int kTransitLimit = 10000;

// `path` with its name part replaced by `part`, into `out`.
void replaceNamePart(const char* path, const char* part, char* out) {
  copyTerminated(out, path, kNameCapacity);
  char* start = namePart(out);
  size_t room = static_cast<size_t>(kNameCapacity - (start - out));
  copyTerminated(start, part, static_cast<int>(room));
}

// Applies the user's new name: a bare name stays in the same folder.
void applyRename(char* name, const char* answerBuffer, WideChar* wideName) {
  // A bare name replaces only the name part and keeps the folder, while a path replaces the whole
  // name. The wide name is emptied because it no longer matches.
  if (namePart(answerBuffer) == answerBuffer) {
    char renamed[kNameCapacity];
    replaceNamePart(name, answerBuffer, renamed);
    copyTerminated(name, renamed, kNameCapacity);
  } else {
    copyTerminated(name, answerBuffer, kNameCapacity);
  }
  if (wideName) wideName[0] = 0;
}

const WideChar* usableWide(const WideChar* wideName) { return wideName && wideName[0] ? wideName : nullptr; }

}  // namespace

bool decideOverwrite(DiskFile* output, char* name, uint32_t dosTime, int64_t unpackedSize, bool* skippedByUser,
                     WideChar* wideName) {
  *skippedByUser = false;
  bool aliasTried = false;
  while (fileExists(name, usableWide(wideName))) {
    if (!aliasTried) {
      aliasTried = true;
      // After the alias is freed, the loop checks again whether the name still exists.
      if (freeShortNameAlias(name, usableWide(wideName))) continue;
    }
    char buffer[kNameCapacity];
    copyTerminated(buffer, name, kNameCapacity);
    char answer = 0;
    askOverwrite(&answer, buffer, static_cast<uint32_t>(unpackedSize), dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *skippedByUser = true;
      return false;
    }
    if (answer == 'R') applyRename(name, buffer, wideName);
    // Any other answer, and a rename, goes round the loop and checks the name again.
    if (answer == 'C') abortRun(ExitCancelled);
  }
  // If creation fails, the attributes are cleared and the parents are created before a second
  // attempt. With no output object, the existing file is deleted instead.
  if (output && output->createNew(name, usableWide(wideName))) return true;
  setAttributes(name, usableWide(wideName), 0);
  createPathDirectories(name, usableWide(wideName), true);
  if (output) return output->createNew(name, usableWide(wideName));
  return deleteFileByName(name, usableWide(wideName));
}

bool freeShortNameAlias(const char* name, const WideChar* wideName) {
  FindRecord found;
  if (!findFile(name, wideName, &found)) return false;
  if (!found.name[0] || !found.shortName[0]) return false;
  // Acts only when the found file's long name differs from its short name and the requested name
  // part equals that short name.
  if (compareNoCase(namePart(found.name), found.shortName) == 0) return false;
  if (compareNoCase(namePart(name), found.shortName) != 0) return false;
  char transit[kNameCapacity];
  bool free = false;
  for (int n = 0; n < kTransitLimit; n += kTransitStep) {
    char part[32];
    formatText(part, sizeof(part), "rtmp%d", n);
    replaceNamePart(name, part, transit);
    if (!fileExists(transit, nullptr)) {
      free = true;
      break;
    }
  }
  if (!free) return false;
  char longPath[kNameCapacity];
  replaceNamePart(name, namePart(found.name), longPath);
  // While the long-named file is away, a placeholder is created under the requested name if that
  // name is free, and it is kept until the file has moved back. The function returns true even
  // when no placeholder was created.
  if (!plat::moveFile(longPath, transit)) return false;
  DiskFile placeholder;
  bool created = !fileExists(name, nullptr) && placeholder.createNew(name, nullptr);
  plat::moveFile(transit, longPath);
  if (created) placeholder.closeAndRemove();
  return true;
}
