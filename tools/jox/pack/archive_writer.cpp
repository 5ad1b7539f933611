#include "pack/archive_writer.h"

#include <random>

#include "archive/archive_reader.h"
#include "archive/unicode_names.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "pack/packer.h"
#include "platform/platform.h"
#include "text/code_pages.h"
#include "text/memory.h"
#include "text/string_routines.h"

// ============================================================================
// Header encoders
// ============================================================================

namespace {

constexpr int kCommonHeaderSize = 7;
constexpr uint32_t kFractionUnits = 10000000;  // 100 ns units per second

void putCommon(uint8_t* out, uint8_t type, uint16_t flags, int size) {
  out[2] = type;
  storeLE16(out + 3, flags);
  storeLE16(out + 5, static_cast<uint16_t>(size));
}

int fileHeaderSize(const FileBlock* b, uint16_t flags) {
  int size = kFileHeaderFixedSize + b->nameSize;
  if (flags & FileLargeSizes) size += 8;
  if (b->type == BlockSubBlock) size += b->subDataSize;
  if (flags & FileSalt) size += 8;
  if (flags & FileExtendedTimes) size += b->extendedTimesSize;
  return size;
}

// Appends `count` bytes at `*pos`; a null source writes zeros.
void putBytes(uint8_t* out, int* pos, const uint8_t* source, int count) {
  if (count <= 0) return;
  if (source) {
    copyBytes(out + *pos, source, static_cast<size_t>(count));
  } else {
    fillBytes(out + *pos, 0, static_cast<size_t>(count));
  }
  *pos += count;
}

}  // namespace

bool needsLargeSizes(int64_t packSize, int64_t unpSize) {
  // An unpacked size of 0xFFFFFFFF without the high half means "unknown".
  return (packSize >> 32) != 0 || unpSize >= int64_t(0xFFFFFFFF);
}

void sealHeader(uint8_t* header, int size) {
  uint32_t crc = ~Crc32::update(0xFFFFFFFFu, header + 2, static_cast<size_t>(size - 2));
  storeLE16(header, static_cast<uint16_t>(crc));
}

int encodeMainHeader(uint16_t flags, uint8_t encryptVersion, uint8_t* out) {
  int size = kMainHeaderSize + ((flags & MainEncryptVersion) ? 1 : 0);
  fillBytes(out, 0, static_cast<size_t>(size));  // highPosAv and posAv are reserved
  putCommon(out, BlockMain, flags, size);
  if (flags & MainEncryptVersion) out[kMainHeaderSize] = encryptVersion;
  sealHeader(out, size);
  return size;
}

int encodeEndHeader(uint16_t flags, uint32_t arcDataCrc, uint16_t volumeNumber, uint8_t* out) {
  int size = kCommonHeaderSize;
  if (flags & EndDataCrc) {
    storeLE32(out + size, arcDataCrc);
    size += 4;
  }
  if (flags & EndVolumeNumber) {
    storeLE16(out + size, volumeNumber);
    size += 2;
  }
  putCommon(out, BlockEnd, flags, size);
  sealHeader(out, size);
  return size;
}

int encodeFileHeader(const FileBlock* b, uint8_t* out) {
  uint16_t flags = b->flags;
  if (needsLargeSizes(b->packSize, b->unpSize)) flags |= FileLargeSizes;
  int size = fileHeaderSize(b, flags);
  if (b->nameSize < 0 || b->nameSize > kMaxNameField || size > kMaxHeaderSize) return 0;
  putCommon(out, b->type, flags, size);
  storeLE32(out + 7, static_cast<uint32_t>(b->packSize));
  storeLE32(out + 11, static_cast<uint32_t>(b->unpSize));
  out[15] = b->hostOs;
  storeLE32(out + 16, b->fileCrc);
  storeLE32(out + 20, b->fileTime);
  out[24] = b->unpVersion;
  out[25] = b->method;
  storeLE16(out + 26, static_cast<uint16_t>(b->nameSize));
  storeLE32(out + 28, b->attributes);
  int pos = kFileHeaderFixedSize;
  if (flags & FileLargeSizes) {
    storeLE32(out + 32, static_cast<uint32_t>(static_cast<uint64_t>(b->packSize) >> 32));
    storeLE32(out + 36, static_cast<uint32_t>(static_cast<uint64_t>(b->unpSize) >> 32));
    pos += 8;
  }
  putBytes(out, &pos, b->nameField, b->nameSize);
  if (b->type == BlockSubBlock) putBytes(out, &pos, b->subData, b->subDataSize);
  if (flags & FileSalt) putBytes(out, &pos, b->salt, 8);
  if (flags & FileExtendedTimes) putBytes(out, &pos, b->extendedTimes, b->extendedTimesSize);
  sealHeader(out, size);
  return size;
}

