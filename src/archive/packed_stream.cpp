/*
 * Moves packed bytes from the archive file, or from memory, to the decoder and unpacked bytes to
 * an output file, or to memory, while keeping byte counters and CRC-32 registers. readPacked
 * limits each read to packedLeft; when a part ends and splitContinues is set, it switches to the
 * next volume and keeps reading, and it decrypts when setDecryption chose a version. writeUnpacked
 * sends data to memory or to the file and updates unpackedCrc. copyStored moves undecoded data and
 * uses copyInPlace for large plain files in one part. Settings stay in place between uses until
 * resetStream is called.
 */
#include "archive/packed_stream.h"

#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "archive/volumes.h"
#include "platform/bulk_copy.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "frontend/run_state.h"
#include "platform/platform.h"
#include "text/memory.h"
#include "ui/messages.h"

PackedStream::PackedStream() {
  // Builds the AES tables before any decryption can take place.
  AesDecryptor::buildTables();
  resetStream();
}

PackedStream::~PackedStream() {}

void PackedStream::resetStream() {
  archive = nullptr;
  output = nullptr;
  header = nullptr;
  packedLeft = 0;
  splitContinues = false;
  volumeSwitchFailed = false;
  commandLetter = 0;
  showProgress = true;
  skipWriting = false;
  skipChecksum = false;
  memoryOutput = false;
  memoryDestination = nullptr;
  memoryRoom = 0;
  memoryInput = nullptr;
  lastWriteData = nullptr;
  lastWriteCount = 0;
  volumeLength = 0;
  processedPacked = 0;
  processedUnpacked = 0;
  // CRC registers start at all ones; callers invert the result to get the CRC.
  packedCrc = 0xFFFFFFFFu;
  unpackedCrc = 0xFFFFFFFFu;
  decryptVersion = 0;
}

void PackedStream::setArchiveAndOutput(ArchiveReader* archiveArg, DiskFile* outputArg) {
  // Null arguments keep the earlier values, so only resetStream clears them.
  if (archiveArg) archive = archiveArg;
  if (outputArg) output = outputArg;
}

void PackedStream::setMemoryOutput(uint8_t* destination, size_t room) {
  memoryOutput = true;
  memoryDestination = destination;
  memoryRoom = room;
}

void PackedStream::setMemoryInput(const uint8_t* source, size_t size) {
  memoryInput = source;
  packedLeft = static_cast<int64_t>(size);
}

void PackedStream::setDecryption(int unpVersion, const char* password, const uint8_t* salt, bool standardHash) {
  // An empty or null password sets version 0, which turns decryption off.
  decryptVersion = (password && password[0]) ? unpVersion : 0;
  // The fifth argument is true for unpack versions below 29.
  if (decryptVersion) deriveKey(&decryptor, password, salt, standardHash, unpVersion < 29, false);
}

// One read from the archive file into `buffer`; the packed CRC of a part that
// continues in the next volume is kept as the bytes go by.
static int32_t readFromArchive(PackedStream* s, uint8_t* buffer, int32_t chunk) {
  int32_t got = s->archive->readInto(buffer, chunk);
  if (got <= 0) return got;
  // A sub-block header, when set, takes the place of the archive's file header.
  const FileHeader* h = s->header ? s->header : &s->archive->fileHeader;
  if (h->flags & FileSplitAfter) s->packedCrc = Crc32::update(s->packedCrc, buffer, static_cast<size_t>(got));
  return got;
}

int32_t PackedStream::readPacked(uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  int32_t last = 0;
  while (count > 0) {
    // Each read is limited to packedLeft: a request for 65536 bytes with 1000 left reads 1000.
    int32_t chunk = static_cast<int32_t>(minOf<int64_t>(count, packedLeft));
    if (memoryInput) {
      copyBytes(buffer + total, memoryInput, static_cast<size_t>(chunk));
      memoryInput += chunk;
      last = chunk;
    } else {
      if (!archive || !archive->isOpen()) return -1;
      last = readFromArchive(this, buffer + total, chunk);
      if (last < 0) break;
    }
    processedPacked += last;
    total += last;
    count -= last;
    packedLeft -= last;
    // At the end of a part that continues, the stream switches volume and loops again to fill the
    // rest of the request from the next volume.
    if (packedLeft == 0 && splitContinues && !memoryInput) {
      if (!switchToNextVolume(archive, this, commandLetter)) {
        volumeSwitchFailed = true;
        return -1;
      }
      continue;
    }
    // Otherwise one read per call, so the total can be shorter than the request.
    break;
  }
  if (archive && !memoryInput) reportProgress();
  if (last == -1) return -1;
  // The decrypted length is rounded up to 16: a total of 1000 decrypts 1008 bytes of the buffer.
  if (decryptVersion != 0) decryptor.decryptInPlace(buffer, (total + 15) & ~15);
  pumpMessages();
  return total;
}

