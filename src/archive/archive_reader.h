// ArchiveReader: an open JOX archive. Finds the archive inside its file (the
// module's own executable or a plain archive), checks the main header and
// reads block headers one after another into its records.
#pragma once

#include "archive/block_headers.h"
#include "archive/disk_file.h"
#include "archive/packed_stream.h"
#include "crypto/aes.h"

struct ExtractSettings;
struct HeaderBuffer;

constexpr int32_t kMarkerSearchBuffer = 524288;
// The marker must begin within this many bytes of the file start.
constexpr int32_t kMarkerSearchWindow = kMarkerSearchBuffer - 16;

class ArchiveReader : public DiskFile {
 public:
  explicit ArchiveReader(ExtractSettings* settingsArg);
  ~ArchiveReader() override;

  // Opens `name`, finds the archive and reads the main header; message 120
  // on failure.
  bool openArchive(const char* name, const WideChar* wideName);
  // On an open file positioned at 0: marker search, main header, comment scan.
  bool readArchiveStart(bool acceptDamagedMainHeader);
  void readArchiveStartOrAbort(bool acceptDamagedMainHeader);
  static bool isMarkerAt(const uint8_t* bytes);

  // Reads the block header at the current position; header bytes read, or 0.
  int32_t readHeader();
  void seekToNextBlock();
  int32_t findNextBlock(uint8_t type);
  int32_t findSubBlock(const char* subName);
  bool isDirectory() const;
  bool isVolumeLabel() const;
  void normalizeAttributes();

  ExtractSettings* settings;
  ExtractSettings* ownSettings;  // default settings when the creator passes none
  AesDecryptor headerDecryptor;
  uint8_t headerSalt[8];
  PackedStream packedStream;
  uint8_t markerBytes[kMarkerSize];
  int32_t sfxOffset;
  MainHeader mainHeader;
  FileHeader fileHeader;
  FileHeader subBlockHeader;
  EndHeader endHeader;
  CommonHeader currentHeader;
  uint8_t currentBlockType;
  int64_t currentBlockPos;
  int64_t nextBlockPos;
  uint16_t computedHeaderCrc;
  bool isSolid;
  bool hasComment;
  bool headersEncrypted;
  bool isDamaged;

 private:
  void decodeBlock(HeaderBuffer* b);
};
