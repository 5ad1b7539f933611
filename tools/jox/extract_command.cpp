// `jox x` and `jox t`: one run of the core's extraction driver over the
// archive, as the module runs it, with the destination as the prefix of
// every output name ('X'), or decoding and checking without writing ('T').
#include <string.h>

#include "archive/error_reporter.h"
#include "cli.h"
#include "crypto/crc32.h"
#include "extract/extract_driver.h"
#include "platform/platform.h"
#include "text/memory.h"

namespace {

bool isSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

// Creates the destination and the folders above it; failures show up when
// the first output file cannot be created.
void createDestination(const WideString& destination) {
  for (size_t i = 1; i <= destination.size(); i++) {
    if (i < destination.size() && !isSeparator(destination[i])) continue;
    WideString part = destination.substr(0, i);
    if (part.empty() || isSeparator(part.back()) || (part.size() == 2 && part[1] == u':')) continue;
    plat::createDirectory(wideToAnsi(part).c_str(), part.c_str());
  }
}

// The destination as the prefix of every output name: it ends in '\'.
bool setDestinationPrefix(ExtractOptions* options, WideString destination) {
  if (destination.empty()) return true;  // the current folder
  if (!isSeparator(destination.back())) destination += u'\\';
  if (destination.size() >= kNameCapacity) return false;
  std::string narrow = wideToAnsi(destination);
  memcpy(options->destinationPrefix, narrow.c_str(), narrow.size() + 1);
  memcpy(options->wideDestinationPrefix, destination.c_str(), (destination.size() + 1) * sizeof(WideChar));
  return true;
}

}  // namespace

int extractArchive(const Switches& switches, const WideString& archive, const WideString& destination,
                   bool testOnly) {
  resetErrors();
  Crc32::buildTable();
  if (archive.size() >= kNameCapacity) {
    reportToolError("archive name too long");
    return kUsageExitCode;
  }
  ExtractOptions* options = createObjectOrFail<ExtractOptions>();
  initExtractOptions(options);
  options->commandLetter = testOnly ? 'T' : 'X';
  options->restoreSecurity = true;
  options->creationTimeMode = 4;
  options->accessTimeMode = 4;
  options->fileMasks.addName("*", nullptr);
  std::string narrowArchive = wideToAnsi(archive);
  // The wide name only when the narrow one cannot stand for it, as a found
  // name has it: volume names are then counted up on the narrow name.
  bool narrowSuffices = ansiToWide(narrowArchive.c_str()) == archive;
  options->archiveNames.addName(narrowArchive.c_str(), narrowSuffices ? nullptr : archive.c_str());
  memcpy(options->password, switches.password.c_str(), switches.password.size() + 1);
  if (!testOnly) {
    if (!setDestinationPrefix(options, destination)) {
      reportToolError("destination path too long");
      destroyObject(options);
      return kUsageExitCode;
    }
    if (!destination.empty()) createDestination(destination);
  }
  ExtractJob* job = createObjectOrFail<ExtractJob>();
  extractArchives(job, options);
  destroyObject(job);
  fillBytes(options->password, 0, sizeof(options->password));
  destroyObject(options);
  return finalExitCode();
}
