/*
 * Sets up AES-128 round keys and routes each CBC call to either a portable variant or an
 * AES-instruction variant. Both function pointers start at choosers. The first call through either
 * one runs chooseVariants, which rewrites both pointers, so later calls go straight to the chosen
 * variant. resetAesDispatch restores the choosers, so the next call reads cpuFeatures() again.
 * setKey must run before decryptCbc or encryptCbc. The variants update `chain`, so consecutive
 * calls continue one CBC stream.
 */
#include "crypto/aes.h"

#include "crypto/aes_tables.h"
#include "crypto/cpu_features.h"
#include "crypto/crypto_dispatch.h"

namespace {

// AES-128 uses ten rounds, so the schedule holds 4 * (10 + 1) = 44 column words.
constexpr int kRounds = 10;

void chooseDecrypt(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
void chooseEncrypt(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output);
AesCbcFn decryptVariant = chooseDecrypt;
AesCbcFn encryptVariant = chooseEncrypt;

// Both pointers are set together, so whichever direction is called first, the other direction also
// skips its chooser.
void chooseVariants() {
  decryptVariant = aesDecryptCbcPortable;
  encryptVariant = aesEncryptCbcPortable;
#if JOX_CRYPTO_X86
  if (cpuFeatures().aes) {
    decryptVariant = aesDecryptCbcNi;
    encryptVariant = aesEncryptCbcNi;
  }
#endif
}

void chooseDecrypt(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output) {
  chooseVariants();
  decryptVariant(aes, input, blocks, output);
}

void chooseEncrypt(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output) {
  chooseVariants();
  encryptVariant(aes, input, blocks, output);
}

// Replaces each of the four bytes through the S-box independently.
uint32_t subWord(uint32_t w) {
  const uint8_t* s = aesTables.sbox;
  return s[w & 0xFF] | (static_cast<uint32_t>(s[(w >> 8) & 0xFF]) << 8) |
         (static_cast<uint32_t>(s[(w >> 16) & 0xFF]) << 16) | (static_cast<uint32_t>(s[w >> 24]) << 24);
}

// The inverse column mixing of one round-key column.
uint32_t inverseMixColumn(uint32_t w) {
  const uint32_t(*m)[256] = aesTables.keyMix;
  return m[0][w & 0xFF] ^ m[1][(w >> 8) & 0xFF] ^ m[2][(w >> 16) & 0xFF] ^ m[3][w >> 24];
}

// Byte counts of the CBC calls: whole blocks only, nothing for null buffers.
size_t wholeBlocks(const uint8_t* input, int32_t count, const uint8_t* output) {
  if (input == nullptr || output == nullptr || count <= 0) return 0;
  // A count of 33 gives 2 blocks; the trailing byte is left untouched and is not included in the
  // returned count.
  return static_cast<size_t>(count) / 16;
}

}  // namespace

void resetAesDispatch() {
  decryptVariant = chooseDecrypt;
  encryptVariant = chooseEncrypt;
}

void AesDecryptor::setKey(bool decrypt, const uint8_t key[16], const uint8_t iv[16]) {
  buildTables();
  // Recorded so that encryptCbc can refuse a schedule that was converted for decryption.
  mode = decrypt ? 1 : 0;
  for (int i = 0; i < 16; i++) chain[i] = iv[i];
  // FIPS-197 key expansion, Nk = 4: RotWord is a right rotation of the
  // little-endian column word.
  for (int i = 0; i < 4; i++) roundKeys[i] = loadLE32(key + 4 * i);
  // At i = 4, t is roundKeys[3] rotated, substituted and XORed with roundConstants[0]; at i = 5,
  // the word is roundKeys[1] ^ roundKeys[4].
  for (int i = 4; i < 4 * (kRounds + 1); i++) {
    uint32_t t = roundKeys[i - 1];
    if (i % 4 == 0) t = subWord((t >> 8) | (t << 24)) ^ aesTables.roundConstants[i / 4 - 1];
    roundKeys[i] = roundKeys[i - 4] ^ t;
  }
  // The equivalent inverse cipher mixes the keys of rounds 1 to 9 as well.
  if (decrypt) {
    // Words 0 to 3 and 40 to 43 stay unmixed because the first and last rounds have no column
    // mixing.
    for (int i = 4; i < 4 * kRounds; i++) roundKeys[i] = inverseMixColumn(roundKeys[i]);
  }
}

int32_t AesDecryptor::decryptCbc(const uint8_t* input, int32_t count, uint8_t* output) {
  size_t blocks = wholeBlocks(input, count, output);
  if (blocks == 0) return 0;
  // A count of 40 processes 2 blocks and returns 32.
  decryptVariant(this, input, blocks, output);
  return static_cast<int32_t>(blocks * 16);
}

int32_t AesDecryptor::encryptCbc(const uint8_t* input, int32_t count, uint8_t* output) {
  // A schedule converted for decryption cannot encrypt.
  size_t blocks = mode == 0 ? wholeBlocks(input, count, output) : 0;
  if (blocks == 0) return 0;
  encryptVariant(this, input, blocks, output);
  return static_cast<int32_t>(blocks * 16);
}
