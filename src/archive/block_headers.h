// The block formats of a JOX archive: the records that readHeader fills.
#pragma once

#include "archive/growable_array.h"
#include "fs/time_record.h"
#include "text/base.h"

// Values of the headType byte in CommonHeader, which says which kind of block follows; they run
// one after another from 0x73 to 0x7B.
enum BlockType : uint8_t {
  BlockMain = 0x73,
  BlockFile = 0x74,
  BlockOldComment = 0x75,
  BlockVerification = 0x76,
  BlockOldSubBlock = 0x77,
  BlockRecovery = 0x78,
  BlockOldVerification = 0x79,
  BlockSubBlock = 0x7A,
  BlockEnd = 0x7B,
};

// Bits of a main header's flags field. readComment tests MainOldComment to choose the old-style
// comment over the CMT sub-block.
enum MainHeaderFlags : uint16_t {
  MainVolume = 0x0001,
  MainOldComment = 0x0002,
  MainLocked = 0x0004,
  MainSolid = 0x0008,
  MainNewNumbering = 0x0010,
  MainAuthenticity = 0x0020,
  MainRecovery = 0x0040,
  MainEncryptedHeaders = 0x0080,
  MainFirstVolume = 0x0100,
  MainEncryptVersion = 0x0200,
};

// Bits of a file or sub-block header's flags. FileSplitAfter marks data that goes on in the next
// volume; PackedStream then keeps a packed CRC. FileEncrypted and FileSalt choose decryption and
// its salt in readSubBlockData. FileDictionaryMask is a three-bit field, not a single flag.
enum FileHeaderFlags : uint16_t {
  FileSplitBefore = 0x0001,
  FileSplitAfter = 0x0002,
  FileEncrypted = 0x0004,
  FileComment = 0x0008,
  FileSolid = 0x0010,
  FileDictionaryMask = 0x00E0,
  FileLargeSizes = 0x0100,
  FileUnicodeName = 0x0200,
  FileSalt = 0x0400,
  FileVersionSuffix = 0x0800,
  FileExtendedTimes = 0x1000,
  FileHasData = 0x8000,
};

enum EndHeaderFlags : uint16_t {
  EndNextVolume = 0x0001,
  EndDataCrc = 0x0002,
  EndZeroPadded = 0x0004,
  EndVolumeNumber = 0x0008,
};

constexpr uint8_t kArchiveMarker[7] = {'J', 'o', 'x', '!', 0x1A, 0x07, 0x00};
// Equals the length of kArchiveMarker. readComment skips this many bytes plus the main header's
// headSize to reach the blocks after the main header.
constexpr int kMarkerSize = 7;
constexpr int kMainHeaderSize = 13;
constexpr int kFileHeaderFixedSize = 32;

struct CommonHeader {
  uint16_t headCrc;
  uint8_t headType;
  uint16_t flags;
  uint16_t headSize;
};

struct MainHeader : CommonHeader {
  uint16_t highPosAv;
  uint32_t posAv;
  uint8_t encryptVersion;
};

// File and sub-block headers share one layout.
struct FileHeader : CommonHeader {
  uint32_t packSize;
  uint32_t unpSize;
  uint8_t hostOs;
  uint32_t fileCrc;
  uint32_t fileTime;
  uint8_t unpVersion;
  uint8_t method;
  uint16_t nameSize;
  uint32_t attributes;
  uint32_t highPackSize;
  uint32_t highUnpSize;
  int64_t fullPackSize;
  int64_t fullUnpSize;
  char name[kNameCapacity];          // OEM code page as stored
  WideChar wideName[kNameCapacity];  // empty when the header has none
  GrowableArray<uint8_t> subData;    // sub-blocks only
  uint8_t salt[8];
  TimeRecord modificationTime, creationTime, accessTime, archiveTime;
};

struct EndHeader : CommonHeader {
  uint32_t arcDataCrc;
  uint16_t volumeNumber;
};
