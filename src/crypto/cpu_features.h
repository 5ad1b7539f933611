// Which instruction-set extensions the crypto code may use on this CPU. The
// fast paths (carry-less multiply CRC, SHA extensions, AES instructions) are
// chosen at run time, so one build runs on every x86 CPU and elsewhere.
#pragma once

#include "text/base.h"

struct CpuFeatures {
  bool pclmul;  // carry-less multiply, with SSE4.1
  bool sha;     // SHA-1/SHA-256 extensions, with SSE4.1
  bool aes;     // AES round instructions, with SSE2
};

// Detected once; all false on other architectures or when the portable paths
// are forced.
const CpuFeatures& cpuFeatures();

// Test hook: with `portable` true every crypto dispatcher chooses its portable
// path from its next call on; false returns to what the CPU offers.
void forcePortableCrypto(bool portable);