void PackedStream::writeUnpacked(const uint8_t* data, size_t count) {
  lastWriteData = data;
  lastWriteCount = count;
  if (memoryOutput) {
    // A piece larger than memoryRoom is not copied, though the count and CRC below still include
    // it.
    if (count <= memoryRoom) {
      copyBytes(memoryDestination, data, count);
      memoryDestination += count;
      memoryRoom -= count;
    }
  } else if (!skipWriting && output) {
    // Writes are issued in pieces the platform takes in one call.
    const uint8_t* p = data;
    size_t left = count;
    while (left > 0) {
      // Pieces are at most 0x40000000 bytes, because writeAll takes a 32-bit count.
      uint32_t piece = static_cast<uint32_t>(minOf<size_t>(left, 0x40000000u));
      output->writeAll(p, piece);
      p += piece;
      left -= piece;
    }
  }
  processedUnpacked += static_cast<int64_t>(count);
  if (!skipChecksum) unpackedCrc = Crc32::update(unpackedCrc, data, count);
  pumpMessages();
}

// Large stored files, plain and in one part, from an archive file to an
// output file: the bytes are read for their checksum, and the system copies
// the same range into the output, which saves writing them through our
// buffer. Whatever the system does not copy is written as usual.
bool PackedStream::canCopyInPlace(int64_t size) const {
  // Only sizes of at least 1 MiB qualify.
  constexpr int64_t kInPlaceMinimum = 1 << 20;
  if (size < kInPlaceMinimum || memoryInput || memoryOutput || skipWriting || decryptVersion) return false;
  if (!archive || !archive->isOpen() || !output || !output->isOpen() || splitContinues) return false;
  const FileHeader* h = header ? header : &archive->fileHeader;
  return !(h->flags & FileSplitAfter) && packedLeft >= size;
}

void PackedStream::copyInPlace(int64_t* size) {
  constexpr int32_t kChunk = 1 << 20;
  uint8_t* buffer = static_cast<uint8_t*>(allocBlockOrFail(kChunk));
  while (*size > 0) {
    int64_t position = archive->currentPosition();
    int32_t n = archive->readInto(buffer, static_cast<int32_t>(minOf<int64_t>(*size, kChunk)));
    if (n <= 0) break;
    uint32_t copied = 0;
    // copyRange reports how many bytes it copied; the rest is written from the buffer.
    plat::copyRange(archive->handle, position, output->handle, static_cast<uint32_t>(n), &copied);
    if (copied < static_cast<uint32_t>(n)) output->writeAll(buffer + copied, static_cast<uint32_t>(n) - copied);
    if (!skipChecksum) unpackedCrc = Crc32::update(unpackedCrc, buffer, static_cast<size_t>(n));
    packedLeft -= n;
    processedPacked += n;
    processedUnpacked += n;
    *size -= n;
    // lastWriteData points into this buffer and is set to null before the buffer is freed.
    lastWriteData = buffer;
    lastWriteCount = static_cast<size_t>(n);
    reportProgress();
    pumpMessages();
  }
  lastWriteData = nullptr;
  freeBlock(buffer);
}

void PackedStream::copyStored(int64_t size) {
  if (canCopyInPlace(size)) copyInPlace(&size);
  // After an in-place copy, size holds what is left, and only that goes through the buffered loop.
  if (size <= 0) return;
  constexpr int32_t kStepSize = 65536;
  uint8_t* buffer = static_cast<uint8_t*>(allocBlockOrFail(kStepSize));
  while (size > 0) {
    int32_t n = readPacked(buffer, kStepSize);
    if (n <= 0) break;
    // A read can return more than is still wanted, so at most size bytes are written.
    size_t take = static_cast<size_t>(minOf<int64_t>(n, size));
    writeUnpacked(buffer, take);
    size -= static_cast<int64_t>(take);
  }
  freeBlock(buffer);
}

void PackedStream::reportProgress() {
  if (!showProgress || !archive) return;
  // The position in the volume is the block's start plus the packed bytes processed so far.
  updateProgressBar(volumeLength, archive->currentBlockPos + processedPacked, archive->fileHeader.fullUnpSize,
                    processedUnpacked);
}

void pumpMessages() {
  static bool started = false;
  static uint32_t firstTick = 0;
  uint32_t now = plat::tickCount();
  if (!started) {
    started = true;
    firstTick = now;
  }
  // For the first 100 ticks after the first call nothing happens; the unsigned subtraction still
  // gives the right difference when the tick count wraps.
  if (now - firstTick <= 100) return;
  if (runState.stopState != StopState::None) {
    // Any stop request ends the run with exit code 255.
    recordExitCode(ExitCancelled);
    abortRun(ExitCancelled);
  }
  pumpOneMessage();
}
