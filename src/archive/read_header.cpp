// Reading block headers: the one decoder of every header layout, the header
// checksum and encrypted headers.
#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "archive/header_buffer.h"
#include "archive/unicode_names.h"
#include "crypto/key_derivation.h"
#include "extract/extract_driver.h"
#include "text/code_pages.h"
#include "text/dbcs_table.h"
#include "text/memory.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "ui/prompts.h"

namespace {

// Size of the stack buffer in decodeNames: a longer name field is cut to this many bytes, plus one
// for the terminator.
constexpr size_t kNameFieldLimit = 4095;
// When headersEncrypted is set, headers at sfxOffset plus this many bytes or later are decrypted.
constexpr int32_t kEncryptedHeaderStart = 20;  // marker and main header are never encrypted
// findNextBlock calls pumpMessages on the 128th, 256th, ... header it reads.
constexpr int kPumpEveryHeaders = 128;

// Reads the seven bytes every header starts with (2 checksum, 1 type, 2 flags, 2 size), which is
// why readHeader fills exactly 7 bytes first.
void decodeCommon(HeaderBuffer* b, CommonHeader* h) {
  h->headCrc = b->getUint16();
  h->headType = b->getByte();
  h->flags = b->getUint16();
  h->headSize = b->getUint16();
}

// Reads one extended time; `isModification` times take their base from fileTime.
void readExtendedTime(HeaderBuffer* b, uint32_t mode, bool isModification, TimeRecord* t) {
  // Bit 8 of the four-bit mode marks the time as present; without it nothing is read. Bit 4 adds a
  // second, and the low two bits count fraction bytes, placed at the top of a 24-bit fraction with
  // the last byte highest: with count 2 the bytes are shifted by 8 and 16, leaving the lowest byte
  // 0.
  if (!(mode & 8)) return;
  // Only the creation, access and archive times carry their own four-byte DOS time.
  if (!isModification) timeFromDosTime(t, b->getUint32());
  if (mode & 4) t->second++;
  uint32_t count = mode & 3;
  uint32_t fraction = 0;
  for (uint32_t j = 0; j < count; j++) fraction |= static_cast<uint32_t>(b->getByte()) << (8 * (j + 3 - count));
  t->fraction = static_cast<int32_t>(fraction);
}

void readExtendedTimes(HeaderBuffer* b, FileHeader* h) {
  // Four nibbles, highest first: modification, creation, access, archive; the times follow in the
  // stream in that order, so the loop order matters.
  uint32_t modes = b->getUint16();
  TimeRecord* times[4] = {&h->modificationTime, &h->creationTime, &h->accessTime, &h->archiveTime};
  for (int i = 0; i < 4; i++) {
    uint32_t mode = (modes >> (12 - 4 * i)) & 0xF;
    readExtendedTime(b, mode, i == 0, times[i]);
  }
}

// Both separators become '\', stepping over double-byte characters whole.
void normalizeSeparators(char* name, WideChar* wide) {
  for (char* p = name; *p; p = nextChar(&dbcsTable, p)) {
    if (*p == '/') *p = '\\';
  }
  for (WideChar* w = wide; *w; w++) {
    if (*w == '/') *w = '\\';
  }
}

void normalizeFileHeader(FileHeader* h) {
  // Below version 20 a directory is known only by attribute 0x10; setting the mask bits lets
  // isDirectory see it.
  if (h->unpVersion < 20 && (h->attributes & 0x10)) h->flags |= FileDictionaryMask;
  // From host OS 6 on, the stored attributes are replaced by 0x10 for a directory and 0x20
  // otherwise.
  if (h->hostOs >= 6) h->attributes = (h->flags & FileDictionaryMask) == FileDictionaryMask ? 0x10 : 0x20;
  normalizeSeparators(h->name, h->wideName);
}

void decodeNames(HeaderBuffer* b, FileHeader* h, bool isFile) {
  size_t fieldSize = minOf<size_t>(h->nameSize, kNameFieldLimit);
  uint8_t field[kNameFieldLimit + 1];
  b->getBytes(field, fieldSize);
  // The terminator keeps copyTerminated and the UTF-8 decoder inside the buffer when the field has
  // no zero byte.
  field[fieldSize] = 0;
  size_t narrowLength = 0;
  while (narrowLength < fieldSize && field[narrowLength]) narrowLength++;
  copyTerminated(h->name, reinterpret_cast<const char*>(field), kNameCapacity);
  h->wideName[0] = 0;
  // Sub-blocks, and names without the Unicode flag, keep only the narrow name.
  if (!isFile || !(h->flags & FileUnicodeName)) return;
  if (narrowLength == fieldSize) {
    // No zero byte: the whole field is UTF-8; the narrow name follows from it.
    decodeUtf8Name(reinterpret_cast<const char*>(field), h->wideName, kNameCapacity - 1);
    // A wide name with no ANSI form leaves the narrow name empty; otherwise the ANSI result is
    // turned into OEM in place.
    if (!wideToAnsi(h->wideName, h->name, kNameCapacity)) h->name[0] = 0;
    ansiToOem(h->name, h->name);
  } else {
    // The compact form follows the zero: for field "ab", zero, three bytes (fieldSize 6,
    // narrowLength 2) it starts at offset 3 and is 3 bytes long.
    decodeEncodedName(field, fieldSize, field + narrowLength + 1, fieldSize - narrowLength - 1, h->wideName,
                      kNameCapacity);
  }
  // An empty decoded name drops the Unicode flag, so later code uses the narrow name.
  if (!h->wideName[0]) h->flags &= static_cast<uint16_t>(~FileUnicodeName);
}

}  // namespace

