// DiskFile: the thin object over a platform file handle through which every
// file of the system is opened, created, read, written, positioned and closed.
// It chooses wide or narrow platform calls, turns failures into the error
// reporter's messages and exit codes, and registers open files so that a
// fatal abort can close them all and delete partial output.
#pragma once

#include "fs/time_record.h"
#include "platform/platform.h"
#include "text/base.h"

// True on the NT family: wide file calls are used whenever a wide name is known.
bool wideCallsAvailable();

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool openExisting(const char* name, const WideChar* wideName, bool forUpdate, bool shareWriteArg);
  bool openExistingOrWarn(const char* name, const WideChar* wideName);
  bool createNew(const char* name, const WideChar* wideName);
  bool createNewOrFail(const char* name, const WideChar* wideName);
  bool closeFile();
  bool closeAndRemove();

  // Bytes read, or -1 on failure (nothing shown).
  int32_t readRaw(void* buffer, int32_t count);
  // Bytes read (short at end of file); a failure with reportErrors is fatal.
  int32_t readInto(void* buffer, int32_t count);
  uint8_t readOneByte();
  void writeAll(const void* buffer, uint32_t count);

  bool moveToRaw(int64_t offset, plat::SeekOrigin origin);
  bool moveTo(int64_t offset, plat::SeekOrigin origin);
  int64_t currentPosition();
  int64_t totalLength();
  bool cutAtPosition();
  void presizeTo(int64_t length);

  // Each time may be null or unset; set ones are applied through the handle.
  void applyTimes(const TimeRecord* modification, const TimeRecord* creation, const TimeRecord* access);
  void applyAttributes(uint32_t attributes);
  bool isCharDeviceOrPipe();
  bool isOpen() const { return handle != plat::kNoFile; }

  plat::FileHandle handle;
  bool createdHere;
  bool reportErrors;
  bool shareWrite;
  char name[kNameCapacity];
  WideChar wideName[kNameCapacity];
  uint32_t closeCount;

 private:
  void storeNames(const char* narrow, const WideChar* wide);
};

// Saves a file position; restoring moves back only when the file was not
// closed (and perhaps reopened on another volume) in between.
struct PositionGuard {
  explicit PositionGuard(DiskFile* f);
  void restore();
  DiskFile* file;
  int64_t savedPosition;
  uint32_t savedCloseCount;
};

// Closes every registered open file; created output is deleted. True when
// every file closed.
bool closeAllOpenFiles();
