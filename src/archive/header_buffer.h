// HeaderBuffer: the bytes of one block header while it is decoded. Getters
// past the valid bytes yield zeros and leave the position, so a short or
// damaged header can never be read beyond what was read from the file.
#pragma once

#include "archive/growable_array.h"
#include "text/base.h"

class AesDecryptor;
class DiskFile;

struct HeaderBuffer {
  GrowableArray<uint8_t> bytes;
  DiskFile* file;
  size_t filled;    // valid header bytes
  size_t position;  // read position
  size_t decrypted; // with a decryptor: bytes read and decrypted so far
  AesDecryptor* decryptor;

  HeaderBuffer(DiskFile* f, AesDecryptor* d) : file(f), filled(0), position(0), decrypted(0), decryptor(d) {}

  // Makes `count` more header bytes valid; returns the bytes actually read
  // from the file by this call.
  size_t fill(size_t count);
  // Bytes taken from the file so far (with a decryptor: whole 16-byte units).
  size_t bytesFromFile() const { return decryptor ? decrypted : filled; }

  uint8_t getByte();
  uint16_t getUint16();
  uint32_t getUint32();
  void getBytes(void* dest, size_t count);
  size_t remaining() const { return filled > position ? filled - position : 0; }
  // CRC-32 register over bytes 2 .. filled (or .. position).
  uint32_t checksum(bool upToReadPosition) const;
};