// Fields of file headers and sub-block headers; returns nothing, the caller
// checks the header checksum.
static void decodeFileFields(HeaderBuffer* b, FileHeader* h, bool isFile) {
  // Fixed fields in stream order; each getter moves the buffer position, so the order cannot
  // change.
  h->packSize = b->getUint32();
  h->unpSize = b->getUint32();
  h->hostOs = b->getByte();
  h->fileCrc = b->getUint32();
  h->fileTime = b->getUint32();
  h->unpVersion = b->getByte();
  h->method = b->getByte();
  h->nameSize = b->getUint16();
  h->attributes = b->getUint32();
  // With large sizes, the high 32 bits of both sizes follow.
  if (h->flags & FileLargeSizes) {
    h->highPackSize = b->getUint32();
    h->highUnpSize = b->getUint32();
  } else {
    h->highPackSize = h->highUnpSize = 0;
    if (h->unpSize == 0xFFFFFFFFu) {
      h->unpSize = 0;
      h->highUnpSize = 0x7FFFFFFF;  // size unknown: treated as very large
    }
  }
  // Joined to 64 bits: high 1 and low 0x10 give 0x100000010.
  h->fullPackSize = static_cast<int64_t>((static_cast<uint64_t>(h->highPackSize) << 32) | h->packSize);
  h->fullUnpSize = static_cast<int64_t>((static_cast<uint64_t>(h->highUnpSize) << 32) | h->unpSize);
  decodeNames(b, h, isFile);
  if (!isFile) {
    // Sub-block data is what remains of the header after the fixed part, the name and an 8-byte
    // salt; a non-positive result leaves subData empty.
    int32_t dataSize = static_cast<int32_t>(h->headSize) - static_cast<int32_t>(h->nameSize) - kFileHeaderFixedSize -
                       ((h->flags & FileSalt) ? 8 : 0);
    h->subData.setLength(0);
    if (dataSize > 0) {
      h->subData.setLength(static_cast<size_t>(dataSize));
      b->getBytes(h->subData.data, static_cast<size_t>(dataSize));
    }
  } else {
    normalizeFileHeader(h);
  }
  // The salt follows the name and any sub-block data.
  if (h->flags & FileSalt) b->getBytes(h->salt, 8);
  // The DOS time is the base for the modification time. The other three are cleared so a header
  // without extended times keeps none from the previous header.
  timeFromDosTime(&h->modificationTime, h->fileTime);
  clearTime(&h->creationTime);
  clearTime(&h->accessTime);
  clearTime(&h->archiveTime);
  if (h->flags & FileExtendedTimes) readExtendedTimes(b, h);
}

// Sets the header decryptor up for the header at the current position;
// false when the salt is cut short.
static bool prepareHeaderDecryption(ArchiveReader* r) {
  // Each encrypted header is preceded by its own 8-byte salt; a short read makes readHeader return
  // 0.
  if (r->readInto(r->headerSalt, 8) < 8) return false;
  ExtractSettings* s = r->settings;
  // With no stored password the user is asked; declining closes the archive and ends the run.
  if (!s->password[0] && !askPassword(2, r->name, s->password, kPasswordCapacity)) {
    r->closeFile();
    abortRun(ExitCancelled);
  }
  deriveKey(&r->headerDecryptor, s->password, r->headerSalt, r->mainHeader.encryptVersion >= 36, false, false);
  return true;
}

