#include "archive/archive_reader.h"

#include "archive/error_reporter.h"
#include "extract/extract_driver.h"
#include "text/memory.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"

namespace {

void resetFileHeader(FileHeader* h) {
  fillBytes(static_cast<CommonHeader*>(h), 0, sizeof(CommonHeader));
  h->packSize = h->unpSize = 0;
  h->hostOs = 0;
  h->fileCrc = h->fileTime = 0;
  h->unpVersion = h->method = 0;
  h->nameSize = 0;
  h->attributes = h->highPackSize = h->highUnpSize = 0;
  h->fullPackSize = h->fullUnpSize = 0;
  h->name[0] = 0;
  h->wideName[0] = 0;
  fillBytes(h->salt, 0, sizeof(h->salt));
  clearTime(&h->modificationTime);
  clearTime(&h->creationTime);
  clearTime(&h->accessTime);
  clearTime(&h->archiveTime);
}

}  // namespace

ArchiveReader::ArchiveReader(ExtractSettings* settingsArg) : settings(settingsArg), ownSettings(nullptr) {
  if (!settings) {
    ownSettings = static_cast<ExtractSettings*>(allocBlockOrFail(sizeof(ExtractSettings)));
    initExtractSettings(ownSettings);
    settings = ownSettings;
  }
  shareWrite = settings->shareWrite;
  fillBytes(headerSalt, 0, sizeof(headerSalt));
  fillBytes(markerBytes, 0, sizeof(markerBytes));
  sfxOffset = 0;
  fillBytes(&mainHeader, 0, sizeof(mainHeader));
  mainHeader.headType = BlockMain;
  mainHeader.headSize = kMainHeaderSize;
  resetFileHeader(&fileHeader);
  resetFileHeader(&subBlockHeader);
  fillBytes(&endHeader, 0, sizeof(endHeader));
  fillBytes(&currentHeader, 0, sizeof(currentHeader));
  currentBlockType = 0;
  currentBlockPos = nextBlockPos = 0;
  computedHeaderCrc = 0;
  isSolid = hasComment = headersEncrypted = isDamaged = false;
}

ArchiveReader::~ArchiveReader() {
  fileHeader.subData.clear();
  subBlockHeader.subData.clear();
  if (ownSettings) {
    fillBytes(ownSettings->password, 0, sizeof(ownSettings->password));
    freeBlock(ownSettings);
  }
  // DiskFile's destructor closes the file.
}

bool ArchiveReader::isMarkerAt(const uint8_t* bytes) {
  // Compared in pieces, not against kArchiveMarker: the module must not hold
  // the marker as one run of bytes, or the search would find the module's
  // own code instead of the archive behind it.
  return loadLE32(bytes) == 0x21786F4Au && bytes[4] == 0x1A && bytes[5] == 0x07 && bytes[6] == 0x00;
}

bool ArchiveReader::openArchive(const char* archiveName, const WideChar* wideArchiveName) {
  if (!openExistingOrWarn(archiveName, wideArchiveName)) return false;
  if (readArchiveStart(false)) return true;
  reportError(archiveName, loadText(MsgArchiveDamaged));
  closeFile();
  return false;
}

// Finds the first marker in the search window after the first 7 bytes;
// leaves the file behind that marker.
static bool searchMarker(ArchiveReader* r) {
  uint8_t* buffer = static_cast<uint8_t*>(allocBlock(kMarkerSearchBuffer));
  if (!buffer) failOutOfMemory();
  int64_t start = r->currentPosition();
  int32_t got = r->readInto(buffer, kMarkerSearchWindow);
  bool found = false;
  for (int32_t i = 0; i + kMarkerSize <= got; i++) {
    if (buffer[i] == kArchiveMarker[0] && ArchiveReader::isMarkerAt(buffer + i)) {
      r->sfxOffset = static_cast<int32_t>(start + i);
      r->moveTo(r->sfxOffset, plat::SeekStart);
      r->readInto(r->markerBytes, kMarkerSize);
      found = true;
      break;
    }
  }
  freeBlock(buffer);
  return found && r->sfxOffset != 0;
}

// Sets hasComment when a "CMT" sub-block stands between the main header and
// the first other block.
static void scanForCommentBlock(ArchiveReader* r) {
  PositionGuard guard(r);
  int64_t savedCurrent = r->currentBlockPos;
  int64_t savedNext = r->nextBlockPos;
  while (r->readHeader() > 0 && r->currentBlockType == BlockSubBlock) {
    if (stringsEqual(r->subBlockHeader.name, "CMT") == 0) r->hasComment = true;
    r->seekToNextBlock();
  }
  r->currentBlockPos = savedCurrent;
  r->nextBlockPos = savedNext;
  guard.restore();
}

bool ArchiveReader::readArchiveStart(bool acceptDamagedMainHeader) {
  if (readInto(markerBytes, kMarkerSize) < kMarkerSize) return false;
  sfxOffset = 0;
  if (!isMarkerAt(markerBytes) && !searchMarker(this)) return false;
  // A main header that cannot be read at all makes the file no archive:
  // walking on from an unknown position could read blocks out of the stub.
  if (readHeader() == 0) return false;
  seekToNextBlock();
  if (computedHeaderCrc != mainHeader.headCrc) {
    reportError(name, loadText(MsgArchiveHeaderDamaged));
    if (!acceptDamagedMainHeader) return false;
  }
  hasComment = (mainHeader.flags & MainOldComment) != 0;
  isSolid = (mainHeader.flags & MainSolid) != 0;
  headersEncrypted = (mainHeader.flags & MainEncryptedHeaders) != 0;
  if (mainHeader.encryptVersion > 36) {
    recordExitCode(ExitNonFatal);
    return false;
  }
  scanForCommentBlock(this);
  return true;
}

void ArchiveReader::readArchiveStartOrAbort(bool acceptDamagedMainHeader) {
  if (readArchiveStart(acceptDamagedMainHeader)) return;
  reportError(name, loadText(MsgArchiveDamaged));
  abortRun(ExitFatal);
}
