// The packer: moves one file's data from its source into the archive and
// decides how it is packed. It keeps the CRC-32 of the unpacked bytes,
// encrypts the packed bytes when a cipher is given (AES-128-CBC, the last
// block padded with zeros to 16 bytes) and counts both sizes.
#pragma once

#include "archive/disk_file.h"
#include "crypto/aes.h"
#include "text/base.h"

struct DataSource;

struct PackRequest {
  int method;             // 0 stored; 1 to 5 compressed (stored until the LZ encoder is wired in)
  bool solid;             // compressed data continues the state of the previous file
  AesDecryptor* cipher;   // set up for encryption, or null
  DataSource* source;
  int64_t sizeLimit;      // at most this many bytes are taken from the source
};

struct PackResult {
  int64_t unpackedSize;
  int64_t packedSize;
  uint32_t crc;     // CRC-32 of the unpacked bytes (final value)
  uint8_t method;   // the method byte to store (0x30 stored)
  bool readFailed;  // the source failed; the data written so far is incomplete
};

// Writes the packed data at the current position of `out`.
void packData(const PackRequest* request, DiskFile* out, PackResult* result);
// The packed size of `size` stored bytes, encrypted or not.
int64_t storedPackedSize(int64_t size, bool encrypted);
