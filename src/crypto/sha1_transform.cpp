// The portable SHA-1 block transform (FIPS 180-1). The message schedule runs
// in a ring of 16 words, so after the 80 steps word k of the ring holds
// W[64 + k]: exactly what the compatibility mode writes back.
#include "crypto/crypto_dispatch.h"

namespace {

JOX_FORCEINLINE uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

JOX_FORCEINLINE uint32_t loadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Schedule word t; from step 16 on it replaces word t - 16 in the ring.
JOX_FORCEINLINE uint32_t scheduleWord(uint32_t w[16], int t) {
  if (t >= 16) {
    w[t & 15] = rotateLeft(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  }
  return w[t & 15];
}

// One step with the five working words renamed instead of moved: the caller
// passes them rotated by one position for each following step.
template <int Stage>
JOX_FORCEINLINE void step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w) {
  uint32_t f, k;
  if (Stage == 0) {
    f = (b & c) | (~b & d);
    k = 0x5A827999u;
  } else if (Stage == 2) {
    f = (b & c) | (b & d) | (c & d);
    k = 0x8F1BBCDCu;
  } else {
    f = b ^ c ^ d;
    k = Stage == 1 ? 0x6ED9EBA1u : 0xCA62C1D6u;
  }
  e += rotateLeft(a, 5) + f + k + w;
  b = rotateLeft(b, 30);
}

template <int Stage>
JOX_FORCEINLINE void stage(uint32_t w[16], uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e) {
  for (int t = Stage * 20; t < Stage * 20 + 20; t += 5) {
    step<Stage>(a, b, c, d, e, scheduleWord(w, t));
    step<Stage>(e, a, b, c, d, scheduleWord(w, t + 1));
    step<Stage>(d, e, a, b, c, scheduleWord(w, t + 2));
    step<Stage>(c, d, e, a, b, scheduleWord(w, t + 3));
    step<Stage>(b, c, d, e, a, scheduleWord(w, t + 4));
  }
}

}  // namespace

void sha1TransformPortable(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
  for (; blocks > 0; blocks--, data += 64) {
    uint32_t w[16];
    for (int k = 0; k < 16; k++) w[k] = loadBE32(data + 4 * k);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    stage<0>(w, a, b, c, d, e);
    stage<1>(w, a, b, c, d, e);
    stage<2>(w, a, b, c, d, e);
    stage<3>(w, a, b, c, d, e);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    if (writeBack) {
      for (int k = 0; k < 16; k++) storeLE32(data + 4 * k, w[k]);
    }
  }
}
