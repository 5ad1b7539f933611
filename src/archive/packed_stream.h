// PackedStream: between the archive and the decoder on one side and the
// output on the other. The packed side delivers the bytes of the current
// file's data area (crossing volumes, decrypting, checksumming); the unpacked
// side writes decoded bytes to a file or memory with their CRC-32, reports
// progress and keeps the window messages flowing.
#pragma once

#include "crypto/aes.h"
#include "text/base.h"

class ArchiveReader;
class DiskFile;
struct FileHeader;

class PackedStream {
 public:
  PackedStream();
  virtual ~PackedStream();
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  void resetStream();
  // Each argument that is given is stored; null keeps the previous value.
  void setArchiveAndOutput(ArchiveReader* archiveArg, DiskFile* outputArg);
  void setMemoryOutput(uint8_t* destination, size_t room);
  // Reads come from memory instead of an archive file (tools, tests, fuzzing):
  // the bytes are the whole data area; no volumes, no progress.
  void setMemoryInput(const uint8_t* source, size_t size);
  void setDecryption(int unpVersion, const char* password, const uint8_t* salt, bool standardHash);

  // Up to `count` packed bytes into `buffer` (decrypted in place); 0 at the
  // end of the data, -1 when the archive file is closed or a volume switch
  // failed.
  int32_t readPacked(uint8_t* buffer, int32_t count);
  void writeUnpacked(const uint8_t* data, size_t count);
  void copyStored(int64_t size);

  ArchiveReader* archive;
  DiskFile* output;
  FileHeader* header;  // the header whose data is read; null: the archive's file header
  int64_t packedLeft;
  bool splitContinues;
  bool volumeSwitchFailed;
  char commandLetter;
  bool showProgress;
  bool skipWriting;
  bool skipChecksum;
  bool memoryOutput;
  uint8_t* memoryDestination;
  size_t memoryRoom;
  const uint8_t* memoryInput;  // not null: reads come from here
  const uint8_t* lastWriteData;
  size_t lastWriteCount;
  int64_t volumeLength;
  int64_t processedPacked;
  int64_t processedUnpacked;
  uint32_t packedCrc;
  uint32_t unpackedCrc;
  AesDecryptor decryptor;
  int decryptVersion;

 private:
  void reportProgress();
  bool canCopyInPlace(int64_t size) const;
  void copyInPlace(int64_t* size);
};

// Throttled pump: nothing for the first 100 ms of the process; after that every
// call ends the run with 255 when the user has cancelled, or pumps one message.
void pumpMessages();
