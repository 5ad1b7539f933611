#include "pack/packer.h"

#include "crypto/crc32.h"
#include "pack/archive_writer.h"
#include "text/memory.h"

namespace {

// Bytes moved per step; a multiple of the AES block, so only the last step
// of a file is ever padded.
constexpr int32_t kChunkSize = 1 << 16;

int32_t roundUpToBlock(int32_t count) { return (count + 15) & ~15; }

// Fills `buffer` with `count` bytes unless the source ends first; the number
// read, or -1 when the source failed.
int32_t readFull(DataSource* source, uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  while (total < count) {
    int32_t n = source->read(source->context, buffer + total, count - total);
    if (n < 0) return -1;
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Stored data: the bytes as they are, encrypted when asked.
void packStored(const PackRequest* request, DiskFile* out, PackResult* result, uint8_t* buffer) {
  uint32_t crc = 0xFFFFFFFFu;
  int64_t left = request->sizeLimit;
  while (left > 0) {
    int32_t want = static_cast<int32_t>(minOf<int64_t>(kChunkSize, left));
    int32_t got = readFull(request->source, buffer, want);
    if (got < 0) {
      result->readFailed = true;
      break;
    }
    crc = Crc32::update(crc, buffer, static_cast<size_t>(got));
    result->unpackedSize += got;
    left -= got;
    int32_t packed = got;
    if (request->cipher && got > 0) {
      packed = roundUpToBlock(got);
      fillBytes(buffer + got, 0, static_cast<size_t>(packed - got));
      request->cipher->encryptCbc(buffer, packed, buffer);
    }
    out->writeAll(buffer, static_cast<uint32_t>(packed));
    result->packedSize += packed;
    if (got < want) break;  // the source ended early (the file shrank)
  }
  result->crc = ~crc;
  result->method = kMethodStored;
}

}  // namespace

int64_t storedPackedSize(int64_t size, bool encrypted) { return encrypted ? (size + 15) & ~int64_t(15) : size; }

void packData(const PackRequest* request, DiskFile* out, PackResult* result) {
  fillBytes(result, 0, sizeof(*result));
  // Room for the padding of the last block after a full chunk.
  uint8_t* buffer = static_cast<uint8_t*>(allocBlockOrFail(kChunkSize + 16));
  // Compression methods are stored until the LZ encoder is wired in.
  packStored(request, out, result, buffer);
  freeBlock(buffer);
}
