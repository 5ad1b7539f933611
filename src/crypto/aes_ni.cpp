// AES-128 CBC with the AES instructions. The round keys are used as stored:
// the decryption schedule is already converted for the equivalent inverse
// cipher that the instructions implement. Decryption of CBC is parallel, so
// eight blocks run interleaved to hide the latency of the rounds.
#include "crypto/aes.h"
#include "crypto/crypto_dispatch.h"

#if JOX_CRYPTO_X86
#include <immintrin.h>

#define JOX_TARGET_AES __attribute__((target("aes,sse2")))

namespace {

constexpr size_t kLanes = 8;

// Every loop over lanes or rounds is unrolled so the blocks stay in registers.
#define JOX_UNROLL _Pragma("GCC unroll 16")

JOX_TARGET_AES JOX_FORCEINLINE __m128i load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

JOX_TARGET_AES JOX_FORCEINLINE void store(void* p, __m128i x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }

JOX_TARGET_AES JOX_FORCEINLINE __m128i decryptOne(const __m128i rk[11], __m128i x) {
  x = _mm_xor_si128(x, rk[10]);
  JOX_UNROLL for (int r = 9; r >= 1; r--) x = _mm_aesdec_si128(x, rk[r]);
  return _mm_aesdeclast_si128(x, rk[0]);
}

// Eight blocks at a time; all are loaded before any is stored (in place).
JOX_TARGET_AES JOX_FORCEINLINE __m128i decryptEight(const __m128i rk[11], const uint8_t* input, uint8_t* output,
                                                   __m128i chain) {
  __m128i c[kLanes], x[kLanes];
  JOX_UNROLL for (size_t i = 0; i < kLanes; i++) {
    c[i] = load(input + 16 * i);
    x[i] = _mm_xor_si128(c[i], rk[10]);
  }
  JOX_UNROLL for (int r = 9; r >= 1; r--) {
    JOX_UNROLL for (size_t i = 0; i < kLanes; i++) x[i] = _mm_aesdec_si128(x[i], rk[r]);
  }
  JOX_UNROLL for (size_t i = 0; i < kLanes; i++) {
    x[i] = _mm_aesdeclast_si128(x[i], rk[0]);
    store(output + 16 * i, _mm_xor_si128(x[i], i == 0 ? chain : c[i - 1]));
  }
  return c[kLanes - 1];
}

JOX_TARGET_AES JOX_FORCEINLINE void loadKeys(const AesDecryptor* aes, __m128i rk[11]) {
  JOX_UNROLL for (int r = 0; r < 11; r++) rk[r] = load(aes->roundKeys + 4 * r);
}

}  // namespace

JOX_TARGET_AES void aesDecryptCbcNi(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output) {
  __m128i rk[11];
  loadKeys(aes, rk);
  __m128i chain = load(aes->chain);
  for (; blocks >= kLanes; blocks -= kLanes, input += 16 * kLanes, output += 16 * kLanes) {
    chain = decryptEight(rk, input, output, chain);
  }
  for (; blocks > 0; blocks--, input += 16, output += 16) {
    __m128i c = load(input);
    store(output, _mm_xor_si128(decryptOne(rk, c), chain));
    chain = c;
  }
  store(aes->chain, chain);
}

JOX_TARGET_AES void aesEncryptCbcNi(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output) {
  __m128i rk[11];
  loadKeys(aes, rk);
  __m128i chain = load(aes->chain);
  for (; blocks > 0; blocks--, input += 16, output += 16) {
    __m128i x = _mm_xor_si128(_mm_xor_si128(load(input), chain), rk[0]);
    JOX_UNROLL for (int r = 1; r <= 9; r++) x = _mm_aesenc_si128(x, rk[r]);
    chain = _mm_aesenclast_si128(x, rk[10]);
    store(output, chain);
  }
  store(aes->chain, chain);
}

#endif  // JOX_CRYPTO_X86
