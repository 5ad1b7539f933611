// `jox a`: creates an archive (or a self-extracting executable) from the
// files and folders named on the command line.
#include <string.h>

#include "archive/disk_file.h"
#include "archive/error_reporter.h"
#include "cli.h"
#include "crypto/crc32.h"
#include "frontend/run_state.h"
#include "pack/archive_writer.h"
#include "pack/tree_walk.h"
#include "platform/platform.h"

namespace {

// Comment and module files are small; anything larger is refused.
constexpr int64_t kMaxWholeFile = 64 << 20;

// The packer's read callback for one opened disk file, reached through the DataSource that addFile
// builds. After a stop request, addWalkedEntry does not report the dropped entry, because the stop
// state is set.
int32_t readDiskFile(void* context, uint8_t* buffer, int32_t count) {
  if (runState.stopState != StopState::None) return -1;  // interrupted: the entry is dropped
  // A read error ends the run (message 117, exit code 2) and deletes the
  // unfinished archive.
  return static_cast<DiskFile*>(context)->readInto(buffer, count);
}

// Lets the packer read the same file again from its first byte. It returns false when the seek
// fails.
bool rewindDiskFile(void* context) { return static_cast<DiskFile*>(context)->moveTo(0, plat::SeekStart); }

// Reads a whole module or comment file into `out`. A failure to open is already reported by
// openExistingOrWarn. An unknown (negative) length, or a length above 64 MiB, is refused.
bool readWholeFile(const WideString& name, std::vector<uint8_t>* out) {
  std::string narrow = wideToAnsi(name);
  DiskFile file;
  if (!file.openExistingOrWarn(narrow.c_str(), name.c_str())) return false;
  int64_t length = file.totalLength();
  if (length < 0 || length > kMaxWholeFile) {
    reportToolError("file too large: " + wideToUtf8(name));
    return false;
  }
  out->resize(static_cast<size_t>(length));
  int32_t n = length ? file.readInto(out->data(), static_cast<int32_t>(length)) : 0;
  // A short read keeps only the bytes that were read, and a negative result leaves the buffer
  // empty. Both cases still return true.
  out->resize(static_cast<size_t>(n < 0 ? 0 : n));
  return true;
}

// Relies on utf8ToWide turning each non-UTF-8 byte (0x80 to 0xFF) into U+DC00 + byte, that is
// U+DC80 to U+DCFF. Example: C3 A9 gives U+00E9, which is valid and non-ASCII; a lone FF gives
// U+DCFF and false.
bool isValidUtf8(const std::vector<uint8_t>& bytes, bool* hasNonAscii) {
  std::string text(bytes.begin(), bytes.end());
  WideString wide = utf8ToWide(text);
  *hasNonAscii = false;
  for (WideChar c : wide) {
    if (c >= 0xDC80 && c <= 0xDCFF) return false;  // a byte that was not UTF-8
    if (c >= 0x80) *hasNonAscii = true;
  }
  return true;
}

// The comment as the module reads it: bytes in the ANSI code page as they
// are, or, for a UTF-8 file (with or without a byte-order mark), UTF-16LE
// text that the module converts itself.
void commentBytes(std::vector<uint8_t>* bytes, bool* utf16) {
  *utf16 = false;
  bool bom = bytes->size() >= 3 && (*bytes)[0] == 0xEF && (*bytes)[1] == 0xBB && (*bytes)[2] == 0xBF;
  if (bom) bytes->erase(bytes->begin(), bytes->begin() + 3);
  bool nonAscii = false;
  // Bytes that are not UTF-8 stay as ANSI text. Pure ASCII without a byte-order mark also stays,
  // since it reads the same both ways. A mark followed only by ASCII still becomes UTF-16.
  if (!isValidUtf8(*bytes, &nonAscii) || (!nonAscii && !bom)) return;
  WideString wide = utf8ToWide(std::string(bytes->begin(), bytes->end()));
  bytes->clear();
  // Low byte first: U+00E9 becomes E9 00.
  for (WideChar c : wide) {
    bytes->push_back(static_cast<uint8_t>(c));
    bytes->push_back(static_cast<uint8_t>(c >> 8));
  }
  *utf16 = true;
}

// Passed through walkTree as the callback's context. archiveFullPath lets addWalkedEntry pass over
// the archive being written.
struct CreateRun {
  ArchiveWriter writer;
  std::string archiveFullPath;
};

std::string fullPathOf(const char* narrow) {
  char buffer[kNameCapacity];
  // When the full path cannot be found, the name as given is compared instead.
  if (plat::getFullPathName(narrow, buffer, sizeof(buffer)) == 0) return narrow;
  return buffer;
}

void reportSkipped(const WalkEntry* e, const char* why) {
  reportToolError(std::string(why) + ": " + wideToUtf8(e->diskPath));
  recordExitCode(ExitNonFatal);
}

WriterResult addFile(CreateRun* run, const WalkEntry* e, const EntryInfo* info) {
  DiskFile input;
  // A file that cannot be opened is warned about and counted as non-fatal. WriterOk is still
  // returned, so addWalkedEntry does not report it a second time. `input` stays open for the whole
  // of addEntry, which reads it through `source`.
  if (!input.openExisting(e->narrowDiskPath, e->diskPath, false, false)) {
    warnCannotOpen(nullptr, e->narrowDiskPath);
    recordExitCode(ExitNonFatal);
    return WriterOk;
  }
  DataSource source = {readDiskFile, rewindDiskFile, &input};
  return addEntry(&run->writer, info, &source);
}

void addWalkedEntry(const WalkEntry* e, void* context) {
  CreateRun* run = static_cast<CreateRun*>(context);
  if (runState.stopState != StopState::None) return;  // interrupted: the rest is passed over
  if (e->problem == WalkNotFound || e->problem == WalkListFailed) {
    warnCannotOpen(nullptr, e->narrowDiskPath);
    recordExitCode(ExitNonFatal);
    return;
  }
  if (e->problem == WalkNameTooLong) return reportSkipped(e, "name too long, skipped");
  // Only files are compared, by full path, so the archive is never packed into itself.
  if (!e->isDirectory && fullPathOf(e->narrowDiskPath) == run->archiveFullPath) return;  // the archive itself
  EntryInfo info = {e->archivedName, e->isDirectory, e->attributes, e->times, static_cast<int64_t>(e->size)};
  WriterResult result = e->isDirectory ? addEntry(&run->writer, &info, nullptr) : addFile(run, e, &info);
  if (result == WriterNameTooLong) reportSkipped(e, "name too long for a header, skipped");
  // A read that failed because of a stop request is not reported, since the whole run is then
  // abandoned.
  if (result == WriterReadFailed && runState.stopState == StopState::None) reportSkipped(e, "read failed, skipped");
}

bool writerOptionsFrom(const Switches& s, WriterOptions* options) {
  initWriterOptions(options);
  options->method = s.method;
  options->solid = s.solid;
  options->utf8Names = s.utf8Names;
  options->alwaysLargeSizes = s.largeSizes;
  options->volumeSize = s.volumeSize;
  options->pack = s.pack;
  std::string password = s.password;
  // A -p or -hp with no text asks on the terminal. If no answer comes, the run ends with the usage
  // exit code before anything is created.
  if (s.passwordGiven && password.empty() && !askPasswordOnTerminal(&password)) {
    reportToolError("a password is needed: give it as -p<password> or -hp<password>");
    return false;
  }
  memcpy(options->password, password.c_str(), password.size() + 1);
  options->encryptHeaders = s.encryptHeaders;
  return true;
}

// Returns true when beginning failed, after the message and exit code are recorded. The default
// case takes every other failing result.
bool reportBeginFailure(WriterResult result, const std::string& narrowArchive) {
  switch (result) {
    case WriterOk:
      return false;
    case WriterCreateFailed:
      warnCannotCreate(nullptr, narrowArchive.c_str());
      recordExitCode(ExitCreateFailed);
      break;
    case WriterNotAFile:
      reportToolError("the archive must be a file, not a device or pipe: " + ansiToUtf8(narrowArchive.c_str()));
      recordExitCode(ExitCreateFailed);
      break;
    case WriterBadVolumeName:
      reportToolError("a split archive needs a volume number in its name, e.g. name.part1.jox");
      recordExitCode(ExitFatal);
      break;
    case WriterModuleHasMarker:
      reportToolError("the module holds the archive marker: the archive behind it would not be found");
      recordExitCode(ExitFatal);
      break;
    default:
      reportToolError("the module must be 7 to 524,272 bytes long");
      recordExitCode(ExitFatal);
      break;
  }
  return true;
}

// Module and comment, read before the archive is created.
bool readExtras(const Switches& s, std::vector<uint8_t>* module, std::vector<uint8_t>* comment, bool* utf16) {
  if (s.sfxGiven && !readWholeFile(s.sfxModule, module)) return false;
  if (s.commentGiven) {
    if (!readWholeFile(s.commentFile, comment)) return false;
    commentBytes(comment, utf16);
  }
  return true;
}

}  // namespace

