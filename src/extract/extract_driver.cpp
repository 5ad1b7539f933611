/*
 * Runs extraction for every archive name in the options. extractArchives rewinds the name list
 * and, for each name copied into the job, calls extractArchive. extractArchive opens the archive
 * and reads its start. beginArchive then resets the job fields that are kept per archive. After
 * that, each header read goes to processNextBlock until it returns false or the archive closes.
 * When no file was processed in any archive, the run records a non-fatal exit code. It also
 * reports "nothing extracted", unless the password prompt was cancelled.
 */
#include "extract/extract_driver.h"

#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "archive/volumes.h"
#include "extract/extract_file.h"
#include "extract/masks.h"
#include "extract/security_streams.h"
#include "fs/paths.h"
#include "text/code_pages.h"
#include "text/memory.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "ui/prompts.h"
#include "unpack/lz_decoder.h"

// fillBytes zeroes only the ExtractSettings part, including the password and prefix buffers, so
// only the modification-time mode needs a value of its own.
void initExtractSettings(ExtractSettings* settings) {
  fillBytes(settings, 0, sizeof(ExtractSettings));
  settings->modificationTimeMode = 4;
}

void initExtractOptions(ExtractOptions* options) {
  initExtractSettings(options);
  options->commandLetter = 'X';
}

// The decoder is created with this job passed to it, and its window is prepared before any archive
// is opened. The password buffer is zeroed so that no leftover bytes remain in it.
ExtractJob::ExtractJob()
    : decoder(nullptr),
      filesProcessed(0),
      selectedCount(0),
      allMatchesExact(true),
      passwordCancelled(false),
      lastEntryDone(false),
      verificationSeen(false) {
  archiveName[0] = 0;
  wideArchiveName[0] = 0;
  fillBytes(password, 0, sizeof(password));
  destName[0] = 0;
  wideDestName[0] = 0;
  decoder = createObjectOrFail<LzDecoder>(this);
  decoder->prepareWindow(nullptr);
}

ExtractJob::~ExtractJob() {
  destroyObject(decoder);
  fillBytes(password, 0, sizeof(password));
}

void extractArchives(ExtractJob* job, ExtractOptions* options) {
  job->passwordCancelled = false;
  job->commandLetter = options->commandLetter;
  // The names are read from the start on each call, so the same options can be run more than once.
  options->archiveNames.rewind();
  while (options->archiveNames.nextNameInto(job->archiveName, job->wideArchiveName, kNameCapacity)) {
    extractArchive(job, options);
  }
  // filesProcessed adds up over all archives, so a single archive with a processed file is enough
  // to avoid the message and exit code.
  if (job->filesProcessed == 0) {
    if (!job->passwordCancelled) reportError(job->archiveName, loadText(MsgNothingExtracted));
    recordExitCode(ExitNonFatal);
  }
}

static void beginArchive(ExtractJob* job, ExtractOptions* options, ArchiveReader* archive) {
  job->volumeLength = archive->totalLength();
  job->selectedCount = 0;
  // An empty option password leaves the job's password as it is, so a password set for an earlier
  // archive carries over.
  if (options->password[0]) copyTerminated(job->password, options->password, kPasswordCapacity);
  job->lastEntryDone = false;
  job->splitContinues = false;
  job->verificationSeen = false;
  job->allMatchesExact = true;
}

void extractArchive(ExtractJob* job, ExtractOptions* options) {
  ArchiveReader* archive = createObjectOrFail<ArchiveReader>(options);
  const WideChar* wide = job->wideArchiveName[0] ? job->wideArchiveName : nullptr;
  if (!archive->openExistingOrWarn(job->archiveName, wide)) {
    recordExitCode(ExitOpenFailed);
    destroyObject(archive);
    return;
  }
  if (!archive->readArchiveStart(true)) {
    // A failed start records an exit code here only for names with the "jox" extension.
    if (hasExtension(job->archiveName, "jox")) recordExitCode(ExitNonFatal);
    destroyObject(archive);
    return;
  }
  if (archive->isOpen()) {
    beginArchive(job, options, archive);
    // The loop body is empty on purpose: processNextBlock does the work and returns false to stop.
    while (archive->isOpen() && processNextBlock(job, options, archive, archive->readHeader())) {
    }
  }
  destroyObject(archive);
}
