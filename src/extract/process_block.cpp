// The driver's dispatch over the blocks of an archive, and the steps for one
// file header: names, selection, progress line, password, hand-over.
#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "archive/volumes.h"
#include "extract/extract_driver.h"
#include "extract/extract_file.h"
#include "extract/masks.h"
#include "extract/security_streams.h"
#include "fs/name_safety.h"
#include "fs/paths.h"
#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "ui/prompts.h"

namespace {

// Output names of the current header. The wide name stays empty when the header stores no Unicode
// name.
struct WorkingNames {
  char narrow[kNameCapacity];
  WideChar wide[kNameCapacity];
};

// The safe output names of the current file header.
void makeWorkingNames(ArchiveReader* archive, WorkingNames* names) {
  FileHeader* h = &archive->fileHeader;
  copyTerminated(names->narrow, h->name, kNameCapacity);
  names->wide[0] = 0;
  // With a stored Unicode name, the sanitized wide name is used. Its ANSI form replaces the stored
  // narrow name only when the conversion succeeds and gives a valid file name.
  if (h->flags & FileUnicodeName) {
    sanitizeArchivedPath(h->wideName, names->wide);
    char converted[kNameCapacity];
    if (wideToAnsi(names->wide, converted, kNameCapacity) && isValidFileName(converted)) {
      copyTerminated(names->narrow, converted, kNameCapacity);
    }
  }
  // The narrow name is sanitized in every case, through a temporary buffer, and then copied back.
  char safe[kNameCapacity];
  sanitizeArchivedPath(names->narrow, safe);
  copyTerminated(names->narrow, safe, kNameCapacity);
}

// Asks for the file password once per run; false ends the archive.
bool ensurePassword(ExtractJob* job, const char* name) {
  // A password already held by the job is reused for every later encrypted file without asking
  // again.
  if (job->password[0]) return true;
  if (askPassword(1, name, job->password, kPasswordCapacity)) return true;
  logError(nullptr);
  logError(loadText(MsgWrongPassword), name);
  // The cancellation is recorded in the job before the archive ends.
  job->passwordCancelled = true;
  return false;
}

// Returns false to end the archive and true to go on to the next block.
bool processFileHeader(ExtractJob* job, ExtractOptions* options, ArchiveReader* archive) {
  FileHeader* h = &archive->fileHeader;
  // Cleared for each header. The sub-block case of processNextBlock applies ACL and STM data only
  // while this flag is true.
  job->lastEntryDone = false;
  // Once a verification block has been seen, no more file headers are processed. A volume switch
  // clears the flag.
  if (job->verificationSeen) return false;
  // Stops early when every match so far was exact and enough files were selected. For example,
  // with 2 masks and selectedCount 2, this returns false.
  if (job->allMatchesExact && options->fileMasks.count <= job->selectedCount) return false;
  // Converted in place, so the matching below sees the ANSI name.
  oemToAnsi(h->name, h->name);
  bool exact = false;
  int index = matchFileMasks(&options->fileMasks, &options->exclusionMasks, &options->inclusionMasks, h->name, &exact);
  bool selected = index != 0;
  if (selected && !exact) job->allMatchesExact = false;
  WorkingNames names;
  makeWorkingNames(archive, &names);
  if (archive->isVolumeLabel()) return true;
  // Entries carrying a version suffix are extracted only on an exact match.
  if ((h->flags & FileVersionSuffix) && !exact) selected = false;
  archive->normalizeAttributes();
  // processNextBlock reads this flag when a header size of 0 arrives, to decide whether to switch
  // volumes.
  job->splitContinues = (h->flags & FileSplitAfter) != 0;
  job->volumeSwitchFailed = false;
  // Rewinds to the start of the packed data, which is nextBlockPos minus fullPackSize.
  archive->moveTo(archive->nextBlockPos - h->fullPackSize, plat::SeekStart);
  bool skipMode = false;
  // Unselected files of a solid archive still go through extractFileEntry, in skip mode.
  if (selected || archive->isSolid) {
    skipMode = !selected;
    if (!reportFileStart(names.narrow, skipMode)) return false;
    if ((h->flags & FileEncrypted) && !ensurePassword(job, names.narrow)) return false;
    bool entryHandled = extractFileEntry(job, options, archive, names.narrow, names.wide, selected, skipMode);
    // Directories return before being counted, so they never raise selectedCount.
    if (archive->isDirectory()) return true;
    if (selected) job->selectedCount++;
    if (job->volumeSwitchFailed || !archive->isOpen()) return false;
    // When extractFileEntry did not handle the entry, its packed data is passed over here.
    if (!entryHandled) archive->seekToNextBlock();
    return true;
  }
  // Not selected in an archive that is not solid: pass the packed data over.
  if (job->volumeSwitchFailed || !archive->isOpen()) return false;
  archive->seekToNextBlock();
  return true;
}

// A failed switch records a non-fatal exit code. A successful one clears verificationSeen, so the
// new volume's headers are processed.
bool switchVolumeForDriver(ExtractJob* job, ArchiveReader* archive) {
  if (!switchToNextVolume(archive, nullptr, job->commandLetter)) {
    recordExitCode(ExitNonFatal);
    return false;
  }
  job->verificationSeen = false;
  return true;
}

}  // namespace

// A header size of 0 continues only when the last file is split into the next volume.
bool processNextBlock(ExtractJob* job, ExtractOptions* options, ArchiveReader* archive, int32_t headerSize) {
  if (headerSize == 0) {
    if (!job->splitContinues) return false;
    if (!switchVolumeForDriver(job, archive)) return false;
  }
  switch (archive->currentBlockType) {
    case BlockFile:
      return processFileHeader(job, options, archive);
    case BlockVerification:
    case BlockOldVerification:
      job->verificationSeen = true;
      archive->seekToNextBlock();
      return true;
    case BlockSubBlock:
      // stringsEqual returns 0 on a match. An "AV" sub-block counts as verification.
      if (stringsEqual(archive->subBlockHeader.name, "AV") == 0) job->verificationSeen = true;
      if (job->lastEntryDone) {
        applySubBlock(options, archive, job->destName, job->wideDestName[0] ? job->wideDestName : nullptr);
      }
      archive->seekToNextBlock();
      return true;
    case BlockEnd:
      if (!(archive->endHeader.flags & EndNextVolume)) return false;
      if (!switchVolumeForDriver(job, archive)) return false;
      // After the switch, the reader is put back at currentBlockPos of the new volume.
      archive->moveTo(archive->currentBlockPos, plat::SeekStart);
      return true;
    default:
      archive->seekToNextBlock();
      return true;
  }
}
