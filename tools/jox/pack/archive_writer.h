// ArchiveWriter: writes a JOX archive block by block: an optional module in
// front (self-extracting executable), the marker, the main header, the
// comment sub-block, one header per file or folder with its packed data
// behind it, and the end-of-archive block. With encrypted headers every
// header after the main header is stored as an 8-byte salt followed by the
// header encrypted with AES-128-CBC and padded to a multiple of 16.
//
// The header encoders below are usable on their own, so tests can build any
// header the reader understands, including damaged and hostile ones.
#pragma once

#include "archive/block_headers.h"
#include "archive/disk_file.h"
#include "crypto/aes.h"
#include "fs/time_record.h"
#include "pack/packer.h"
#include "text/base.h"

// ---- header encoders ----------------------------------------------------------

// headSize is a 16-bit field.
constexpr int kMaxHeaderSize = 0xFFFF;
// The reader keeps at most 4,095 bytes of a name field.
constexpr int kMaxNameField = 4095;
// Host system "Windows": the attributes are Windows attributes.
constexpr uint8_t kHostWindows = 2;
// Version needed to unpack: plain data, and data encrypted with the
// standard hashing mode of the key derivation.
constexpr uint8_t kVersionPlain = 29;
constexpr uint8_t kVersionEncrypted = 36;
constexpr uint8_t kMethodStored = 0x30;
// Encryption version of the main header with encrypted headers.
constexpr uint8_t kEncryptVersion = 36;

// The fields of one file or sub-block header. `flags` is stored as given,
// except that FileLargeSizes is added when a size does not fit in 32 bits
// (an unpacked size of exactly 0xFFFFFFFF would otherwise read as unknown).
struct FileBlock {
  uint8_t type;  // BlockFile or BlockSubBlock
  uint16_t flags;
  int64_t packSize;
  int64_t unpSize;
  uint8_t hostOs;
  uint32_t fileCrc;
  uint32_t fileTime;  // MS-DOS date and time, local
  uint8_t unpVersion;
  uint8_t method;
  uint32_t attributes;
  const uint8_t* nameField;
  int nameSize;
  const uint8_t* subData;  // sub-blocks: bytes between the name and the salt
  int subDataSize;
  const uint8_t* salt;  // 8 bytes, written with FileSalt
  const uint8_t* extendedTimes;  // written with FileExtendedTimes
  int extendedTimesSize;
};

// True when the sizes need the high halves of flag 0x0100.
bool needsLargeSizes(int64_t packSize, int64_t unpSize);

// Each encoder fills `out` (room for kMaxHeaderSize bytes) with a complete
// header, checksum included, and returns its size; 0 when it does not fit.
int encodeMainHeader(uint16_t flags, uint8_t encryptVersion, uint8_t* out);
int encodeFileHeader(const FileBlock* block, uint8_t* out);
int encodeEndHeader(uint16_t flags, uint32_t arcDataCrc, uint16_t volumeNumber, uint8_t* out);
// Stores the header checksum: the low 16 bits of the CRC-32 of the header
// from offset 2 to `size`.
void sealHeader(uint8_t* header, int size);

// Extended times (flag 0x1000) for the given local times; a null or unset
// time is not stored. The modification time itself lives in fileTime; its
// odd second and 100 ns fraction are kept here. Returns the field size.
int encodeExtendedTimes(const TimeRecord* modification, const TimeRecord* creation,
                        const TimeRecord* access, uint8_t* out);
// MS-DOS form of a local time; years outside 1980 to 2107 are clamped.
uint32_t dosTimeOf(const TimeRecord* time);
// A platform file time (UTC) as a local TimeRecord with its 100 ns fraction;
// an unset record for 0 or a time the platform cannot convert.
void localTimeOf(uint64_t fileTime, TimeRecord* time);

// The name field for an archived name (UTF-16, '\' separators): the name in
// the OEM code page, followed by a zero byte and the encoded Unicode name
// when the narrow name does not give the wide one back; with `utf8`, the
// whole name in UTF-8. *unicode tells whether flag 0x0200 is needed.
// Returns the field size, 0 when the name is empty or too long.
int encodeNameField(const WideChar* name, bool utf8, uint8_t* out, int capacity, bool* unicode);
// UTF-16 to UTF-8 (lone surrogates as three bytes), terminated; returns the
// length without the terminator, -1 when it does not fit.
int wideToUtf8Text(const WideChar* text, char* out, int capacity);

