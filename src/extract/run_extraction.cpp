/*
 * Runs one complete extraction with fixed settings. It builds the CRC table, selects every file
 * ("*") of the named archive, restores security data and sets all three time modes to 4. It then
 * runs the job and frees both objects.
 */
#include "extract/run_extraction.h"

#include "archive/error_reporter.h"
#include "crypto/crc32.h"
#include "extract/extract_driver.h"
#include "text/memory.h"

void runExtraction(const char* archiveName) {
  resetErrors();
  Crc32::buildTable();
  ExtractOptions* options = createObjectOrFail<ExtractOptions>();
  initExtractOptions(options);
  options->commandLetter = 'X';
  options->fileMasks.addName("*", nullptr);
  options->archiveNames.addName(archiveName, nullptr);
  options->restoreSecurity = true;
  options->modificationTimeMode = options->creationTimeMode = options->accessTimeMode = 4;
  ExtractJob* job = createObjectOrFail<ExtractJob>();
  extractArchives(job, options);
  destroyObject(job);
  destroyObject(options);
}
