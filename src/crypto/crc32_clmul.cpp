// CRC-32 by folding: the data is read as 128-bit blocks held in bit-reflected
// order (the first bit of the stream is the highest power). A block D that is
// followed by d more bits contributes D * x^d to the message; multiplying its
// two 64-bit halves by x^d mod P (carry-less) gives a value under 128 bits with
// the same remainder, which is added to the block d bits further on. When one
// block is left, its CRC with start value 0 is the CRC of the whole message.
#include "crypto/crypto_dispatch.h"

#if JOX_CRYPTO_X86
#include <immintrin.h>

#define JOX_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))

namespace {

// x^e mod P in reflected form, shifted left by one: the carry-less product of
// two reflected values lands one bit lower than the reflected product.
constexpr uint64_t foldConstant(int e) {
  uint32_t v = 0x80000000u;  // x^0
  for (int i = 0; i < e; i++) v = (v >> 1) ^ ((v & 1) ? 0xEDB88320u : 0);
  return static_cast<uint64_t>(v) << 1;
}

// Folding across d bits: the low quadword holds the high-degree half of the
// block (it needs x^(d + 64)), the high quadword the low-degree half (x^d);
// both constants lose x^32 that the reflected product adds back.
constexpr uint64_t kFold512Low = foldConstant(512 + 32);
constexpr uint64_t kFold512High = foldConstant(512 - 32);
constexpr uint64_t kFold128Low = foldConstant(128 + 32);
constexpr uint64_t kFold128High = foldConstant(128 - 32);

// Below this length the table path is quicker than setting up the folds.
constexpr size_t kMinFoldLength = 128;

JOX_TARGET_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i highDegree = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i lowDegree = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(highDegree, lowDegree), next);
}

JOX_TARGET_CLMUL inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

JOX_TARGET_CLMUL uint32_t crc32Clmul(uint32_t crc, const uint8_t* p, size_t length) {
  if (length < kMinFoldLength) return crc32Portable(crc, p, length);
  const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(kFold512High), static_cast<int64_t>(kFold512Low));
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(kFold128High), static_cast<int64_t>(kFold128Low));
  // The running CRC is added to the first 32 bits of the message.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  length -= 64;
  // Four independent chains hide the latency of the multiplier.
  for (; length >= 64; p += 64, length -= 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
  }
  x1 = fold(x0, k128, x1);
  x2 = fold(x1, k128, x2);
  x3 = fold(x2, k128, x3);
  for (; length >= 16; p += 16, length -= 16) x3 = fold(x3, k128, load(p));
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x3);
  return crc32Portable(crc32Portable(0, last, 16), p, length);
}

#endif  // JOX_CRYPTO_X86
