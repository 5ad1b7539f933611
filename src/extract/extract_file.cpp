/*
 * Extracts one file header for the driver. extractFileEntry builds the destination names from the
 * prefix and the archived name. It sends folders to extractFolder and creates the output file
 * through createOutput, which goes through the overwrite decision. prepareStream then resets the
 * job's counters and CRCs and sets decryption; presizeOutput may reserve the file's size, and
 * moveData copies or decodes the data. Afterwards the CRC is checked, and a written file is dated,
 * closed and given its attributes. In skip mode and test mode the data still passes through, with
 * writing turned off.
 */
#include "extract/extract_file.h"

#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "extract/overwrite.h"
#include "fs/file_system.h"
#include "fs/name_safety.h"
#include "fs/paths.h"
#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "unpack/lz_decoder.h"

namespace {

// A file is presized only when its packed size times 2048 exceeds its unpacked size. For example,
// 1000 packed bytes allow presizing up to 2047999 unpacked bytes.
constexpr int64_t kPresizeRatio = 2048;
// Below 100000000 unpacked bytes the file is presized whenever the ratio test passes. At or above
// this limit it is presized only when the archive is longer than the file's packed data.
constexpr int64_t kPresizeLimit = 100000000;

struct EntryTimes {
  const TimeRecord* modification;
  const TimeRecord* creation;
  const TimeRecord* access;
};

// Each time mode that is zero gives a null pointer in place of the header's time.
EntryTimes timesFor(const ExtractOptions* options, const FileHeader* h) {
  EntryTimes t;
  t.modification = options->modificationTimeMode ? &h->modificationTime : nullptr;
  t.creation = options->creationTimeMode ? &h->creationTime : nullptr;
  t.access = options->accessTimeMode ? &h->accessTime : nullptr;
  return t;
}

// Appends `source` behind `dest`, within `capacity` elements.
template <typename Char>
void appendWithin(Char* dest, const Char* source, int capacity) {
  // With a capacity of 8 and dest "abc", at most four characters are appended, and the terminator
  // lands at index 7.
  int n = 0;
  while (dest[n]) n++;
  for (int i = 0; source[i] && n < capacity - 1; i++) dest[n++] = source[i];
  dest[n] = 0;
}

void makeDestinationNames(ExtractJob* job, const ExtractOptions* options, const char* narrow, const WideChar* wide,
                          bool hasWide) {
  // The narrow name is the prefix plus the archived name, cut to capacity. The wide name uses the
  // wide prefix when there is one, else the converted narrow prefix. If the conversion fails, the
  // wide name holds only the archived wide name.
  copyTerminated(job->destName, options->destinationPrefix, kNameCapacity);
  appendWithin(job->destName, narrow, kNameCapacity);
  job->wideDestName[0] = 0;
  if (!hasWide) return;
  if (options->wideDestinationPrefix[0]) {
    job->wideDestName[0] = 0;
    appendWithin(job->wideDestName, options->wideDestinationPrefix, kNameCapacity);
  } else if (!ansiToWide(options->destinationPrefix, job->wideDestName, kNameCapacity)) {
    job->wideDestName[0] = 0;
  }
  appendWithin(job->wideDestName, wide, kNameCapacity);
}

const WideChar* wideOf(ExtractJob* job, bool hasWide) { return hasWide ? job->wideDestName : nullptr; }

// A folder entry: created with its missing parents, or an existing folder
// given its attributes; then dated.
void extractFolder(ExtractJob* job, const ExtractOptions* options, ArchiveReader* archive, bool hasWide) {
  // The first creation can fail because parents are missing or because a non-folder holds the
  // name. Such a file goes through decideOverwrite with no output object, which ends in deleting
  // it unless the user declines. Parents are then created and creation is tried again.
  FileHeader* h = &archive->fileHeader;
  const WideChar* wide = wideOf(job, hasWide);
  job->filesProcessed++;
  int result = createDirectoryEntry(job->destName, wide, h->attributes);
  bool existed = false;
  if (result != 0) {
    existed = fileExists(job->destName, wide);
    if (existed && !isFolderAttribute(getAttributes(job->destName, wide))) {
      bool skipped = false;
      decideOverwrite(nullptr, job->destName, h->fileTime, h->fullUnpSize, &skipped, hasWide ? job->wideDestName : nullptr);
      existed = false;
      // A rename may have emptied the wide name; the wide pointer is then dropped so that the
      // narrow name is used.
      wide = wideOf(job, hasWide && job->wideDestName[0]);
    }
    createPathDirectories(job->destName, wide, true);
    result = createDirectoryEntry(job->destName, wide, h->attributes);
  }
  if (result == 0) {
    job->lastEntryDone = true;
  } else if (existed) {
    setAttributes(job->destName, wide, h->attributes);
    job->lastEntryDone = true;
  } else {
    reportError(archive->name, loadText(MsgCannotCreateFolder), job->destName);
    recordExitCode(ExitCreateFailed);
  }
  // Times are set only when the folder was created or already existed.
  if (job->lastEntryDone) {
    EntryTimes t = timesFor(options, h);
    setTimesByName(job->destName, t.modification, t.creation, t.access);
  }
}

// Creates the output file; false when it is not to be written.
bool createOutput(ExtractJob* job, ArchiveReader* archive, DiskFile* output, bool hasWide) {
  // A failed creation that the user did not skip gets one more attempt, but only if the name is
  // not valid. In that case invalid characters are replaced, the wide name is dropped and the
  // parents are created, then the narrow name alone is tried again.
  FileHeader* h = &archive->fileHeader;
  bool skippedByUser = false;
  WideChar* wide = hasWide ? job->wideDestName : nullptr;
  if (decideOverwrite(output, job->destName, h->fileTime, h->fullUnpSize, &skippedByUser, wide)) return true;
  if (skippedByUser) return false;
  warnCannotCreate(archive->name, job->destName);
  recordExitCode(ExitCreateFailed);
  if (isValidFileName(job->destName)) return false;
  reportError(archive->name, loadText(MsgInvalidName));
  replaceInvalidNameChars(job->destName, true);
  job->wideDestName[0] = 0;
  createPathDirectories(job->destName, nullptr, true);
  if (decideOverwrite(output, job->destName, h->fileTime, h->fullUnpSize, &skippedByUser, nullptr)) return true;
  warnCannotCreate(archive->name, job->destName);
  return false;
}

void prepareStream(ExtractJob* job, ArchiveReader* archive, DiskFile* output, bool skipMode) {
  FileHeader* h = &archive->fileHeader;
  // Both CRCs start at all ones, and the unpacked one is complemented before it is compared with
  // the header's CRC.
  job->processedPacked = job->processedUnpacked = 0;
  job->unpackedCrc = job->packedCrc = 0xFFFFFFFFu;
  // Version 0 turns decryption off for entries that are not encrypted. The salt is passed only
  // when the salt flag is set, and the last argument is true for version 36 and above.
  job->setDecryption((h->flags & FileEncrypted) ? h->unpVersion : 0, job->password,
                     (h->flags & FileSalt) ? h->salt : nullptr, h->unpVersion >= 36);
  job->packedLeft = h->fullPackSize;
  job->setArchiveAndOutput(archive, output);
  job->skipWriting = skipMode;
  job->skipChecksum = skipMode;
}

void presizeOutput(ArchiveReader* archive, DiskFile* output) {
  FileHeader* h = &archive->fileHeader;
  if (archive->isDamaged) return;
  if (h->fullPackSize * kPresizeRatio <= h->fullUnpSize) return;
  if (h->fullUnpSize < kPresizeLimit || archive->totalLength() > h->fullPackSize) output->presizeTo(h->fullUnpSize);
}

void moveData(ExtractJob* job, ArchiveReader* archive) {
  FileHeader* h = &archive->fileHeader;
  // A part that continues from an earlier volume moves no data here.
  if (h->flags & FileSplitBefore) return;  // the beginning is in an earlier volume
  // Method 0x30 entries are copied by size through copyStored; every other method goes through the
  // decoder with the entry's solid flag.
  if (h->method == 0x30) {
    job->copyStored(h->fullUnpSize);
  } else {
    job->decoder->destinationSize = h->fullUnpSize;
    job->decoder->decode(h->unpVersion, (h->flags & FileSolid) != 0);
  }
}

}  // namespace

