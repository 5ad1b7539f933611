#include "crypto/sha1.h"

#include "crypto/cpu_features.h"
#include "crypto/crypto_dispatch.h"
#include "text/memory.h"

namespace {

void chooseSha1Transform(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);
Sha1TransformFn sha1Transform = chooseSha1Transform;

void chooseSha1Transform(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
  sha1Transform = sha1TransformPortable;
#if JOX_CRYPTO_X86
  if (cpuFeatures().sha) sha1Transform = sha1TransformShaNi;
#endif
  sha1Transform(state, data, blocks, writeBack);
}

// Small copies of the key derivation dominate; a null source with a zero
// count must stay legal.
JOX_FORCEINLINE void copySmall(uint8_t* dest, const uint8_t* source, size_t count) {
  if (count > 0) __builtin_memcpy(dest, source, count);
}

}  // namespace

void resetSha1Dispatch() { sha1Transform = chooseSha1Transform; }

void Sha1::init() {
  state[0] = 0x67452301u;
  state[1] = 0xEFCDAB89u;
  state[2] = 0x98BADCFEu;
  state[3] = 0x10325476u;
  state[4] = 0xC3D2E1F0u;
  bitCountLow = 0;
  bitCountHigh = 0;
}

// The first bytes complete `block`, which is transformed when full; whole
// blocks after it are transformed straight from the caller's buffer (and, in
// the compatibility mode, overwritten there); the rest waits in `block`.
void Sha1::update(uint8_t* data, size_t length, bool standardHash) {
  size_t used = (bitCountLow >> 3) & 63;
  uint64_t bits = (static_cast<uint64_t>(bitCountHigh) << 32 | bitCountLow) + (static_cast<uint64_t>(length) << 3);
  bitCountLow = static_cast<uint32_t>(bits);
  bitCountHigh = static_cast<uint32_t>(bits >> 32);
  bool writeBack = !standardHash;
  size_t taken = 0;
  if (used + length >= 64) {
    taken = 64 - used;
    copySmall(block + used, data, taken);
    sha1Transform(state, block, 1, writeBack);
    size_t whole = (length - taken) / 64;
    if (whole > 0) sha1Transform(state, data + taken, whole, writeBack);
    taken += whole * 64;
    used = 0;
  }
  copySmall(block + used, data + taken, length - taken);
}

void Sha1::finish(uint32_t digest[5], bool standardHash) {
  bool writeBack = !standardHash;
  size_t used = (bitCountLow >> 3) & 63;
  block[used++] = 0x80;
  if (used > 56) {
    fillBytes(block + used, 0, 64 - used);
    sha1Transform(state, block, 1, writeBack);
    used = 0;
  }
  fillBytes(block + used, 0, 56 - used);
  for (int i = 0; i < 4; i++) {
    block[56 + i] = static_cast<uint8_t>(bitCountHigh >> (24 - 8 * i));
    block[60 + i] = static_cast<uint8_t>(bitCountLow >> (24 - 8 * i));
  }
  sha1Transform(state, block, 1, writeBack);
  for (int i = 0; i < 5; i++) digest[i] = state[i];
  // fillBytes is out of line, so the wipe is not dropped as a dead store.
  fillBytes(this, 0, sizeof(*this));
}
