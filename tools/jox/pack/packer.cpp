#include "pack/packer.h"

#include <vector>

#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "text/memory.h"

namespace {

// Bytes moved per step; a multiple of the AES block, so only the last step
// of a file is ever padded.
constexpr int32_t kChunkSize = 1 << 16;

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

// Packed bytes on their way into the archive: encrypted in whole blocks,
// the last one padded with zeros when the data ends.
struct PackedSink {
  PackOutput* out;
  AesDecryptor* cipher;  // null: plain
  std::vector<uint8_t> pending;  // packed bytes not written yet
  int64_t written;

  void add(const uint8_t* data, size_t size) { pending.insert(pending.end(), data, data + size); }
  void flush(bool final) {
    size_t ready = pending.size();
    if (cipher) {
      if (final) pending.resize((pending.size() + 15) & ~size_t(15), 0);
      ready = pending.size() & ~size_t(15);
      cipher->encryptCbc(pending.data(), static_cast<int32_t>(ready), pending.data());
    }
    if (ready) out->write(out->context, pending.data(), static_cast<uint32_t>(ready));
    written += static_cast<int64_t>(ready);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(ready));
  }
};

// Reads the source up to the size limit, passing each chunk on; false when
// the source failed.
template <typename Consume>
bool readChunks(const PackRequest* request, PackResult* result, uint8_t* buffer, Consume consume) {
  uint32_t crc = 0xFFFFFFFFu;
  int64_t left = request->sizeLimit;
  while (left > 0) {
    int32_t want = static_cast<int32_t>(minOf<int64_t>(kChunkSize, left));
    int32_t got = readFull(request->source, buffer, want);
    if (got < 0) return false;
    crc = Crc32::update(crc, buffer, static_cast<size_t>(got));
    result->unpackedSize += got;
    left -= got;
    consume(buffer, got);
    if (got < want) break;  // the source ended early (the file shrank)
  }
  result->crc = ~crc;
  return true;
}

// The cipher for one pass over the data, its chain at the initial vector.
AesDecryptor* cipherFor(const PackRequest* request, AesDecryptor* cipher) {
  if (!request->password) return nullptr;
  deriveKey(cipher, request->password, request->salt, true, false, true);
  return cipher;
}

void packStored(const PackRequest* request, PackOutput* out, PackResult* result, uint8_t* buffer) {
  AesDecryptor cipher;
  PackedSink sink = {out, cipherFor(request, &cipher), {}, 0};
  result->readFailed = !readChunks(request, result, buffer, [&](const uint8_t* data, int32_t size) {
    sink.add(data, static_cast<size_t>(size));
    sink.flush(false);
  });
  sink.flush(true);
  result->packedSize = sink.written;
  result->method = kMethodStored;
}

LzEncoder* encoderFor(Packer* packer, int level, bool solid) {
  // A solid file continues the encoder it follows, whatever the level.
  if (packer->encoder && (solid || packer->encoderLevel == level)) return packer->encoder;
  delete packer->encoder;
  packer->encoder = new LzEncoder(level);
  packer->encoderLevel = level;
  return packer->encoder;
}

void packCompressed(Packer* packer, const PackRequest* request, PackOutput* out, PackResult* result,
                    uint8_t* buffer) {
  LzEncoder* encoder = encoderFor(packer, request->method, request->solid);
  std::vector<uint8_t> packed;
  AesDecryptor cipher;
  PackedSink sink = {out, cipherFor(request, &cipher), {}, 0};
  encoder->beginFile(request->solid, packed);
  result->readFailed = !readChunks(request, result, buffer, [&](const uint8_t* data, int32_t size) {
    encoder->addData(data, static_cast<size_t>(size));
    // The encoder only appends whole bytes; what it has given so far can go.
    sink.add(packed.data(), packed.size());
    packed.clear();
    sink.flush(false);
  });
  encoder->endFile();
  sink.add(packed.data(), packed.size());
  sink.flush(true);
  result->packedSize = sink.written;
  result->method = static_cast<uint8_t>(kMethodStored + request->method);
}

}  // namespace

void initPacker(Packer* packer) {
  packer->encoder = nullptr;
  packer->encoderLevel = 0;
}

void releasePacker(Packer* packer) {
  delete packer->encoder;
  packer->encoder = nullptr;
}

int64_t storedPackedSize(int64_t size, bool encrypted) { return encrypted ? (size + 15) & ~int64_t(15) : size; }

int64_t packedSizeBound(int64_t size, bool encrypted) {
  // Huffman-coded literals of incompressible data stay below 9.2 bits a
  // byte; the tables of each block add a few hundred bytes.
  return storedPackedSize(size + size / 4 + 65536, encrypted);
}

void packData(Packer* packer, const PackRequest* request, PackOutput* out, PackResult* result) {
  fillBytes(result, 0, sizeof(*result));
  uint8_t* buffer = static_cast<uint8_t*>(allocBlockOrFail(kChunkSize));
  if (request->method <= 0) {
    packStored(request, out, result, buffer);
    freeBlock(buffer);
    return;
  }
  packCompressed(packer, request, out, result, buffer);
  bool storedIsSmaller = result->packedSize > storedPackedSize(result->unpackedSize, request->password != nullptr);
  // In a solid archive the next file continues what the encoder has seen,
  // so the data stays compressed even when that is larger.
  // The source goes back first: a failed restart of the output then leaves
  // the compressed data in place.
  if (!result->readFailed && storedIsSmaller && !request->solid && request->source->rewind && out->restart &&
      request->source->rewind(request->source->context) && out->restart(out->context)) {
    fillBytes(result, 0, sizeof(*result));
    packStored(request, out, result, buffer);
  }
  freeBlock(buffer);
}