static int32_t damagedHeader(ArchiveReader* r) {
  // Ends header reading like the end of the data: readHeader returns 0, and the archive is marked
  // damaged.
  reportError(r->name, loadText(MsgFileHeaderDamaged), "???");
  r->isDamaged = true;
  recordExitCode(ExitDamagedData);
  return 0;
}

// A damaged sub-block's name gets "- ???" behind it (within the name buffer),
// so that a lookup by name no longer finds it.
static void appendMarkOfDamage(char* name) {
  static const char kMark[] = "- ???";
  size_t n = 0;
  while (name[n]) n++;
  // When the buffer is nearly full, the mark is cut short, not the name; the terminator always
  // fits.
  for (size_t i = 0; kMark[i] && n < kNameCapacity - 1; i++) name[n++] = kMark[i];
  name[n] = 0;
}

static void checkFileHeader(ArchiveReader* r, HeaderBuffer* b, FileHeader* h, bool isFile) {
  uint32_t crc = b->checksum((h->flags & FileComment) != 0);
  // The stored value is the low 16 bits of the complemented checksum.
  if (static_cast<uint16_t>(~crc) == h->headCrc) return;
  // Only sub-block names are marked; a damaged file header keeps its name, and reading goes on
  // with the non-fatal exit code.
  if (!isFile) appendMarkOfDamage(h->name);
  r->isDamaged = true;
  recordExitCode(ExitNonFatal);
  reportError(r->name, loadText(MsgFileHeaderDamaged), oemToAnsiShared(h->name));
}

// An encrypted header that fails its checksum: wrong password or damage.
// An end block that is padded with zeros is accepted.
static bool encryptedHeaderAccepted(ArchiveReader* r) {
  if (r->currentHeader.headCrc == r->computedHeaderCrc) return true;
  // A zero-padded end block passes when the seven bytes before the current position are all zero;
  // with fewer than seven bytes before it, it fails.
  if (r->currentBlockType == BlockEnd && (r->currentHeader.flags & EndZeroPadded)) {
    int64_t position = r->currentPosition();
    bool zeros = position >= 7;
    if (zeros) {
      r->moveTo(position - 7, plat::SeekStart);
      for (int i = 0; i < 7; i++) zeros = zeros && r->readOneByte() == 0;
      r->moveTo(position, plat::SeekStart);
    }
    if (zeros) return true;
  }
  reportError(r->name, loadText(MsgEncryptedCrcError), r->name);
  r->closeFile();
  r->isDamaged = true;
  recordExitCode(ExitDamagedData);
  return false;
}

int32_t ArchiveReader::readHeader() {
  currentBlockPos = currentPosition();
  bool encrypted = headersEncrypted && currentBlockPos >= sfxOffset + kEncryptedHeaderStart;
  if (encrypted && !prepareHeaderDecryption(this)) return 0;
  HeaderBuffer b(this, encrypted ? &headerDecryptor : nullptr);
  // Saved before nextBlockPos is overwritten, to tell a truncated archive from a clean end.
  int64_t previousNext = nextBlockPos;
  b.fill(7);
  // No bytes means the end of the data. A premature end is reported only when this block or the
  // previous header's next position lies past the file length; either way 0 is returned.
  if (b.filled == 0) {
    int64_t length = totalLength();
    if (currentBlockPos > length || previousNext > length) {
      reportError(name, loadText(MsgUnexpectedEnd));
      recordExitCode(ExitNonFatal);
    }
    return 0;
  }
  decodeCommon(&b, &currentHeader);
  // A size below 7 cannot even hold the common part just read.
  if (currentHeader.headSize < 7) return damagedHeader(this);
  // Old comment blocks, and main headers with the old-comment flag, take only 6 more bytes,
  // whatever headSize says.
  bool shortHeader = currentHeader.headType == BlockOldComment ||
                     (currentHeader.headType == BlockMain && (currentHeader.flags & MainOldComment));
  b.fill(shortHeader ? 6 : currentHeader.headSize - 7u);
  // The next block starts after the header; decodeBlock adds the data size of file blocks,
  // sub-blocks and blocks flagged 0x8000.
  nextBlockPos = currentBlockPos + currentHeader.headSize;
  decodeBlock(&b);
  computedHeaderCrc = static_cast<uint16_t>(~b.checksum(false));
  currentBlockType = currentHeader.headType;
  if (encrypted) {
    // In the file an encrypted header also takes its 8-byte salt and the bytes the decryptor read
    // beyond the header.
    nextBlockPos += 8 + static_cast<int64_t>(b.bytesFromFile() - b.filled);
    if (!encryptedHeaderAccepted(this)) return 0;
  }
  // A next position at or before this block would make the block walk repeat or go backwards, for
  // example when a high packed size of 0x80000000 or more makes fullPackSize negative.
  if (nextBlockPos <= currentBlockPos) return damagedHeader(this);
  return static_cast<int32_t>(b.filled);
}

