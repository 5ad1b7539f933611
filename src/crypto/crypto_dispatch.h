// The CPU-specific variants behind the crypto dispatchers. Each public entry
// point (Crc32::update, the SHA-1 transform, the AES block loops) calls through
// a function pointer that starts at a chooser; the chooser looks at
// cpuFeatures() on first call and stores the variant. Internal to src/crypto.
#pragma once

#include "text/base.h"

class AesDecryptor;

// ---- CRC-32 --------------------------------------------------------------------
uint32_t crc32Portable(uint32_t crc, const uint8_t* data, size_t length);
// Folds 16-byte blocks with carry-less multiplication; x86 only.
uint32_t crc32Clmul(uint32_t crc, const uint8_t* data, size_t length);
void resetCrc32Dispatch();

// ---- SHA-1 ---------------------------------------------------------------------
// Transforms `blocks` consecutive 64-byte blocks at `data`. With `writeBack`
// each block is overwritten afterwards so that its word k (little-endian)
// holds schedule word W[64 + k] (the compatibility mode).
typedef void (*Sha1TransformFn)(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);
void sha1TransformPortable(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);
void sha1TransformShaNi(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);
void resetSha1Dispatch();

// ---- AES -----------------------------------------------------------------------
// CBC over `blocks` whole 16-byte blocks with the object's round keys and
// chain; `output` may equal `input`.
typedef void (*AesCbcFn)(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
void aesDecryptCbcPortable(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
void aesEncryptCbcPortable(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
void aesDecryptCbcNi(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
void aesEncryptCbcNi(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
void resetAesDispatch();

// True on x86 builds, where the variants above that need the extensions exist.
#if defined(__x86_64__) || defined(__i386__)
#define JOX_CRYPTO_X86 1
#else
#define JOX_CRYPTO_X86 0
#endif