bool extractFileEntry(ExtractJob* job, ExtractOptions* options, ArchiveReader* archive, const char* narrowName,
                      const WideChar* wideName, bool selected, bool skipMode) {
  FileHeader* h = &archive->fileHeader;
  bool hasWide = (h->flags & FileUnicodeName) != 0;
  makeDestinationNames(job, options, narrowName, wideName, hasWide);
  bool testOnly = options->commandLetter == 'T';
  bool writeWanted = !skipMode && !(h->flags & FileSplitBefore);
  // Versions other than 29 and 36 turn writing off unless the entry uses method 0x30. In a solid
  // archive the entry still passes through the decoder in skip mode.
  if (h->unpVersion != 29 && h->unpVersion != 36 && h->method != 0x30) {
    reportError(archive->name, loadText(MsgUnknownMethod), narrowName);
    writeWanted = false;
    recordExitCode(ExitNonFatal);
  }
  DiskFile output;
  if (archive->isDirectory()) {
    // Folders create nothing in skip mode or test mode; only test mode counts them as processed.
    if (skipMode) return false;
    if (testOnly) {
      job->filesProcessed++;
      return false;
    }
    extractFolder(job, options, archive, hasWide);
    return false;
  }
  if (!skipMode && writeWanted && !testOnly) writeWanted = createOutput(job, archive, &output, hasWide);
  // In a solid archive, a file that is not written is still decoded in skip mode, and the function
  // then returns true. This keeps the solid stream in step for later files.
  if (!writeWanted && archive->isSolid) {
    skipMode = true;
    writeWanted = true;
  }
  if (!writeWanted) return false;
  if (!skipMode) {
    if (output.isCharDeviceOrPipe()) {
      reportError(archive->name, loadText(MsgOutputIsDevice));
      failWrite(archive->name, job->destName);
    }
    job->filesProcessed++;
  }
  // prepareStream sets skipWriting from skipMode, so test mode must turn writing off after this
  // call. Test mode also passes no output.
  prepareStream(job, archive, testOnly ? nullptr : &output, skipMode);
  if (testOnly) job->skipWriting = true;
  if (!skipMode && !testOnly) presizeOutput(archive, &output);
  moveData(job, archive);
  // Moving to the next block here is what lets a true return tell the driver that the archive is
  // already positioned.
  if (archive->isOpen()) archive->seekToNextBlock();
  if (skipMode) return true;
  if (~job->unpackedCrc != h->fileCrc) {
    bool encrypted = (h->flags & FileEncrypted) != 0;
    reportError(archive->name, loadText(encrypted ? MsgEncryptedCrcError : MsgCrcError), narrowName);
    recordExitCode(ExitDamagedData);
    return true;  // the output object deletes the file
  }
  // Times are applied before the file is closed, and attributes after it.
  if (!testOnly) {
    EntryTimes t = timesFor(options, h);
    output.applyTimes(t.modification, t.creation, t.access);
    output.closeFile();
    output.applyAttributes(h->attributes);
  }
  // Marked done only when the CRC matched; a failed check returns earlier without setting this.
  job->lastEntryDone = true;
  return true;
}