int createArchive(const Switches& switches, const WideString& archive, const std::vector<WideString>& paths) {
  Crc32::buildTable();
  WriterOptions options;
  if (!writerOptionsFrom(switches, &options)) return kUsageExitCode;
  std::vector<uint8_t> module, comment;
  bool utf16 = false;
  if (!readExtras(switches, &module, &comment, &utf16)) {
    recordExitCode(ExitOpenFailed);
    return finalExitCode();
  }
  std::string narrow = wideToAnsi(archive);
  CreateRun run;
  // An empty module is passed as null with size 0, which beginArchive takes as no module.
  WriterResult begun = beginArchive(&run.writer, narrow.c_str(), archive.c_str(), &options,
                                    module.empty() ? nullptr : module.data(), module.size());
  // beginArchive keeps its own copy of the options, so this copy of the password is wiped at once.
  memset(options.password, 0, sizeof(options.password));
  if (reportBeginFailure(begun, narrow)) return finalExitCode();
  run.archiveFullPath = fullPathOf(narrow.c_str());
  // The comment is written before any file, so its sub-block uses the files' encoder and does not
  // break a solid chain.
  if (switches.commentGiven) addComment(&run.writer, comment.data(), comment.size(), utf16);
  for (const WideString& path : paths) walkTree(path.c_str(), addWalkedEntry, &run);
  if (runState.stopState != StopState::None) {
    abandonArchive(&run.writer);  // an interrupted archive is not left behind
    recordExitCode(ExitCancelled);
    return finalExitCode();
  }
  // Writes the end block and closes the archive. The exit code comes from what was recorded during
  // the run.
  finishArchive(&run.writer);
  return finalExitCode();
}
