/*
 * Builds the process-wide AES tables from GF(2^8) arithmetic instead of storing them. Log and
 * antilog tables on the generator 3 give multiplication and inversion. The S-box is the affine map
 * of the field inverse, and the inverse S-box runs that path backwards. The round tables combine
 * substituted bytes with columns of the mixing matrices. buildTables fills everything once and
 * detects an earlier build through sbox[0].
 */
#include "crypto/aes_tables.h"

#include "crypto/aes.h"

AesTables aesTables;

namespace {

struct FieldTables {
  uint8_t power[255];  // power[i] = 3^i
  uint8_t log[256];    // log[power[i]] = i; log[0] unused
};

// Multiplication by x (that is, 2) modulo the AES polynomial 0x11B.
uint8_t timesTwo(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

void buildFieldTables(FieldTables* f) {
  uint8_t p = 1;
  for (int i = 0; i < 255; i++) {
    f->power[i] = p;
    f->log[p] = static_cast<uint8_t>(i);
    // Because p ^ 2p equals 3p, p steps through the powers of 3. These cover all 255 nonzero
    // values exactly once, so `log` is well defined.
    p = static_cast<uint8_t>(p ^ timesTwo(p));  // times 3
  }
  f->log[0] = 0;
}

uint8_t multiply(const FieldTables& f, uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  // Logs add modulo 255 because 3^255 = 1.
  return f.power[(f.log[a] + f.log[b]) % 255];
}

// For a = 1, log is 0, so (255 - 0) % 255 = 0 and the result is power[0] = 1. Zero maps to zero,
// as the S-box needs.
uint8_t inverse(const FieldTables& f, uint8_t a) { return a == 0 ? 0 : f.power[(255 - f.log[a]) % 255]; }

uint8_t rotateByte(uint8_t b, int n) { return static_cast<uint8_t>((b << n) | (b >> (8 - n))); }

uint8_t affine(uint8_t b) {
  // For x = 0 the inverse is 0, so sbox[0] becomes 0x63, which buildTables uses as its built
  // marker.
  return static_cast<uint8_t>(b ^ rotateByte(b, 1) ^ rotateByte(b, 2) ^ rotateByte(b, 3) ^ rotateByte(b, 4) ^ 0x63);
}

uint8_t inverseAffine(uint8_t b) {
  return static_cast<uint8_t>(rotateByte(b, 1) ^ rotateByte(b, 3) ^ rotateByte(b, 6) ^ 0x05);
}

uint32_t column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
  return r0 | (static_cast<uint32_t>(r1) << 8) | (static_cast<uint32_t>(r2) << 16) | (static_cast<uint32_t>(r3) << 24);
}

// A shift by 32 is undefined, so a rotation by 0 returns w unchanged.
uint32_t rotateWord(uint32_t w, int bits) { return bits == 0 ? w : (w << bits) | (w >> (32 - bits)); }

// Row 0 entry of each table; rows 1 to 3 are the same column rotated down.
void fillRoundTables(const FieldTables& f, AesTables* t) {
  for (int x = 0; x < 256; x++) {
    uint8_t s = t->sbox[x], v = t->inverseSbox[x], k = static_cast<uint8_t>(x);
    uint32_t dec = column(multiply(f, v, 14), multiply(f, v, 9), multiply(f, v, 13), multiply(f, v, 11));
    // The column (2s, s, s, 3s) is s times the first column of the mixing matrix.
    uint32_t enc = column(multiply(f, s, 2), s, s, multiply(f, s, 3));
    uint32_t mix = column(multiply(f, k, 14), multiply(f, k, 9), multiply(f, k, 13), multiply(f, k, 11));
    for (int r = 0; r < 4; r++) {
      t->decrypt[r][x] = rotateWord(dec, 8 * r);
      t->encrypt[r][x] = rotateWord(enc, 8 * r);
      t->keyMix[r][x] = rotateWord(mix, 8 * r);
    }
  }
}

}  // namespace

void AesDecryptor::buildTables() {
  // The global starts zeroed, so sbox[0] is 0 until the first build.
  if (aesTables.sbox[0] == 0x63) return;
  FieldTables f;
  buildFieldTables(&f);
  AesTables* t = &aesTables;
  for (int x = 0; x < 256; x++) {
    t->sbox[x] = affine(inverse(f, static_cast<uint8_t>(x)));
    t->inverseSbox[x] = inverse(f, inverseAffine(static_cast<uint8_t>(x)));
  }
  uint8_t rc = 1;
  // rc doubles modulo the polynomial: after 0x80 comes 0x1B, then 0x36.
  for (int i = 0; i < 30; i++, rc = timesTwo(rc)) t->roundConstants[i] = rc;
  fillRoundTables(f, t);
}
