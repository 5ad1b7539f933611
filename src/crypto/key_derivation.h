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

// One cached derivation. Passwords longer than 127 bytes are kept, compared
// and converted cut to their first 127 bytes.
struct KeyCacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  char password[kPasswordCapacity];  // zero-terminated; empty: slot unused
  bool hasSalt;
  uint8_t salt[8];
  bool standardHash;  // derived with standard SHA-1
};
constexpr int kKeyCacheEntries = 4;
// Read access for tests: the entry in `slot` (0 to 3) and the slot that the
// next new derivation replaces.
const KeyCacheEntry& keyCacheEntry(int slot);
int keyCacheNextSlot();
