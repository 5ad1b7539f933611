// AES-128 in CBC mode. The module only decrypts; the encryption direction is
// used by the archive writer of the command-line tool.
#pragma once

#include "text/base.h"

class AesDecryptor {
 public:
  // Builds the process-wide tables once (the S-box entry 0 is 0x63 when built).
  static void buildTables();

  // `decrypt` true: the key schedule is converted for the inverse cipher.
  void setKey(bool decrypt, const uint8_t key[16], const uint8_t iv[16]);
  // count / 16 whole blocks; returns the bytes processed (0 for null input
  // or count <= 0). `output` may equal `input`.
  int32_t decryptCbc(const uint8_t* input, int32_t count, uint8_t* output);
  void decryptInPlace(uint8_t* data, int32_t count) { decryptCbc(data, count, data); }
  // The encryption direction (key set with decrypt false).
  int32_t encryptCbc(const uint8_t* input, int32_t count, uint8_t* output);

  int32_t mode;          // 1 decryption, 0 encryption
  uint8_t chain[16];     // the CBC chaining value
  alignas(16) uint32_t roundKeys[44];  // rounds 0 to 10, four columns each
};
