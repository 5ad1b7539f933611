// The SHA-1 block transform with the SHA extensions. Registers hold four
// words with the first one in the highest lane: ABCD as A..D, and each message
// group as W[4g]..W[4g+3]. Group g >= 4 is computed from groups g-4 to g-1;
// after the last round the four group registers hold W[64] to W[79], which the
// compatibility mode stores back as the portable transform does.
#include "crypto/crypto_dispatch.h"

#if JOX_CRYPTO_X86
#include <immintrin.h>

#define JOX_TARGET_SHA __attribute__((target("sha,sse4.1")))
// Keeps the four message groups in registers.
#define JOX_UNROLL _Pragma("GCC unroll 4")

namespace {

struct ShaRounds {
  __m128i abcd;
  __m128i previousAbcd;  // ABCD before the last four rounds: gives the next E
  __m128i group[4];      // message groups, group g in slot g & 3
};

// Four rounds of group G (G >= 1), with the round function of stage G / 5.
template <int G>
JOX_TARGET_SHA JOX_FORCEINLINE void roundGroup(ShaRounds& r) {
  __m128i* w = r.group;
  if (G >= 4) {
    // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) for the four words.
    __m128i x = _mm_xor_si128(_mm_sha1msg1_epu32(w[G & 3], w[(G + 1) & 3]), w[(G + 2) & 3]);
    w[G & 3] = _mm_sha1msg2_epu32(x, w[(G + 3) & 3]);
  }
  __m128i e = _mm_sha1nexte_epu32(r.previousAbcd, w[G & 3]);
  r.previousAbcd = r.abcd;
  r.abcd = _mm_sha1rnds4_epu32(r.abcd, e, G / 5);
}

template <int G>
JOX_TARGET_SHA JOX_FORCEINLINE void roundGroupsFrom(ShaRounds& r) {
  roundGroup<G>(r);
  if constexpr (G < 19) roundGroupsFrom<G + 1>(r);
}

}  // namespace

JOX_TARGET_SHA void sha1TransformShaNi(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
  // Reverses the 16 bytes: big-endian words, the first in the highest lane.
  const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; blocks--, data += 64) {
    __m128i* words = reinterpret_cast<__m128i*>(data);
    ShaRounds r;
    JOX_UNROLL for (int k = 0; k < 4; k++) r.group[k] = _mm_shuffle_epi8(_mm_loadu_si128(words + k), byteOrder);
    r.previousAbcd = abcd;
    r.abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, r.group[0]), 0);
    roundGroupsFrom<1>(r);
    // E after 80 rounds is A of four rounds earlier, rotated by 30.
    e = _mm_sha1nexte_epu32(r.previousAbcd, e);
    abcd = _mm_add_epi32(r.abcd, abcd);
    if (writeBack) {
      JOX_UNROLL for (int k = 0; k < 4; k++) _mm_storeu_si128(words + k, _mm_shuffle_epi32(r.group[k], 0x1B));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#endif  // JOX_CRYPTO_X86
