// The packer: moves one file's data from its source into the archive and
// decides how it is packed. It keeps the CRC-32 of the unpacked bytes,
// encrypts the packed bytes when a cipher is given (AES-128-CBC with the
// standard key derivation, the last block padded with zeros to 16 bytes)
// and counts both sizes.
//
// The choices, made from the file's first bytes (its head, up to 1 MiB):
// - Stored, when the head looks incompressible (high byte entropy, no long
//   repeats): random, encrypted and already compressed data never reaches
//   the match finders. While such a file is stored, the rest is watched;
//   should it turn out compressible after all, the file is packed again
//   from the start. A stored file leaves the encoders untouched, so in a
//   solid archive the next compressed file continues the stream as before.
// - Filters (unless switched off): regions of the file that suit a standard
//   filter (FileLayout) are cut into blocks, and each block is filtered when
//   that packs smaller (FilterBlockChooser); a filter record before the
//   block tells the decoder.
// - PPM blocks instead of LZ: always when forced, never when off; on auto a
//   sample of the head is packed both ways and the smaller wins (a small
//   file is packed whole both ways, and the smaller result is kept as is).
//   In a solid archive the PPM model carries on from one PPM file to the
//   next, so a run of such files shares it.
// - Stored after all, when compression came out larger in an archive that
//   is not solid.
#pragma once

#include "text/base.h"

struct PackerState;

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
// far and returns false when it cannot (the data crossed into another volume);
// `announce` (may be null) learns the method byte before the first byte of
// the data is written (the headers of a split file's parts carry it).
struct PackOutput {
  void (*write)(void* context, const uint8_t* data, uint32_t size);
  bool (*restart)(void* context);
  void (*announce)(void* context, uint8_t method);
  void* context;
};

// When PPM blocks are used: by the method (auto at -m4 and -m5, off below),
// never, when they pack smaller, or always.
enum class PpmUse : uint8_t { ByMethod = 0, Off, Auto, Forced };

// Settings of `jox a` beyond the method; all zero means the defaults.
struct PackSettings {
  PpmUse ppm;
  uint8_t ppmOrder;      // forced PPM: model order (2 to 16, 19, 22, ... 64)
  uint16_t ppmMemoryMb;  // forced PPM: heap size in MiB (1 to 256)
  bool filtersOff;       // no standard filters
};

// Whether `order` and `memoryMb` can be sent in a PPM block.
bool validPpmParameters(int order, int memoryMb);

// State that lives across the files of one archive: the encoders, whose
// state a solid file continues, and the decoder's filter definitions.
struct Packer {
  PackerState* state;
};
void initPacker(Packer* packer);
void releasePacker(Packer* packer);

struct PackRequest {
  int method;            // 0 stored; 1 to 5 compressed at that level
  bool solid;            // compressed data continues the state of the previous file
  bool solidArchive;     // files that follow may continue this one's state
  const char* password;  // encrypts with the key from it and `salt`; null: plain
  const uint8_t* salt;   // 8 bytes
  DataSource* source;
  int64_t sizeLimit;     // at most this many bytes are taken from the source
  PackSettings settings;
};

struct PackResult {
  int64_t unpackedSize;
  int64_t packedSize;
  uint32_t crc;     // CRC-32 of the unpacked bytes (final value)
  uint8_t method;   // the method byte to store: 0x30 stored, 0x31 to 0x35 compressed
  bool readFailed;  // the source failed; the data written so far is incomplete
  // How the data went (for tests and reports).
  bool usedPpm;
  uint32_t filteredBlocks;
  uint32_t filterKinds;  // bit k: standard filter kind k was used
};

void packData(Packer* packer, const PackRequest* request, PackOutput* out, PackResult* result);
// The packed size of `size` stored bytes, encrypted or not.
int64_t storedPackedSize(int64_t size, bool encrypted);
// An upper bound of the packed size of `size` bytes by any method.
int64_t packedSizeBound(int64_t size, bool encrypted);