void ArchiveReader::decodeBlock(HeaderBuffer* b) {
  switch (currentHeader.headType) {
    case BlockMain:
      static_cast<CommonHeader&>(mainHeader) = currentHeader;
      mainHeader.highPosAv = b->getUint16();
      mainHeader.posAv = b->getUint32();
      // Without the flag, encryptVersion keeps whatever it held before.
      if (mainHeader.flags & MainEncryptVersion) mainHeader.encryptVersion = b->getByte();
      break;
    case BlockEnd:
      static_cast<CommonHeader&>(endHeader) = currentHeader;
      // Each optional field is 0 when its flag is missing.
      endHeader.arcDataCrc = (endHeader.flags & EndDataCrc) ? b->getUint32() : 0;
      endHeader.volumeNumber = (endHeader.flags & EndVolumeNumber) ? b->getUint16() : 0;
      break;
    case BlockFile:
    case BlockSubBlock: {
      bool isFile = currentHeader.headType == BlockFile;
      FileHeader* h = isFile ? &fileHeader : &subBlockHeader;
      static_cast<CommonHeader&>(*h) = currentHeader;
      decodeFileFields(b, h, isFile);
      // File and sub-block data follow the header directly.
      nextBlockPos += h->fullPackSize;
      // Checked after all fields are decoded; a mismatch marks damage, but the block is still
      // returned.
      checkFileHeader(this, b, h, isFile);
      break;
    }
    default:
      // Any other block type with bit 0x8000 set carries a 32-bit data size, which is added so the
      // data is skipped.
      if (currentHeader.flags & 0x8000) nextBlockPos += b->getUint32();
      break;
  }
}

void ArchiveReader::seekToNextBlock() { moveTo(nextBlockPos, plat::SeekStart); }

int32_t ArchiveReader::findNextBlock(uint8_t type) {
  for (int count = 1;; count++) {
    if (count % kPumpEveryHeaders == 0) pumpMessages();
    int32_t size = readHeader();
    if (size == 0) return 0;
    if (currentBlockType == type) return size;
    // The end block ends the search with 0, unless it is the type asked for.
    if (currentBlockType == BlockEnd && type != BlockEnd) return 0;
    seekToNextBlock();
  }
}

int32_t ArchiveReader::findSubBlock(const char* subName) {
  for (;;) {
    int32_t size = readHeader();
    if (size == 0 || currentBlockType == BlockEnd) return 0;
    // stringsEqual gives 0 on a match; a sub-block marked damaged no longer matches its name.
    if (currentBlockType == BlockSubBlock && stringsEqual(subBlockHeader.name, subName) == 0) return size;
    seekToNextBlock();
  }
}

// All bits of the mask must be set; only some of them is not a directory.
bool ArchiveReader::isDirectory() const { return (fileHeader.flags & FileDictionaryMask) == FileDictionaryMask; }

// Attribute bit 0x08 counts as a volume label only for host OS 0 to 2.
bool ArchiveReader::isVolumeLabel() const { return fileHeader.hostOs <= 2 && (fileHeader.attributes & 0x08); }

void ArchiveReader::normalizeAttributes() {
  // From host OS 3 on, attributes become 0x10 or 0x20, as normalizeFileHeader does only from host
  // OS 6 on.
  if (fileHeader.hostOs >= 3) fileHeader.attributes = isDirectory() ? 0x10 : 0x20;
}
