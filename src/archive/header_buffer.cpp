/*
 * Collects one block header's bytes from the archive file, either plain or AES-decrypted in
 * 16-byte units, and reads little-endian fields from them. fill makes more bytes valid, the
 * getters read at position, and checksum starts at byte 2 so the stored 16-bit header CRC is left
 * out.
 */
#include "archive/header_buffer.h"

#include "archive/disk_file.h"
#include "crypto/aes.h"
#include "crypto/crc32.h"
#include "text/memory.h"

size_t HeaderBuffer::fill(size_t count) {
  if (!decryptor) {
    size_t start = bytes.length;
    bytes.addElements(count);
    int32_t got = file->readInto(bytes.data + start, static_cast<int32_t>(count));
    size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    // A short read shrinks the buffer back to the bytes that actually arrived.
    bytes.setLength(start + n);
    filled += n;
    return n;
  }
  // Encrypted: bytes come in whole 16-byte units, decrypted in place.
  size_t ready = decrypted - filled;
  size_t n = 0;
  if (count > ready) {
    // Rounded up to whole 16-byte units: with count 7 and ready 3, 4 bytes are missing and 16 are
    // read.
    size_t missing = (count - ready + 15) & ~static_cast<size_t>(15);
    size_t start = bytes.length;
    bytes.addElements(missing);
    // Zero-filled first, so bytes the read does not reach hold zeros.
    fillBytes(bytes.data + start, 0, missing);
    int32_t got = file->readInto(bytes.data + start, static_cast<int32_t>(missing));
    n = got > 0 ? static_cast<size_t>(got) : 0;
    if (n == 0) {
      bytes.setLength(start);
      return 0;
    }
    decryptor->decryptInPlace(bytes.data + start, static_cast<int32_t>(n));
    decrypted += missing;
  }
  // filled grows by the full count even when fewer bytes were read; the return value gives the
  // bytes actually read.
  filled += count;
  return n;
}

uint8_t HeaderBuffer::getByte() {
  if (remaining() < 1) return 0;
  return bytes.data[position++];
}

uint16_t HeaderBuffer::getUint16() {
  if (remaining() < 2) return 0;
  uint16_t v = loadLE16(bytes.data + position);
  position += 2;
  return v;
}

uint32_t HeaderBuffer::getUint32() {
  if (remaining() < 4) return 0;
  uint32_t v = loadLE32(bytes.data + position);
  position += 4;
  return v;
}

void HeaderBuffer::getBytes(void* dest, size_t count) {
  if (remaining() < count) {
    fillBytes(dest, 0, count);
    return;
  }
  copyBytes(dest, bytes.data + position, count);
  position += count;
}

uint32_t HeaderBuffer::checksum(bool upToReadPosition) const {
  // With 2 bytes or fewer there is nothing after the stored CRC, so the starting register value is
  // returned.
  if (filled <= 2) return 0xFFFFFFFFu;
  size_t end = upToReadPosition ? position : filled;
  if (end > filled) end = filled;
  if (end <= 2) return 0xFFFFFFFFu;
  return Crc32::update(0xFFFFFFFFu, bytes.data + 2, end - 2);
}
