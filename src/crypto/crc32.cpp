#include "crypto/crc32.h"

#include "crypto/cpu_features.h"
#include "crypto/crypto_dispatch.h"

namespace {

// crcTables[0] is the bytewise table; crcTables[k][i] is the CRC of byte i
// followed by k zero bytes, so sixteen bytes cost sixteen independent lookups.
constexpr int kSlices = 16;
uint32_t crcTables[kSlices][256];

JOX_FORCEINLINE uint32_t byteStep(uint32_t crc, uint8_t byte) {
  return crcTables[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The four bytes of `word` followed by `after` more bytes.
JOX_FORCEINLINE uint32_t sliceWord(uint32_t word, int after) {
  const uint32_t(*t)[256] = crcTables;
  return t[after + 3][word & 0xFF] ^ t[after + 2][(word >> 8) & 0xFF] ^ t[after + 1][(word >> 16) & 0xFF] ^
         t[after][word >> 24];
}

typedef uint32_t (*Crc32Fn)(uint32_t crc, const uint8_t* data, size_t length);

uint32_t chooseCrc32(uint32_t crc, const uint8_t* data, size_t length);
Crc32Fn crc32Variant = chooseCrc32;

uint32_t chooseCrc32(uint32_t crc, const uint8_t* data, size_t length) {
  crc32Variant = crc32Portable;
#if JOX_CRYPTO_X86
  if (cpuFeatures().pclmul) crc32Variant = crc32Clmul;
#endif
  return crc32Variant(crc, data, length);
}

}  // namespace

void resetCrc32Dispatch() { crc32Variant = chooseCrc32; }

void Crc32::buildTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
    crcTables[0][i] = c;
  }
  for (int k = 1; k < kSlices; k++) {
    for (int i = 0; i < 256; i++) {
      uint32_t c = crcTables[k - 1][i];
      crcTables[k][i] = (c >> 8) ^ crcTables[0][c & 0xFF];
    }
  }
}

uint32_t Crc32::update(uint32_t crc, const void* data, size_t length) {
  // Entry 0 is always zero; entry 1 tells whether the tables exist yet.
  if (JOX_UNLIKELY(crcTables[0][1] == 0)) buildTable();
  return crc32Variant(crc, static_cast<const uint8_t*>(data), length);
}

uint32_t crc32Portable(uint32_t crc, const uint8_t* p, size_t length) {
  while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = byteStep(crc, *p++);
    length--;
  }
  for (; length >= 16; p += 16, length -= 16) {
    crc = sliceWord(crc ^ loadLE32(p), 12) ^ sliceWord(loadLE32(p + 4), 8) ^ sliceWord(loadLE32(p + 8), 4) ^
          sliceWord(loadLE32(p + 12), 0);
  }
  for (; length > 0; length--) crc = byteStep(crc, *p++);
  return crc;
}
