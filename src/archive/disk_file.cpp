/*
 * Wraps a platform file handle for opening, creating, reading, writing, seeking and closing. Each
 * successful open or create puts the DiskFile in a fixed table of 256 slots, and closeFile takes
 * it out. closeAllOpenFiles walks that table on the fatal path and deletes the files this process
 * created. While reportErrors is set, a failed read, seek, close or refused write retry goes to
 * the error reporter and ends the run. Names are kept in both narrow and wide form; wide platform
 * calls are used only when wideCallsAvailable is true and a non-empty wide name is known.
 * PositionGuard uses closeCount to tell whether a saved position still belongs to the same open
 * handle.
 */
#include "archive/disk_file.h"

#include "archive/error_reporter.h"
#include "fs/file_system.h"
#include "text/code_pages.h"
#include "text/memory.h"
#include "text/comparisons.h"
#include "text/string_routines.h"

namespace {

constexpr int kRegistrySlots = 256;

// Process-wide table of open files, so that the fatal abort can close them.
struct OpenFileRegistry {
  // A null slot is free.
  DiskFile* slots[kRegistrySlots];
  // Non-zero while closeAllOpenFiles runs. closeFile then leaves a file whose close failed in its
  // slot, so it is still counted as not closed.
  int closeAllInProgress;
};
OpenFileRegistry registry;

void registerFile(DiskFile* file) {
  for (int i = 0; i < kRegistrySlots; i++) {
    if (!registry.slots[i]) {
      registry.slots[i] = file;
      return;
    }
  }
  // All slots taken: the file is simply not registered.
}

void unregisterFile(DiskFile* file) {
  for (int i = 0; i < kRegistrySlots; i++) {
    // Clears every slot that holds this pointer, not only the first one.
    if (registry.slots[i] == file) registry.slots[i] = nullptr;
  }
}

bool hasWideName(const WideChar* wideName) { return wideName && wideName[0]; }

void copyWideName(WideChar* dest, const WideChar* source) {
  int i = 0;
  // Copies at most kNameCapacity - 1 characters and then writes a terminator, so a longer name is
  // cut short.
  for (; i < kNameCapacity - 1 && source[i]; i++) dest[i] = source[i];
  dest[i] = 0;
}

}  // namespace

// A non-zero NT major version is taken to mean the NT family.
bool wideCallsAvailable() { return plat::ntMajorVersion() != 0; }

DiskFile::DiskFile()
    : handle(plat::kNoFile), createdHere(false), reportErrors(true), shareWrite(false), closeCount(0) {
  name[0] = 0;
  wideName[0] = 0;
}

DiskFile::~DiskFile() {
  if (handle == plat::kNoFile) return;
  // A file this object created and that is still open when destroyed is deleted. After a normal
  // closeFile the handle is kNoFile, so the file is kept.
  if (createdHere) {
    closeAndRemove();
  } else {
    closeFile();
  }
}

void DiskFile::storeNames(const char* narrow, const WideChar* wide) {
  if (hasWideName(wide)) {
    copyWideName(wideName, wide);
  } else {
    wideName[0] = 0;
  }
  if (narrow) {
    copyTerminated(name, narrow, kNameCapacity);
  } else if (!wideToAnsi(wideName, name, kNameCapacity)) {
    name[0] = 0;
  }
}

static const WideChar* wideIfUsable(const WideChar* wide) {
  return wideCallsAvailable() && hasWideName(wide) ? wide : nullptr;
}

bool DiskFile::openExisting(const char* fileName, const WideChar* wideFileName, bool forUpdate,
                            bool shareWriteArg) {
  unsigned access = plat::AccessRead | (forUpdate ? plat::AccessWrite : 0u);
  // Write sharing is requested when either the argument or the shareWrite member asks for it.
  unsigned share = plat::ShareRead | ((shareWriteArg || shareWrite) ? plat::ShareWrite : 0u);
  plat::FileHandle h = plat::openFile(fileName ? fileName : "", wideIfUsable(wideFileName), access, share,
                                      plat::OpenExisting, plat::FlagSequentialScan);
  if (h == plat::kNoFile) {
    // On failure the old handle and names stay as they were.
    createdHere = false;
    return false;
  }
  handle = h;
  createdHere = false;
  storeNames(fileName, wideFileName);
  registerFile(this);
  return true;
}