// ---- times --------------------------------------------------------------------

uint32_t dosTimeOf(const TimeRecord* t) {
  if (t->year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (t->year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(t->year - 1980) << 25) | (static_cast<uint32_t>(t->month) << 21) |
         (static_cast<uint32_t>(t->day) << 16) | (static_cast<uint32_t>(t->hour) << 11) |
         (static_cast<uint32_t>(t->minute) << 5) | (static_cast<uint32_t>(t->second) >> 1);
}

void localTimeOf(uint64_t fileTime, TimeRecord* time) {
  fillBytes(time, 0, sizeof(*time));
  uint64_t local = 0;
  plat::SystemTime st;
  if (fileTime == 0 || !plat::fileTimeToLocalFileTime(fileTime, &local) ||
      !plat::fileTimeToSystemTime(local, &st)) {
    return;  // unset
  }
  time->year = st.year;
  time->month = st.month;
  time->day = st.day;
  time->hour = st.hour;
  time->minute = st.minute;
  time->second = st.second;
  time->weekday = st.dayOfWeek;
  // File times count from a whole second, so the remainder is the fraction.
  time->fraction = static_cast<int32_t>(local % kFractionUnits);
}

namespace {

// A time outside the DOS range has no exact form: only its clamped DOS
// value is kept, without odd second or fraction.
bool inDosRange(const TimeRecord* t) { return t->year >= 1980 && t->year <= 2107; }

// One time of the extended-time field: its 4-bit mode, and its bytes at
// `out` (the DOS form first unless it is the modification time).
int encodeOneTime(const TimeRecord* t, bool withDosForm, uint8_t* out, unsigned* mode) {
  *mode = 0;
  if (!isTimeSet(t)) return 0;
  int n = 0;
  if (withDosForm) {
    storeLE32(out, dosTimeOf(t));
    n = 4;
  }
  unsigned m = 0x8;
  if (inDosRange(t)) {
    if (t->second & 1) m |= 0x4;  // the DOS form keeps only even seconds
    // The fraction as the most significant bytes of a 24-bit value; zero
    // low bytes are left out.
    uint32_t f = static_cast<uint32_t>(t->fraction) % kFractionUnits;
    int count = f == 0 ? 0 : (f & 0xFFFF) == 0 ? 1 : (f & 0xFF) == 0 ? 2 : 3;
    for (int j = 0; j < count; j++) out[n++] = static_cast<uint8_t>(f >> (8 * (j + 3 - count)));
    m |= static_cast<unsigned>(count);
  }
  *mode = m;
  return n;
}

}  // namespace

int encodeExtendedTimes(const TimeRecord* modification, const TimeRecord* creation,
                        const TimeRecord* access, uint8_t* out) {
  const TimeRecord* times[3] = {modification, creation, access};
  unsigned modeWord = 0;
  int size = 2;
  for (int i = 0; i < 3; i++) {
    unsigned mode = 0;
    size += encodeOneTime(times[i], i != 0, out + size, &mode);
    modeWord |= mode << (12 - 4 * i);  // modification in the highest nibble
  }
  storeLE16(out, static_cast<uint16_t>(modeWord));
  return size;
}

// ---- names --------------------------------------------------------------------

namespace {

bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int putUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The OEM narrow name of a wide name (characters the ANSI code page lacks
// become the platform's default character); false when it does not fit.
bool oemNameOf(const WideChar* wide, char* narrow, int capacity) {
  if (!wideToAnsi(wide, narrow, capacity)) return false;
  ansiToOem(narrow, narrow);
  return true;
}

// True when the reader, converting the OEM name back, gets `wide` exactly.
bool narrowGivesBack(const char* oemName, const WideChar* wide) {
  char ansi[kNameCapacity * 2];
  WideChar back[kNameCapacity];
  oemToAnsi(oemName, ansi);
  if (!ansiToWide(ansi, back, kNameCapacity)) return false;
  for (int i = 0;; i++) {
    if (back[i] != wide[i]) return false;
    if (!wide[i]) return true;
  }
}

}  // namespace

int wideToUtf8Text(const WideChar* text, char* out, int capacity) {
  int pos = 0;
  for (int i = 0; text[i]; i++) {
    uint32_t c = text[i];
    if (isHighSurrogate(c) && isLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      i++;
    }
    char bytes[4];
    int n = putUtf8(c, bytes);
    if (pos + n >= capacity) return -1;
    copyBytes(out + pos, bytes, static_cast<size_t>(n));
    pos += n;
  }
  if (pos >= capacity) return -1;
  out[pos] = 0;
  return pos;
}

int encodeNameField(const WideChar* name, bool utf8, uint8_t* out, int capacity, bool* unicode) {
  *unicode = false;
  int length = static_cast<int>(stringLength(name));
  if (length == 0 || length >= kNameCapacity) return 0;
  char narrow[kNameCapacity * 2];
  int narrowLength = -1;
  if (!utf8 && oemNameOf(name, narrow, sizeof(narrow))) narrowLength = static_cast<int>(stringLength(narrow));
  if (narrowLength < 0 || narrowLength >= kNameCapacity || narrowLength >= capacity) {
    // No usable narrow name: the UTF-8 form stands alone.
    char text[kNameCapacity * 4];
    int n = wideToUtf8Text(name, text, sizeof(text));
    if (n <= 0 || n > capacity) return 0;
    copyBytes(out, text, static_cast<size_t>(n));
    *unicode = true;
    return n;
  }
  copyBytes(out, narrow, static_cast<size_t>(narrowLength));
  if (narrowGivesBack(narrow, name)) return narrowLength;
  if (narrowLength + 1 >= capacity) return 0;
  out[narrowLength] = 0;
  size_t encoded = encodeUnicodeName(narrow, name, out + narrowLength + 1,
                                     static_cast<size_t>(capacity - narrowLength - 1));
  if (encoded == 0) return 0;
  *unicode = true;
  return narrowLength + 1 + static_cast<int>(encoded);
}

// ============================================================================
// Volume names
// ============================================================================

namespace {

bool isDigit(WideChar c) { return c >= u'0' && c <= u'9'; }

bool equalsNoCase(const WideChar* a, const char* b) {
  for (; *a && *b; a++, b++) {
    WideChar c = *a >= u'A' && *a <= u'Z' ? static_cast<WideChar>(*a + 32) : *a;
    if (c != static_cast<WideChar>(*b)) return false;
  }
  return *a == 0 && *b == 0;
}

// Appends or replaces the extension so that it reads "jox" where the
// reader's naming rules put "jox" before counting.
bool normaliseExtension(WideChar* name, int capacity) {
  int length = static_cast<int>(stringLength(name));
  int dot = -1;
  for (int i = length - 1; i >= 0 && name[i] != u'\\' && name[i] != u'/'; i--) {
    if (name[i] == u'.') {
      dot = i;
      break;
    }
  }
  if (dot >= 0 && name[dot + 1] && !equalsNoCase(name + dot + 1, "exe") && !equalsNoCase(name + dot + 1, "sfx"))
    return true;
  if (dot < 0) dot = length;
  if (dot + 5 > capacity) return false;
  const char16_t* jox = u".jox";
  for (int i = 0; i < 5; i++) name[dot + i] = jox[i];
  return true;
}

// The last digit of the volume number: the last group of digits, or an
// earlier group found between it and the extension's dot (as the reader
// counts it).
int volumeNumberEnd(const WideChar* name) {
  int length = static_cast<int>(stringLength(name));
  int p = length - 1;
  while (p > 0 && !isDigit(name[p])) p--;
  int q = p;
  while (q > 0 && isDigit(name[q])) q--;
  int lastDot = -1;
  for (int i = 0; i < length && name[i]; i++) {
    if (name[i] == u'\\' || name[i] == u'/') lastDot = -1;
    if (name[i] == u'.') lastDot = i;
  }
  for (; q > 0 && name[q] != u'.'; q--) {
    if (isDigit(name[q])) {
      if (lastDot >= 0 && q > lastDot) p = q;
      break;
    }
  }
  return p;
}

}  // namespace

bool nextVolumeNameOf(WideChar* name, int capacity) {
  if (!normaliseExtension(name, capacity)) return false;
  int p = volumeNumberEnd(name);
  if (p < 0 || !isDigit(name[p])) return false;
  for (; p >= 0 && isDigit(name[p]); p--) {
    if (name[p] != u'9') {
      name[p]++;
      return true;
    }
    name[p] = u'0';
  }
  // Every digit carried: one more digit in front of them.
  int length = static_cast<int>(stringLength(name));
  if (length + 2 > capacity) return false;
  for (int i = length; i > p; i--) name[i + 1] = name[i];
  name[p + 1] = u'1';
  return true;
}

// ============================================================================
// The writer
// ============================================================================

namespace {

constexpr int kScratchSize = kMaxHeaderSize + 32;  // a header and its padding
// Room kept at the end of a volume for its end block (encrypted: salt and
// one block; plain: 9 bytes).
constexpr int64_t kEndBlockReserve = 24;

void randomSalt(uint8_t salt[8]) {
  std::random_device device;
  for (int i = 0; i < 8; i += 4) storeLE32(salt + i, device());
}

bool encrypting(const ArchiveWriter* w) { return w->options.password[0] != 0; }
bool splitting(const ArchiveWriter* w) { return w->options.volumeSize > 0; }

// The first position at or after which the marker occurs in `module`
// followed by the marker itself, or -1 when only the real marker is found.
int64_t markerInModule(const uint8_t* module, size_t size) {
  for (size_t i = 0; i < size; i++) {
    size_t k = 0;
    while (k < kMarkerSize) {
      uint8_t b = i + k < size ? module[i + k] : kArchiveMarker[i + k - size];
      if (b != kArchiveMarker[k]) break;
      k++;
    }
    if (k == kMarkerSize) return static_cast<int64_t>(i);
  }
  return -1;
}

int headerBlockSize(const ArchiveWriter* w, int headSize) {
  return w->options.encryptHeaders ? 8 + ((headSize + 15) & ~15) : headSize;
}

// Writes the header in the scratch buffer: as it is, or as salt plus the
// header encrypted and padded to 16 bytes.
void writeHeaderBlock(ArchiveWriter* w, int size) {
  if (!w->options.encryptHeaders) {
    w->file->writeAll(w->header, static_cast<uint32_t>(size));
    return;
  }
  int padded = (size + 15) & ~15;
  fillBytes(w->header + size, 0, static_cast<size_t>(padded - size));
  deriveKey(&w->cipher, w->options.password, w->headerSalt, true, false, true);
  w->cipher.encryptCbc(w->header, padded, w->header);
  w->file->writeAll(w->headerSalt, 8);
  w->file->writeAll(w->header, static_cast<uint32_t>(padded));
}

// Marker and main header of the archive or of one volume.
void writeArchiveStart(ArchiveWriter* w) {
  uint16_t flags = 0;
  if (w->options.solid) flags |= MainSolid;
  if (w->options.encryptHeaders) flags |= MainEncryptedHeaders | MainEncryptVersion;
  if (splitting(w)) flags |= MainVolume | MainNewNumbering | (w->volumeNumber == 0 ? MainFirstVolume : 0);
  w->file->writeAll(kArchiveMarker, kMarkerSize);
  int size = encodeMainHeader(flags, kEncryptVersion, w->header);
  w->file->writeAll(w->header, static_cast<uint32_t>(size));
  w->volumeStart = w->file->currentPosition();
}

void writeEndBlock(ArchiveWriter* w, bool lastVolume) {
  uint16_t flags = 0;
  if (splitting(w)) flags = EndVolumeNumber | (lastVolume ? 0 : EndNextVolume);
  int size = encodeEndHeader(flags, 0, static_cast<uint16_t>(w->volumeNumber), w->header);
  writeHeaderBlock(w, size);
}

// Creates an archive file. A device or pipe is refused (and, not being
// ours, never deleted): headers are written again in place.
bool createArchiveFile(DiskFile* file, const char* name, const WideChar* wideName) {
  if (!file->createNew(name, wideName)) return false;
  if (!file->isCharDeviceOrPipe()) return true;
  file->createdHere = false;
  file->closeFile();
  return false;
}

// Ends the current volume and opens the next. A volume that cannot be
// created ends the run (message 110, exit code 9); the current one is
// deleted with it, the ones before it stay.
void startNextVolume(ArchiveWriter* w) {
  writeEndBlock(w, false);
  w->file->closeFile();
  destroyObject(w->file);
  if (!nextVolumeNameOf(w->wideVolumeName, kNameCapacity) ||
      !wideToAnsi(w->wideVolumeName, w->volumeName, kNameCapacity)) {
    w->volumeName[0] = 0;
  }
  w->file = createObjectOrFail<DiskFile>();
  if (!w->volumeName[0] || !createArchiveFile(w->file, w->volumeName, w->wideVolumeName)) {
    warnCannotCreate(nullptr, w->volumeName);
    abortRun(ExitCreateFailed);
  }
  w->volumeNumber++;
  writeArchiveStart(w);
}

int64_t roomLeft(ArchiveWriter* w) {
  if (!splitting(w)) return INT64_MAX;
  return w->options.volumeSize - w->file->currentPosition() - kEndBlockReserve;
}

// A header starts a new volume when it would not fit into this one (an
// empty volume takes it anyway).
void makeRoomForHeader(ArchiveWriter* w, int blockSize) {
  if (splitting(w) && w->file->currentPosition() > w->volumeStart && roomLeft(w) < blockSize) startNextVolume(w);
}

void rewritePartHeader(ArchiveWriter* w) {
  encodeFileHeader(w->part.block, w->header);  // same flags, sizes not larger: same length
  int64_t end = w->file->currentPosition();
  w->file->moveTo(w->part.headerPos, plat::SeekStart);
  writeHeaderBlock(w, w->part.headSize);
  w->file->moveTo(end, plat::SeekStart);
}

// The data goes on in the next volume: this part's header says so and
// carries the CRC-32 of its packed bytes; the next part gets its own header.
void continueInNextVolume(ArchiveWriter* w) {
  FileBlock* b = w->part.block;
  int64_t placeholder = b->packSize;
  b->flags |= FileSplitAfter;
  b->packSize = w->part.packed;
  b->fileCrc = ~w->part.packedCrc;
  rewritePartHeader(w);
  startNextVolume(w);
  b->flags = static_cast<uint16_t>((b->flags | FileSplitBefore) & ~FileSplitAfter);
  b->packSize = placeholder;
  b->fileCrc = 0;
  encodeFileHeader(b, w->header);
  w->part.headerPos = w->file->currentPosition();
  writeHeaderBlock(w, w->part.headSize);
  w->part.dataStart = w->file->currentPosition();
  w->part.packed = 0;
  w->part.packedCrc = 0xFFFFFFFFu;
}

void writePackedPiece(void* context, const uint8_t* data, uint32_t size) {
  ArchiveWriter* w = static_cast<ArchiveWriter*>(context);
  bool encrypted = (w->part.block->flags & FileEncrypted) != 0;
  while (size > 0) {
    int64_t room = roomLeft(w);
    if (encrypted) room &= ~int64_t(15);  // parts hold whole cipher blocks
    if (room <= 0 && w->part.packed > 0) {
      continueInNextVolume(w);
      continue;
    }
    // A part takes some data even when its header filled the volume.
    uint32_t n = room <= 0 ? minOf<uint32_t>(size, 16) : static_cast<uint32_t>(minOf<int64_t>(size, room));
    w->file->writeAll(data, n);
    if (splitting(w)) w->part.packedCrc = Crc32::update(w->part.packedCrc, data, n);
    w->part.packed += n;
    data += n;
    size -= n;
  }
}

bool restartData(void* context) {
  ArchiveWriter* w = static_cast<ArchiveWriter*>(context);
  if (w->volumeNumber != w->part.firstVolume) return false;
  w->file->moveTo(w->part.dataStart, plat::SeekStart);
  w->file->cutAtPosition();
  w->part.packed = 0;
  w->part.packedCrc = 0xFFFFFFFFu;
  return true;
}

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int32_t readMemory(void* context, uint8_t* buffer, int32_t count) {
  MemorySource* m = static_cast<MemorySource*>(context);
  size_t n = minOf<size_t>(static_cast<size_t>(count), m->size - m->position);
  copyBytes(buffer, m->data + m->position, n);
  m->position += n;
  return static_cast<int32_t>(n);
}

bool rewindMemory(void* context) {
  static_cast<MemorySource*>(context)->position = 0;
  return true;
}

// The dictionary-size field of compressed data: the LZ encoder's 4 MiB
// window (64 KiB << 6).
constexpr uint16_t kDictionary4MiB = 6 << 5;

void setMethod(FileBlock* b, uint8_t method) {
  b->method = method;
  b->flags = static_cast<uint16_t>(b->flags & ~FileDictionaryMask);
  if (method != kMethodStored) b->flags |= kDictionary4MiB;
}

// Writes the header of a file or sub-block and begins its first part. The
// sizes are those expected; flags are chosen so that the header keeps its
// length when the real values are written into it.
WriterResult beginData(ArchiveWriter* w, FileBlock* b, int64_t size, int method) {
  bool encrypt = (b->flags & FileEncrypted) != 0;
  b->unpSize = size;
  b->packSize = method > 0 ? packedSizeBound(size, encrypt) : storedPackedSize(size, encrypt);
  if (needsLargeSizes(b->packSize, b->unpSize)) b->flags |= FileLargeSizes;
  setMethod(b, static_cast<uint8_t>(kMethodStored + method));
  int headSize = encodeFileHeader(b, w->header);
  if (headSize == 0) return WriterNameTooLong;
  makeRoomForHeader(w, headerBlockSize(w, headSize) + 16);
  encodeFileHeader(b, w->header);  // the scratch buffer held the previous end block
  w->part = {b, headSize, w->file->currentPosition(), 0, 0, 0xFFFFFFFFu, w->volumeNumber};
  writeHeaderBlock(w, headSize);
  w->part.dataStart = w->file->currentPosition();
  return WriterOk;
}

// The data's method is known before its first byte: the header written so
// far (same length: only the method and dictionary bits change) says it.
void announceMethod(void* context, uint8_t method) {
  ArchiveWriter* w = static_cast<ArchiveWriter*>(context);
  setMethod(w->part.block, method);
  rewritePartHeader(w);
}

// The header and the data of one file or sub-block.
WriterResult writeBlockWithData(ArchiveWriter* w, Packer* packer, FileBlock* b, DataSource* source,
                                int64_t size, int method) {
  WriterResult begun = beginData(w, b, size, method);
  if (begun != WriterOk) return begun;
  bool encrypt = (b->flags & FileEncrypted) != 0;
  // Only files continue each other's state; a sub-block is packed alone.
  bool solidArchive = w->options.solid && b->type == BlockFile;
  PackRequest request = {method, (b->flags & FileSolid) != 0, solidArchive, encrypt ? w->options.password : nullptr,
                         w->dataSalt, source, size, w->options.pack};
  PackOutput output = {writePackedPiece, restartData, announceMethod, w};
  PackResult result;
  packData(packer, &request, &output, &result);
  if (result.readFailed) {
    w->streamBroken = b->type == BlockFile;
    // Drop the entry: the volume ends where its last header began.
    w->file->moveTo(w->part.headerPos, plat::SeekStart);
    w->file->cutAtPosition();
    return WriterReadFailed;
  }
  b->packSize = w->part.packed;
  b->unpSize = result.unpackedSize;
  b->fileCrc = result.crc;
  setMethod(b, result.method);
  rewritePartHeader(w);
  return WriterOk;
}

void fillCommonFields(ArchiveWriter* w, FileBlock* b, bool encrypt) {
  fillBytes(b, 0, sizeof(*b));
  b->flags = FileHasData;
  b->hostOs = kHostWindows;
  b->unpVersion = encrypt ? kVersionEncrypted : kVersionPlain;
  b->method = kMethodStored;
  if (encrypt) {
    b->flags |= FileEncrypted | FileSalt;
    b->salt = w->dataSalt;
  }
  if (w->options.alwaysLargeSizes) b->flags |= FileLargeSizes;
}

WriterResult checkModule(const uint8_t* module, size_t moduleSize) {
  // The reader looks for the marker at the start of the file, then from
  // offset 7 on within its search window, and takes the first one it sees.
  if (moduleSize == 0) return WriterOk;
  if (moduleSize < kMarkerSize || moduleSize > static_cast<size_t>(kMarkerSearchWindow)) return WriterModuleTooLarge;
  return markerInModule(module, moduleSize) >= 0 ? WriterModuleHasMarker : WriterOk;
}

bool storeVolumeNames(ArchiveWriter* w, const char* name, const WideChar* wideName) {
  if (wideName && wideName[0]) {
    if (stringLength(wideName) >= kNameCapacity) return false;
    copyBytes(w->wideVolumeName, wideName, (stringLength(wideName) + 1) * sizeof(WideChar));
  } else if (!ansiToWide(name, w->wideVolumeName, kNameCapacity)) {
    return false;
  }
  copyTerminated(w->volumeName, name, kNameCapacity);
  if (!splitting(w)) return true;
  // Volumes need a number to count up from, in the file name: the reader
  // would count up one in a folder name too.
  WideChar probe[kNameCapacity];
  copyBytes(probe, w->wideVolumeName, sizeof(probe));
  if (!nextVolumeNameOf(probe, kNameCapacity)) return false;
  int folderEnd = 0;
  for (int i = 0; w->wideVolumeName[i]; i++) {
    if (w->wideVolumeName[i] == u'\\' || w->wideVolumeName[i] == u'/') folderEnd = i + 1;
  }
  for (int i = 0; i < folderEnd; i++) {
    if (probe[i] != w->wideVolumeName[i]) return false;
  }
  return true;
}

}  // namespace

void initWriterOptions(WriterOptions* options) { fillBytes(options, 0, sizeof(*options)); }

WriterResult beginArchive(ArchiveWriter* w, const char* name, const WideChar* wideName,
                          const WriterOptions* options, const uint8_t* module, size_t moduleSize) {
  fillBytes(w, 0, sizeof(*w));
  w->options = *options;
  if (!w->options.makeSalt) w->options.makeSalt = randomSalt;
  if (!w->options.password[0]) w->options.encryptHeaders = false;
  WriterResult moduleCheck = checkModule(module, moduleSize);
  if (moduleCheck != WriterOk) return moduleCheck;
  if (!storeVolumeNames(w, name, wideName)) return WriterBadVolumeName;
  w->file = createObjectOrFail<DiskFile>();
  if (!createArchiveFile(w->file, name, wideName)) {
    bool device = !w->file->createdHere;
    destroyObject(w->file);
    w->file = nullptr;
    return device ? WriterNotAFile : WriterCreateFailed;
  }
  w->header = static_cast<uint8_t*>(allocBlockOrFail(kScratchSize));
  initPacker(&w->packer);
  if (moduleSize > 0) w->file->writeAll(module, static_cast<uint32_t>(moduleSize));
  w->archiveStart = static_cast<int64_t>(moduleSize);
  if (encrypting(w)) w->options.makeSalt(w->dataSalt);
  if (w->options.encryptHeaders) w->options.makeSalt(w->headerSalt);
  writeArchiveStart(w);
  return WriterOk;
}

WriterResult addSubBlock(ArchiveWriter* w, const char* subName, const uint8_t* data, size_t size,
                         uint32_t attributes) {
  // Sub-block data is encrypted only together with the headers: a plain
  // comment stays readable before the password is known.
  FileBlock b;
  fillCommonFields(w, &b, w->options.encryptHeaders);
  // The reader takes the bytes between name and salt of a sub-block as its
  // data, so neither 64-bit sizes nor extended times are written here.
  b.flags &= static_cast<uint16_t>(~FileLargeSizes);
  b.type = BlockSubBlock;
  b.attributes = attributes;
  b.nameField = reinterpret_cast<const uint8_t*>(subName);
  b.nameSize = static_cast<int>(stringLength(subName));
  if (size >= 0xFFFFFFF0u) return WriterReadFailed;
  MemorySource memory = {data, size, 0};
  DataSource source = {readMemory, rewindMemory, &memory};
  // Sub-block data is never solid. Once a solid chain of files has begun,
  // it gets an encoder of its own so that the chain's state stays intact;
  // before that the files' encoder is used (building one is costly).
  bool ownEncoder = w->options.solid && w->filesWritten > 0;
  Packer own;
  initPacker(&own);
  WriterResult result = writeBlockWithData(w, ownEncoder ? &own : &w->packer, &b, &source,
                                           static_cast<int64_t>(size), w->options.method);
  releasePacker(&own);
  return result;
}

WriterResult addComment(ArchiveWriter* w, const uint8_t* text, size_t size, bool utf16) {
  return addSubBlock(w, "CMT", text, size, utf16 ? 0x01 : 0);
}

namespace {

// Name, times and attributes of a file or folder header.
WriterResult describeEntry(ArchiveWriter* w, const EntryInfo* entry, FileBlock* b, uint8_t* nameField,
                           uint8_t* extended) {
  bool unicode = false;
  int nameSize = encodeNameField(entry->name, w->options.utf8Names, nameField, kMaxNameField, &unicode);
  if (nameSize == 0) return WriterNameTooLong;
  TimeRecord times[3];
  localTimeOf(entry->times.modification, &times[0]);
  localTimeOf(entry->times.creation, &times[1]);
  localTimeOf(entry->times.access, &times[2]);
  fillCommonFields(w, b, encrypting(w) && !entry->isDirectory);
  b->type = BlockFile;
  b->fileTime = dosTimeOf(&times[0]);
  b->nameField = nameField;
  b->nameSize = nameSize;
  if (unicode) b->flags |= FileUnicodeName;
  b->extendedTimes = extended;
  b->extendedTimesSize = encodeExtendedTimes(&times[0], &times[1], &times[2], extended);
  if (b->extendedTimesSize > 2) b->flags |= FileExtendedTimes;
  // Only the bits a Windows file system keeps; 0x08 would mark a volume label.
  b->attributes = entry->attributes & 0x27;
  return WriterOk;
}

WriterResult addFolder(ArchiveWriter* w, FileBlock* b) {
  b->flags |= FileDictionaryMask;
  b->attributes |= 0x10;
  int size = encodeFileHeader(b, w->header);
  if (size == 0) return WriterNameTooLong;
  makeRoomForHeader(w, headerBlockSize(w, size));
  encodeFileHeader(b, w->header);
  writeHeaderBlock(w, size);
  return WriterOk;
}

}  // namespace

WriterResult addEntry(ArchiveWriter* w, const EntryInfo* entry, DataSource* source) {
  uint8_t nameField[kMaxNameField];
  uint8_t extended[2 + 3 + 3 * 7];
  FileBlock b;
  WriterResult described = describeEntry(w, entry, &b, nameField, extended);
  if (described != WriterOk) return described;
  if (entry->isDirectory) return addFolder(w, &b);
  if (w->options.solid && w->filesWritten > 0 && !w->streamBroken) b.flags |= FileSolid;
  WriterResult result = writeBlockWithData(w, &w->packer, &b, source, entry->size, w->options.method);
  if (result == WriterOk) {
    w->streamBroken = false;
    w->filesWritten++;
    w->bytesWritten += b.unpSize;
  }
  return result;
}

bool finishArchive(ArchiveWriter* w) {
  writeEndBlock(w, true);
  bool closed = w->file->closeFile();
  abandonArchive(w);  // closed: nothing is deleted
  return closed;
}

void abandonArchive(ArchiveWriter* w) {
  destroyObject(w->file);
  w->file = nullptr;
  freeBlock(w->header);
  w->header = nullptr;
  releasePacker(&w->packer);
  fillBytes(w->options.password, 0, sizeof(w->options.password));
}