// ---- the writer -------------------------------------------------------------

// Fills 8 bytes with a fresh random salt.
typedef void (*SaltSource)(uint8_t salt[8]);

struct WriterOptions {
  int method;  // 0 stored; 1 to 5 compressed, when the LZ encoder is present
  bool solid;
  bool encryptHeaders;  // needs a password
  char password[kPasswordCapacity];  // ANSI; empty: nothing is encrypted
  bool utf8Names;
  bool alwaysLargeSizes;  // flag 0x0100 on every file header (tests)
  SaltSource makeSalt;    // null: salts from the platform's random source
  // Above 0: the archive is split into volumes of at most this many bytes
  // (new numbering: the number before the extension goes up by one, e.g.
  // name.part1.jox, name.part2.jox). A volume grows beyond the size only
  // when a single header does not fit into an empty one.
  int64_t volumeSize;
  PackSettings pack;  // PPM and filter choices
};
void initWriterOptions(WriterOptions* options);

// Platform file times (UTC, 100 ns units since 1601); 0 when not known.
struct FileTimes {
  uint64_t modification;
  uint64_t creation;
  uint64_t access;
};

struct EntryInfo {
  const WideChar* name;  // archived path, '\' separators, no leading separator
  bool isDirectory;
  uint32_t attributes;  // Windows attributes
  FileTimes times;
  int64_t size;  // files: the size to store; reading stops there
};

enum WriterResult {
  WriterOk = 0,
  WriterNameTooLong,      // the name does not fit into a header
  WriterReadFailed,       // the data source failed
  WriterModuleTooLarge,   // the archive would start beyond the marker search window
  WriterModuleHasMarker,  // the module holds the marker: readers would stop there
  WriterCreateFailed,
  WriterBadVolumeName,    // a volume name without a number to count up
  WriterNotAFile,         // the name is a device or pipe: headers are written again in place
};

// The name of the volume after `name` (new numbering): an extension that is
// missing, empty, "exe" or "sfx" becomes "jox", and the last group of digits
// before it goes up by one (9 carries; a new digit is added in front when
// needed). False when the name has no digit.
bool nextVolumeNameOf(WideChar* name, int capacity);

// The part of a file's data in the current volume: its header, rewritten
// when the part ends, and its packed bytes so far.
struct DataPart {
  FileBlock* block;
  int headSize;
  int64_t headerPos;
  int64_t dataStart;
  int64_t packed;
  uint32_t packedCrc;   // of the packed bytes of this part (volumes only)
  int32_t firstVolume;  // the volume in which the file's data began
};

struct ArchiveWriter {
  DiskFile* file;
  WriterOptions options;
  int64_t archiveStart;  // offset of the marker (the module's length)
  uint8_t headerSalt[8];
  uint8_t dataSalt[8];
  AesDecryptor cipher;   // for headers
  Packer packer;
  int32_t filesWritten;
  // A dropped file had reached the encoders, which the decoder will not
  // see: the next file starts the solid stream anew.
  bool streamBroken;
  int64_t bytesWritten;  // unpacked bytes of all files
  uint8_t* header;       // kMaxHeaderSize + 16 bytes of scratch
  // Volumes: the current one's names and number, and where its blocks begin.
  char volumeName[kNameCapacity];
  WideChar wideVolumeName[kNameCapacity];
  int32_t volumeNumber;
  int64_t volumeStart;
  DataPart part;
};

// Creates the archive file; `module` (may be null) is written in front of it.
WriterResult beginArchive(ArchiveWriter* writer, const char* name, const WideChar* wideName,
                          const WriterOptions* options, const uint8_t* module, size_t moduleSize);
// The archive comment as a "CMT" sub-block; `utf16` marks UTF-16LE text
// (attribute 0x01). Call it before any file.
WriterResult addComment(ArchiveWriter* writer, const uint8_t* text, size_t size, bool utf16);
// Any sub-block with its data, packed like file data (never solid).
WriterResult addSubBlock(ArchiveWriter* writer, const char* subName, const uint8_t* data, size_t size,
                         uint32_t attributes);
// One file (its data from `source`) or folder (source ignored).
WriterResult addEntry(ArchiveWriter* writer, const EntryInfo* entry, DataSource* source);
// Writes the end-of-archive block and closes the file.
bool finishArchive(ArchiveWriter* writer);
// Closes and deletes an unfinished archive; frees the writer's memory.
void abandonArchive(ArchiveWriter* writer);