bool DiskFile::openExistingOrWarn(const char* fileName, const WideChar* wideFileName) {
  if (openExisting(fileName, wideFileName, false, false)) return true;
  warnCannotOpen(nullptr, fileName);
  return false;
}

bool DiskFile::createNew(const char* fileName, const WideChar* wideFileName) {
  plat::FileHandle h =
      plat::openFile(fileName ? fileName : "", wideIfUsable(wideFileName), plat::AccessRead | plat::AccessWrite,
                     plat::ShareRead, plat::CreateAlways, 0);
  // Unlike openExisting, the handle, createdHere and the names are stored even when creation
  // fails; the handle is then kNoFile and the file is not registered.
  handle = h;
  createdHere = true;
  storeNames(fileName, wideFileName);
  if (h == plat::kNoFile) return false;
  registerFile(this);
  return true;
}

bool DiskFile::createNewOrFail(const char* fileName, const WideChar* wideFileName) {
  if (createNew(fileName, wideFileName)) return true;
  recordExitCode(ExitCreateFailed);
  warnCannotCreate(nullptr, fileName);
  return false;
}

bool DiskFile::closeFile() {
  bool ok = true;
  if (handle != plat::kNoFile) {
    ok = plat::closeFile(handle);
    // During closeAllOpenFiles a failed close keeps its registry slot; at any other time the slot
    // is freed either way.
    if (ok || !registry.closeAllInProgress) unregisterFile(this);
    handle = plat::kNoFile;
    // With reportErrors set, a failed close ends the run through failClose. closeAllOpenFiles
    // clears reportErrors first, so failures there are only counted.
    if (!ok && reportErrors) failClose(name);
  }
  // Counted on every call, even when nothing was open; PositionGuard compares this count.
  closeCount++;
  return ok;
}

bool DiskFile::closeAndRemove() {
  if (handle != plat::kNoFile) closeFile();
  // The name is deleted whether or not a handle was open; the wide name is used when one is
  // stored.
  return deleteFileByName(name, wideName[0] ? wideName : nullptr);
}

int32_t DiskFile::readRaw(void* buffer, int32_t count) {
  for (;;) {
    uint32_t done = 0;
    if (plat::readFile(handle, buffer, static_cast<uint32_t>(count), &done)) return static_cast<int32_t>(done);
    // Console and pipe reads refuse large requests on some systems.
    if (isCharDeviceOrPipe() && count > 20000) {
      count = 20000;
      continue;
    }
    return -1;
  }
}

int32_t DiskFile::readInto(void* buffer, int32_t count) {
  int32_t n = readRaw(buffer, count);
  if (n == -1 && reportErrors) failRead(nullptr, name);
  return n;
}

uint8_t DiskFile::readOneByte() {
  uint8_t b = 0;
  // A failed or empty read also returns 0, which looks the same as a zero byte.
  if (readInto(&b, 1) != 1) return 0;
  return b;
}

void DiskFile::writeAll(const void* buffer, uint32_t count) {
  if (count == 0) return;
  for (;;) {
    uint32_t done = 0;
    // Only a complete write counts. Without reportErrors, a failed write is dropped without
    // notice.
    if (plat::writeFile(handle, buffer, count, &done) && done == count) return;
    if (!reportErrors) return;
    // Cancel ends the run through failWrite; Retry goes round the loop again.
    if (!offerWriteRetry(name)) failWrite(nullptr, name);
    // Retry the whole buffer from where it started.
    if (done > 0 && done < count) moveTo(currentPosition() - done, plat::SeekStart);
  }
}

