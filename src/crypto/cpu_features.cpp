/*
 * Detects the CPU's crypto extensions once through CPUID and caches the result. Tests can force an
 * all-false answer. Forcing also resets all three dispatchers, because each one keeps its choice
 * after its first call.
 */
#include "crypto/cpu_features.h"

#include "crypto/crypto_dispatch.h"

#if JOX_CRYPTO_X86
#include <cpuid.h>
#endif

namespace {

bool portableForced = false;
bool detected = false;
CpuFeatures detectedFeatures = {};
const CpuFeatures kNoFeatures = {};

#if JOX_CRYPTO_X86
// CPUID leaf 1 ECX and leaf 7 EBX bits.
constexpr unsigned kSse41 = 1u << 19;
constexpr unsigned kPclmul = 1u << 1;
constexpr unsigned kAesNi = 1u << 25;
constexpr unsigned kSha = 1u << 29;
constexpr unsigned kSse2 = 1u << 26;  // leaf 1 EDX

CpuFeatures detect() {
  CpuFeatures f = {};
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  bool sse2 = (d & kSse2) != 0;
  // Each extension also requires the base level that its variant is compiled for.
  bool sse41 = sse2 && (c & kSse41) != 0;
  f.pclmul = sse41 && (c & kPclmul) != 0;
  f.aes = sse2 && (c & kAesNi) != 0;
  // Leaf 7 is read only when the CPU reports it, so otherwise `sha` stays false.
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    f.sha = sse41 && (b & kSha) != 0;
  }
  return f;
}
#else
CpuFeatures detect() { return CpuFeatures(); }
#endif

}  // namespace

const CpuFeatures& cpuFeatures() {
  // The forced answer is checked before the cache, so the cached detection survives switching back
  // and forth.
  if (portableForced) return kNoFeatures;
  if (!detected) {
    detectedFeatures = detect();
    detected = true;
  }
  return detectedFeatures;
}

void forcePortableCrypto(bool portable) {
  portableForced = portable;
  resetCrc32Dispatch();
  resetSha1Dispatch();
  resetAesDispatch();
}
