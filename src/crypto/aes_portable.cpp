// AES-128 CBC with lookup tables, for CPUs without the AES instructions. Each
// round is one table lookup per state byte; row r of the state is read from
// the column r places away (the row shift).
#include "crypto/aes.h"
#include "crypto/aes_tables.h"
#include "crypto/crypto_dispatch.h"

namespace {

// The column loops are unrolled so the state stays in registers.
#define JOX_UNROLL _Pragma("GCC unroll 4")

JOX_FORCEINLINE uint32_t byteOf(uint32_t w, int row) { return (w >> (8 * row)) & 0xFF; }

// Decrypts one block in the equivalent inverse cipher: round key 10 first,
// nine table rounds with keys 9 to 1, the last round with key 0.
void decryptBlock(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const AesTables& t = aesTables;
  uint32_t s[4], n[4];
  JOX_UNROLL for (int c = 0; c < 4; c++) s[c] = loadLE32(in + 4 * c) ^ rk[40 + c];
  for (int round = 9; round >= 1; round--) {
    JOX_UNROLL for (int c = 0; c < 4; c++) {
      n[c] = t.decrypt[0][byteOf(s[c], 0)] ^ t.decrypt[1][byteOf(s[(c + 3) & 3], 1)] ^
             t.decrypt[2][byteOf(s[(c + 2) & 3], 2)] ^ t.decrypt[3][byteOf(s[(c + 1) & 3], 3)] ^ rk[4 * round + c];
    }
    JOX_UNROLL for (int c = 0; c < 4; c++) s[c] = n[c];
  }
  JOX_UNROLL for (int c = 0; c < 4; c++) {
    uint32_t w = t.inverseSbox[byteOf(s[c], 0)] | (static_cast<uint32_t>(t.inverseSbox[byteOf(s[(c + 3) & 3], 1)]) << 8) |
                 (static_cast<uint32_t>(t.inverseSbox[byteOf(s[(c + 2) & 3], 2)]) << 16) |
                 (static_cast<uint32_t>(t.inverseSbox[byteOf(s[(c + 1) & 3], 3)]) << 24);
    storeLE32(out + 4 * c, w ^ rk[c]);
  }
}

void encryptBlock(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const AesTables& t = aesTables;
  uint32_t s[4], n[4];
  JOX_UNROLL for (int c = 0; c < 4; c++) s[c] = loadLE32(in + 4 * c) ^ rk[c];
  for (int round = 1; round <= 9; round++) {
    JOX_UNROLL for (int c = 0; c < 4; c++) {
      n[c] = t.encrypt[0][byteOf(s[c], 0)] ^ t.encrypt[1][byteOf(s[(c + 1) & 3], 1)] ^
             t.encrypt[2][byteOf(s[(c + 2) & 3], 2)] ^ t.encrypt[3][byteOf(s[(c + 3) & 3], 3)] ^ rk[4 * round + c];
    }
    JOX_UNROLL for (int c = 0; c < 4; c++) s[c] = n[c];
  }
  JOX_UNROLL for (int c = 0; c < 4; c++) {
    uint32_t w = t.sbox[byteOf(s[c], 0)] | (static_cast<uint32_t>(t.sbox[byteOf(s[(c + 1) & 3], 1)]) << 8) |
                 (static_cast<uint32_t>(t.sbox[byteOf(s[(c + 2) & 3], 2)]) << 16) |
                 (static_cast<uint32_t>(t.sbox[byteOf(s[(c + 3) & 3], 3)]) << 24);
    storeLE32(out + 4 * c, w ^ rk[40 + c]);
  }
}

}  // namespace

void aesDecryptCbcPortable(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output) {
  for (; blocks > 0; blocks--, input += 16, output += 16) {
    // The ciphertext is kept before the output overwrites it (in place).
    uint8_t cipher[16], plain[16];
    for (int i = 0; i < 16; i++) cipher[i] = input[i];
    decryptBlock(aes->roundKeys, cipher, plain);
    for (int i = 0; i < 16; i++) {
      output[i] = plain[i] ^ aes->chain[i];
      aes->chain[i] = cipher[i];
    }
  }
}

void aesEncryptCbcPortable(AesDecryptor* aes, const uint8_t* input, size_t blocks, uint8_t* output) {
  for (; blocks > 0; blocks--, input += 16, output += 16) {
    uint8_t block[16];
    for (int i = 0; i < 16; i++) block[i] = input[i] ^ aes->chain[i];
    encryptBlock(aes->roundKeys, block, aes->chain);
    for (int i = 0; i < 16; i++) output[i] = aes->chain[i];
  }
}