bool DiskFile::moveToRaw(int64_t offset, plat::SeekOrigin origin) {
  // With no open handle, positioning does nothing and reports success.
  if (handle == plat::kNoFile) return true;
  // Negative offsets from the current position or the end become absolute: -10 from the end of a
  // 100-byte file becomes 90 from the start.
  if (offset < 0 && origin != plat::SeekStart) {
    int64_t base = origin == plat::SeekCurrent ? currentPosition() : totalLength();
    offset += base;
    origin = plat::SeekStart;
  }
  int64_t newPosition = 0;
  return plat::seekFile(handle, offset, origin, &newPosition);
}

bool DiskFile::moveTo(int64_t offset, plat::SeekOrigin origin) {
  bool ok = moveToRaw(offset, origin);
  if (!ok && reportErrors) failSeek(name);
  return ok;
}

int64_t DiskFile::currentPosition() {
  int64_t position = 0;
  if (!plat::seekFile(handle, 0, plat::SeekCurrent, &position)) {
    if (reportErrors) failSeek(name);
    return -1;
  }
  return position;
}

int64_t DiskFile::totalLength() {
  // The guard puts the position back after the seek to the end.
  PositionGuard guard(this);
  moveTo(0, plat::SeekEnd);
  int64_t length = currentPosition();
  guard.restore();
  return length;
}

bool DiskFile::cutAtPosition() { return plat::truncateFile(handle); }

void DiskFile::presizeTo(int64_t length) {
  // moveToRaw reports nothing, so a failure to reach the length is silent. On success the file is
  // ended at that position and rewound to 0.
  if (moveToRaw(length, plat::SeekStart)) {
    cutAtPosition();
    moveTo(0, plat::SeekStart);
  }
}

void DiskFile::applyTimes(const TimeRecord* modification, const TimeRecord* creation, const TimeRecord* access) {
  uint64_t m = 0, c = 0, a = 0;
  // A time is applied only when it is set and converts; if none does, no platform call is made.
  bool haveM = isTimeSet(modification) && timeToFileTime(modification, &m);
  bool haveC = isTimeSet(creation) && timeToFileTime(creation, &c);
  bool haveA = isTimeSet(access) && timeToFileTime(access, &a);
  if (!haveM && !haveC && !haveA) return;
  // The platform call takes creation, access and modification in that order.
  plat::setFileTimes(handle, haveC ? &c : nullptr, haveA ? &a : nullptr, haveM ? &m : nullptr);
}

void DiskFile::applyAttributes(uint32_t attributes) {
  setAttributes(name, wideName[0] ? wideName : nullptr, attributes);
}

bool DiskFile::isCharDeviceOrPipe() {
  if (handle == plat::kNoFile) return false;
  plat::FileKind kind = plat::fileKind(handle);
  return kind == plat::FileKindChar || kind == plat::FileKindPipe;
}

// Takes the position and closeCount at construction; restore compares the count.
PositionGuard::PositionGuard(DiskFile* f) : file(f), savedPosition(f->currentPosition()), savedCloseCount(f->closeCount) {}

void PositionGuard::restore() {
  if (file->closeCount == savedCloseCount) file->moveTo(savedPosition, plat::SeekStart);
}

bool closeAllOpenFiles() {
  registry.closeAllInProgress++;
  bool allClosed = true;
  for (int i = 0; i < kRegistrySlots; i++) {
    DiskFile* file = registry.slots[i];
    if (!file) continue;
    // Cleared so that a failing close or delete here cannot start abortRun again.
    file->reportErrors = false;
    bool closed = file->createdHere ? file->closeAndRemove() : file->closeFile();
    // A file that fails to close stays registered and makes the result false.
    if (closed) {
      registry.slots[i] = nullptr;
    } else {
      allClosed = false;
    }
  }
  registry.closeAllInProgress--;
  return allClosed;
}
