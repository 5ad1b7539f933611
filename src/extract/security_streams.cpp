/*
 * Restores the ACL and STM sub-blocks stored after an entry. applySubBlock chooses by sub-block
 * name. applySecurityData writes a security descriptor, and restoreStream builds a "file:stream"
 * path and writes the stream's data into it. Both return quietly when wide calls are not
 * available. Backup privileges are requested once per process, and the result decides whether the
 * SACL is written too.
 */
#include "extract/security_streams.h"

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/error_reporter.h"
#include "extract/extract_driver.h"
#include "fs/file_system.h"
#include "fs/find_record.h"
#include "fs/name_safety.h"
#include "fs/paths.h"
#include "platform/security.h"
#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"

namespace {

// The most characters a stream path may hold. The path buffer in restoreStream has room for two
// more.
constexpr int kStreamPathLimit = 1025;

// Copies at most capacity - 1 characters and always terminates.
void copyWideWithin(WideChar* dest, const WideChar* source, int capacity) {
  int i = 0;
  for (; i < capacity - 1 && source[i]; i++) dest[i] = source[i];
  dest[i] = 0;
}

// privilegesTried makes later calls return at once. securityPrivilegeHeld keeps the result of the
// first request.
bool privilegesTried = false;
bool securityPrivilegeHeld = false;

}  // namespace

void enableBackupPrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  // Only the security privilege's result is kept. The result of the restore privilege is not
  // checked.
  securityPrivilegeHeld = plat::enablePrivilege("SeSecurityPrivilege");
  plat::enablePrivilege("SeRestorePrivilege");
}

void applySecurityData(ArchiveReader* archive, const char* name, const WideChar* wideName) {
  if (!wideCallsAvailable()) return;
  GrowableArray<uint8_t> data;
  if (!readSubBlockData(archive, &data, nullptr)) return;
  enableBackupPrivileges();
  uint32_t information =
      plat::OwnerSecurityInformation | plat::GroupSecurityInformation | plat::DaclSecurityInformation;
  // The SACL is included only while the security privilege is held.
  if (securityPrivilegeHeld) information |= plat::SaclSecurityInformation;
  if (!plat::setFileSecurity(name, wideName, information, data.data)) {
    reportError(archive->name, loadText(MsgSecurityFailed));
    recordExitCode(ExitNonFatal);
  }
}

// The stream's path: the base file's name, then the stored ":name" made safe.
static bool buildStreamPath(ArchiveReader* archive, const char* name, const WideChar* wideName, WideChar* path) {
  WideChar base[kNameCapacity];
  if (wideName && wideName[0]) {
    copyWideWithin(base, wideName, kNameCapacity);
  } else if (!ansiToWide(name, base, kNameCapacity)) {
    return false;
  }
  size_t length = 0;
  // A base name of one character gets a ".\" prefix, so "a" becomes ".\a". Without it, "a:stream"
  // would read as a drive path.
  if (base[0] && !base[1]) {
    path[length++] = '.';
    path[length++] = '\\';
  }
  for (size_t i = 0; base[i]; i++) path[length++] = base[i];
  const GrowableArray<uint8_t>& subData = archive->subBlockHeader.subData;
  // The stored name is held as 16-bit little-endian units, so 10 bytes give 5 characters.
  size_t nameLength = subData.length / 2;
  // Checked before copying: a combined length above 1025 counts as damaged data.
  if (length + nameLength > kStreamPathLimit) {
    recordExitCode(ExitDamagedData);
    return false;
  }
  size_t streamStart = length;
  for (size_t i = 0; i < nameLength; i++) {
    WideChar c = static_cast<WideChar>(subData.data[2 * i] | (subData.data[2 * i + 1] << 8));
    // A zero unit ends the stored name early.
    if (!c) break;
    path[length++] = c;
  }
  path[length] = 0;
  // The stored name must begin with ':'. Anything else counts as damaged data.
  if (path[streamStart] != ':') {
    recordExitCode(ExitDamagedData);
    return false;
  }
  WideChar safe[kNameCapacity];
  sanitizeArchivedPath(path + streamStart + 1, safe);
  // Only the part after the colon is sanitized. The capacity of 1025 - streamStart keeps the copy
  // inside the 1027-unit buffer.
  copyWideWithin(path + streamStart + 1, safe, static_cast<int>(kStreamPathLimit + 1 - streamStart - 1));
  return true;
}

void restoreStream(ArchiveReader* archive, const char* name, const WideChar* wideName) {
  if (!wideCallsAvailable()) return;
  WideChar path[kStreamPathLimit + 2];
  if (!buildStreamPath(archive, name, wideName, path)) return;
  FindRecord base;
  bool found = findFile(name, wideName, &base);
  // Attribute bit 0x01 is cleared before the stream is written. The saved attributes are set back
  // at the end.
  if (found && (base.attributes & 0x01)) setAttributes(name, wideName, base.attributes & ~0x01u);
  char narrowPath[kNameCapacity];
  // When the narrow conversion fails, the narrow path is left empty and the wide path is still
  // passed on.
  if (!wideToAnsi(path, narrowPath, kNameCapacity)) narrowPath[0] = 0;
  DiskFile stream;
  // The stream is closed here only when creating it and reading its data both succeed.
  if (stream.createNewOrFail(narrowPath, path) && readSubBlockData(archive, nullptr, &stream)) stream.closeFile();
  // The base file's times and attributes, as found before the stream was written, are set back.
  if (found) {
    DiskFile file;
    if (file.openExisting(name, wideName, true, true)) {
      plat::setFileTimes(file.handle, &base.creationFileTime, &base.accessFileTime, &base.writeFileTime);
      file.closeFile();
    }
    setAttributes(name, wideName, base.attributes);
  }
}

void applySubBlock(ExtractSettings* settings, ArchiveReader* archive, const char* name, const WideChar* wideName) {
  const char* subName = archive->subBlockHeader.name;
  // ACL data is applied only when restoreSecurity is set. STM data is always restored.
  if (settings->restoreSecurity && stringsEqual(subName, "ACL") == 0) applySecurityData(archive, name, wideName);
  if (stringsEqual(subName, "STM") == 0) restoreStream(archive, name, wideName);
}
