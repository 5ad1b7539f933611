// Key and initial vector from a password and an 8-byte salt: 262,144 rounds
// of SHA-1. The last four derivations are kept in a process-wide cache.
#pragma once

#include "crypto/aes.h"
#include "text/base.h"

// Does nothing for an empty password or `oldEncryption`. `salt` is 8 bytes or null.
void deriveKey(AesDecryptor* decryptor, const char* password, const uint8_t* salt, bool standardHash,
               bool oldEncryption, bool forEncryption);
// The raw derivation (no cache, no decryptor), for tests and the writer.
void computeKey(const char* password, const uint8_t* salt, bool standardHash, uint8_t key[16],
                uint8_t iv[16]);
// Empties the cache (tests).
void clearKeyCache();
