/*
 * Derives an AES key and initial vector by hashing the UTF-16 password, the salt and a 3-byte
 * round counter in every round. Results are kept in a four-slot ring. deriveKey first looks for an
 * entry with the same cut password, salt and hash mode. On a miss it overwrites the slot at
 * nextSlot and computes the key, then loads the key and vector into the decryptor. computeKey
 * wipes its buffers afterwards.
 */
#include "crypto/key_derivation.h"

#include "crypto/sha1.h"
#include "platform/platform.h"
#include "text/memory.h"

namespace {

// With the interval of 0x4000, i % kIvInterval is zero sixteen times (i = 0, 16384, ..., 245760),
// which fills iv[0] to iv[15].
constexpr uint32_t kHashRounds = 0x40000;
// Every 16,384 rounds one byte of the initial vector is taken.
constexpr uint32_t kIvInterval = 0x4000;
// Leaves room for the terminator.
constexpr int kMaxPasswordBytes = kPasswordCapacity - 1;
// 127 units make at most 254 bytes, plus 8 of salt.
constexpr int kMaxWideUnits = 127;

struct KeyCache {
  KeyCacheEntry entries[kKeyCacheEntries];
  int nextSlot;
};
KeyCache keyCache;

int cutLength(const char* password) {
  int n = 0;
  while (n < kMaxPasswordBytes && password[n] != 0) n++;
  return n;
}

bool saltMatches(const KeyCacheEntry& e, const uint8_t* salt) {
  // A salted entry never matches an unsalted request, and an unsalted entry never matches a salted
  // one.
  if (e.hasSalt != (salt != nullptr)) return false;
  for (int i = 0; salt && i < 8; i++) {
    if (e.salt[i] != salt[i]) return false;
  }
  return true;
}

bool passwordMatches(const KeyCacheEntry& e, const char* password, int length) {
  for (int i = 0; i < length; i++) {
    if (e.password[i] != password[i]) return false;
  }
  // The terminator check keeps a cached "abcd" from matching "abc".
  return e.password[length] == 0;
}

KeyCacheEntry* findEntry(const char* password, int length, const uint8_t* salt, bool standardHash) {
  for (KeyCacheEntry& e : keyCache.entries) {
    // Slots with an empty password are unused and are skipped.
    if (e.password[0] != 0 && e.standardHash == standardHash && saltMatches(e, salt) &&
        passwordMatches(e, password, length)) {
      return &e;
    }
  }
  return nullptr;
}

// The hashed data: the password in UTF-16 (ANSI code page) as little-endian
// pairs up to its first zero unit, then the salt. Returns the byte count.
int buildHashData(const char* password, const uint8_t* salt, uint8_t data[2 * kMaxWideUnits + 8]) {
  WideChar wide[kMaxWideUnits + 1];
  fillBytes(wide, 0, sizeof(wide));
  int length = cutLength(password);
  // A cut may split a double-byte character; then convert one byte less.
  if (plat::multiByteToWide(plat::CodePageAnsi, password, length, wide, kMaxWideUnits) == 0 && length > 0) {
    plat::multiByteToWide(plat::CodePageAnsi, password, length - 1, wide, kMaxWideUnits);
  }
  // Forces a zero at unit 127 so the copy loop below always stops.
  wide[kMaxWideUnits] = 0;
  int size = 0;
  for (int i = 0; wide[i] != 0; i++, size += 2) storeLE16(data + size, wide[i]);
  fillBytes(wide, 0, sizeof(wide));
  for (int i = 0; salt && i < 8; i++) data[size++] = salt[i];
  return size;
}

}  // namespace

void computeKey(const char* password, const uint8_t* salt, bool standardHash, uint8_t key[16], uint8_t iv[16]) {
  uint8_t data[2 * kMaxWideUnits + 8];
  size_t size = static_cast<size_t>(buildHashData(password, salt, data));
  Sha1 context;
  context.init();
  uint32_t digest[5];
  for (uint32_t i = 0; i < kHashRounds; i++) {
    // In the compatibility mode `data` itself may be rewritten here, and the
    // following rounds hash the rewritten bytes.
    context.update(data, size, standardHash);
    // The round number goes in low byte first; 262,144 rounds fit in three bytes.
    uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
    context.update(counter, 3, standardHash);
    if (i % kIvInterval == 0) {
      // The digest comes from a copy, so the running context continues unchanged.
      Sha1 copy = context;
      copy.finish(digest, standardHash);
      iv[i / kIvInterval] = static_cast<uint8_t>(digest[4]);
    }
  }
  context.finish(digest, standardHash);
  // Only the first four digest words form the key.
  for (int w = 0; w < 4; w++) storeLE32(key + 4 * w, digest[w]);
  fillBytes(digest, 0, sizeof(digest));
  fillBytes(data, 0, sizeof(data));
}

void deriveKey(AesDecryptor* decryptor, const char* password, const uint8_t* salt, bool standardHash,
               bool oldEncryption, bool forEncryption) {
  // Encryption before compression version 29 is not supported.
  if (password == nullptr || password[0] == 0 || oldEncryption) return;
  int length = cutLength(password);
  KeyCacheEntry* e = findEntry(password, length, salt, standardHash);
  if (e == nullptr) {
    e = &keyCache.entries[keyCache.nextSlot];
    // The & 3 wraps through slots 0 to 3, so the oldest new entry is replaced first.
    keyCache.nextSlot = (keyCache.nextSlot + 1) & 3;
    // Zeroing first leaves the copied password terminated, since length is at most capacity minus
    // one.
    fillBytes(e, 0, sizeof(*e));
    copyBytes(e->password, password, static_cast<size_t>(length));
    e->hasSalt = salt != nullptr;
    if (salt) copyBytes(e->salt, salt, 8);
    e->standardHash = standardHash;
    computeKey(password, salt, standardHash, e->key, e->iv);
  }
  // A hit and a fresh derivation both load the cached key and vector.
  decryptor->setKey(!forEncryption, e->key, e->iv);
}

void clearKeyCache() {
  fillBytes(&keyCache, 0, sizeof(keyCache));
}

// The & 3 keeps any slot number in range.
const KeyCacheEntry& keyCacheEntry(int slot) { return keyCache.entries[slot & 3]; }

int keyCacheNextSlot() { return keyCache.nextSlot; }
