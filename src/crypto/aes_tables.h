// The process-wide AES tables, built once by AesDecryptor::buildTables and
// then only read. Internal to src/crypto.
//
// Column words are little-endian: row 0 of a column is the lowest byte, so a
// round key stored as words has the byte order of FIPS-197 in memory.
#pragma once

#include "text/base.h"

struct AesTables {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  // Powers of 2 in GF(2^8); the key expansion uses the first ten.
  uint8_t roundConstants[30];
  // decrypt[r][x]: inverse S-box of x, times the column of the inverse mixing
  // matrix for row r. One lookup per byte gives a whole decryption round.
  uint32_t decrypt[4][256];
  // encrypt[r][x]: S-box of x, times the column of the mixing matrix for row r.
  uint32_t encrypt[4][256];
  // keyMix[r][x]: x times the column of the inverse mixing matrix for row r;
  // converts the round keys for the equivalent inverse cipher.
  uint32_t keyMix[4][256];
};

extern AesTables aesTables;
