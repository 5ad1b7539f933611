// The packer: moves one file's data from its source into the archive and
// decides how it is packed: stored, or compressed by the LZ encoder at the
// level of the method (-m1 to -m5), falling back to stored when compression
// does not pay in an archive that is not solid. It keeps the CRC-32 of the
// unpacked bytes, encrypts the packed bytes when a cipher is given
// (AES-128-CBC with the standard key derivation, the last block padded
// with zeros to 16 bytes) and counts
// both sizes.
#pragma once

#include "text/base.h"

class LzEncoder;

// Where a file's data comes from: `read` fills up to `count` bytes and
// returns the number read, 0 at the end, -1 on failure; `rewind` (may be
// null) goes back to the start, so the data can be stored after all.
struct DataSource {
  int32_t (*read)(void* context, uint8_t* buffer, int32_t count);
  bool (*rewind)(void* context);
  void* context;
};

// Where packed bytes go: `write` takes them in order (encrypted data in
// whole 16-byte blocks); `restart` (may be null) drops what was written so
// far and returns false when it cannot (the data crossed into another volume).
struct PackOutput {
  void (*write)(void* context, const uint8_t* data, uint32_t size);
  bool (*restart)(void* context);
  void* context;
};

// State that lives across the files of one archive: the encoder, whose
// window and tables a solid file continues.
struct Packer {
  LzEncoder* encoder;
  int encoderLevel;
};
void initPacker(Packer* packer);
void releasePacker(Packer* packer);

struct PackRequest {
  int method;            // 0 stored; 1 to 5 compressed at that level
  bool solid;            // compressed data continues the state of the previous file
  const char* password;  // encrypts with the key from it and `salt`; null: plain
  const uint8_t* salt;   // 8 bytes
  DataSource* source;
  int64_t sizeLimit;     // at most this many bytes are taken from the source
};

struct PackResult {
  int64_t unpackedSize;
  int64_t packedSize;
  uint32_t crc;     // CRC-32 of the unpacked bytes (final value)
  uint8_t method;   // the method byte to store: 0x30 stored, 0x31 to 0x35 compressed
  bool readFailed;  // the source failed; the data written so far is incomplete
};

void packData(Packer* packer, const PackRequest* request, PackOutput* out, PackResult* result);
// The packed size of `size` stored bytes, encrypted or not.
int64_t storedPackedSize(int64_t size, bool encrypted);
// An upper bound of the packed size of `size` bytes by any method.
int64_t packedSizeBound(int64_t size, bool encrypted);
