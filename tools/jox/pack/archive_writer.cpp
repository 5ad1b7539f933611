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
  if (flags & EndDataCrc) storeLE32(out + size, arcDataCrc), size += 4;
  if (flags & EndVolumeNumber) storeLE16(out + size, volumeNumber), size += 2;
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
// The writer
// ============================================================================

namespace {

constexpr int kScratchSize = kMaxHeaderSize + 32;  // a header and its padding

void randomSalt(uint8_t salt[8]) {
  std::random_device device;
  for (int i = 0; i < 8; i += 4) storeLE32(salt + i, device());
}

bool encrypting(const ArchiveWriter* w) { return w->options.password[0] != 0; }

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

// The header and the data of one file or sub-block. The header is written
// first with the sizes expected and written again once the data is known;
// flags and sizes are chosen so that its length does not change.
WriterResult writeBlockWithData(ArchiveWriter* w, Packer* packer, FileBlock* b, DataSource* source,
                                int64_t size, int method) {
  bool encrypt = (b->flags & FileEncrypted) != 0;
  b->unpSize = size;
  b->packSize = method > 0 ? packedSizeBound(size, encrypt) : storedPackedSize(size, encrypt);
  if (needsLargeSizes(b->packSize, b->unpSize)) b->flags |= FileLargeSizes;
  int headSize = encodeFileHeader(b, w->header);
  if (headSize == 0) return WriterNameTooLong;
  int64_t headerPos = w->file->currentPosition();
  writeHeaderBlock(w, headSize);
  PackRequest request = {method, (b->flags & FileSolid) != 0, encrypt ? w->options.password : nullptr,
                         w->dataSalt, source, size};
  PackResult result;
  packData(packer, &request, w->file, &result);
  if (result.readFailed) {
    // Drop the entry: the archive ends where its header began.
    w->file->moveTo(headerPos, plat::SeekStart);
    w->file->cutAtPosition();
    return WriterReadFailed;
  }
  int64_t endPos = w->file->currentPosition();
  b->packSize = result.packedSize;
  b->unpSize = result.unpackedSize;
  b->fileCrc = result.crc;
  b->method = result.method;
  if (b->method != kMethodStored) b->flags |= kDictionary4MiB;
  encodeFileHeader(b, w->header);  // same flags, sizes not larger: same length
  w->file->moveTo(headerPos, plat::SeekStart);
  writeHeaderBlock(w, headSize);
  w->file->moveTo(endPos, plat::SeekStart);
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

}  // namespace

void initWriterOptions(WriterOptions* options) { fillBytes(options, 0, sizeof(*options)); }

WriterResult beginArchive(ArchiveWriter* w, const char* name, const WideChar* wideName,
                          const WriterOptions* options, const uint8_t* module, size_t moduleSize) {
  fillBytes(w, 0, sizeof(*w));
  w->options = *options;
  if (!w->options.makeSalt) w->options.makeSalt = randomSalt;
  if (!w->options.password[0]) w->options.encryptHeaders = false;
  // The reader looks for the marker at the start of the file, then from
  // offset 7 on within its search window, and takes the first one it sees.
  if (moduleSize > 0 && (moduleSize < kMarkerSize || moduleSize > static_cast<size_t>(kMarkerSearchWindow)))
    return WriterModuleTooLarge;
  if (moduleSize > 0 && markerInModule(module, moduleSize) >= 0) return WriterModuleHasMarker;
  w->file = createObjectOrFail<DiskFile>();
  if (!w->file->createNew(name, wideName)) {
    destroyObject(w->file);
    w->file = nullptr;
    return WriterCreateFailed;
  }
  w->header = static_cast<uint8_t*>(allocBlockOrFail(kScratchSize));
  initPacker(&w->packer);
  if (moduleSize > 0) w->file->writeAll(module, static_cast<uint32_t>(moduleSize));
  w->archiveStart = static_cast<int64_t>(moduleSize);
  if (encrypting(w)) w->options.makeSalt(w->dataSalt);
  if (w->options.encryptHeaders) w->options.makeSalt(w->headerSalt);
  uint16_t flags = 0;
  if (w->options.solid) flags |= MainSolid;
  if (w->options.encryptHeaders) flags |= MainEncryptedHeaders | MainEncryptVersion;
  w->file->writeAll(kArchiveMarker, kMarkerSize);
  int size = encodeMainHeader(flags, kEncryptVersion, w->header);
  w->file->writeAll(w->header, static_cast<uint32_t>(size));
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

WriterResult addEntry(ArchiveWriter* w, const EntryInfo* entry, DataSource* source) {
  uint8_t nameField[kMaxNameField];
  bool unicode = false;
  int nameSize = encodeNameField(entry->name, w->options.utf8Names, nameField, kMaxNameField, &unicode);
  if (nameSize == 0) return WriterNameTooLong;
  TimeRecord times[3];
  localTimeOf(entry->times.modification, &times[0]);
  localTimeOf(entry->times.creation, &times[1]);
  localTimeOf(entry->times.access, &times[2]);
  uint8_t extended[2 + 3 + 3 * 7];
  FileBlock b;
  fillCommonFields(w, &b, encrypting(w) && !entry->isDirectory);
  b.type = BlockFile;
  b.fileTime = dosTimeOf(&times[0]);
  b.nameField = nameField;
  b.nameSize = nameSize;
  if (unicode) b.flags |= FileUnicodeName;
  b.extendedTimes = extended;
  b.extendedTimesSize = encodeExtendedTimes(&times[0], &times[1], &times[2], extended);
  if (b.extendedTimesSize > 2) b.flags |= FileExtendedTimes;
  // Only the bits a Windows file system keeps; 0x08 would mark a volume label.
  b.attributes = entry->attributes & 0x27;
  if (entry->isDirectory) {
    b.flags |= FileDictionaryMask;
    b.attributes |= 0x10;
    int size = encodeFileHeader(&b, w->header);
    if (size == 0) return WriterNameTooLong;
    writeHeaderBlock(w, size);
    return WriterOk;
  }
  if (w->options.solid && w->filesWritten > 0) b.flags |= FileSolid;
  WriterResult result = writeBlockWithData(w, &w->packer, &b, source, entry->size, w->options.method);
  if (result == WriterOk) {
    w->filesWritten++;
    w->bytesWritten += b.unpSize;
  }
  return result;
}

bool finishArchive(ArchiveWriter* w) {
  int size = encodeEndHeader(0, 0, 0, w->header);
  writeHeaderBlock(w, size);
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
