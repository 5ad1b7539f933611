// Checksums and ciphers against the general-purpose peers on 1 MiB buffers,
// and one whole key derivation against the same SHA-1 work done by the peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/aes.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"

// SHA1_Init and friends are deprecated in OpenSSL 3 but are the plain peer.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// 1 << 20 = 1,048,576 bytes, a whole number of 16-byte AES blocks, so both CBC decryptors take the
// full buffer in one call with no padding.
constexpr size_t kBufferSize = 1 << 20;

const std::vector<uint8_t>& buffer() {
  // Built on the first call from a generator with a fixed seed, so every benchmark and every run
  // sees the same bytes; later calls return the same vector.
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kBufferSize);
    std::mt19937 gen(1);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
  }();
  return data;
}

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// size sets how much of the shared buffer each call covers, the whole 1 MiB or 100 bytes; bytes
// processed are iterations times that size, so bench_main reports MB/s.
void crc32Jox(benchmark::State& state, size_t size) {
  const std::vector<uint8_t>& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32::update(0xFFFFFFFFu, data.data(), size));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void crc32Peer(benchmark::State& state, size_t size) {
  const std::vector<uint8_t>& data = buffer();
  // zlib's crc32 is started from 0 and does its own pre- and post-inversion, while the jox call is
  // handed 0xFFFFFFFF.
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(size)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void sha1Jox(benchmark::State& state) {
  std::vector<uint8_t> data = buffer();
  for (auto _ : state) {
    // A fresh hasher per iteration, so each pass is a full init, one 1 MiB update and a finish,
    // the same whole-digest work the peer's one-shot SHA1 does.
    Sha1 s;
    s.init();
    s.update(data.data(), data.size(), true);
    uint32_t digest[5];
    s.finish(digest, true);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void sha1Peer(benchmark::State& state) {
  const std::vector<uint8_t>& data = buffer();
  for (auto _ : state) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void aesDecryptJox(benchmark::State& state) {
  const std::vector<uint8_t>& data = buffer();
  std::vector<uint8_t> out(kBufferSize);
  AesDecryptor aes;
  aes.setKey(true, kKey, kIv);
  for (auto _ : state) {
    aes.decryptCbc(data.data(), static_cast<int32_t>(kBufferSize), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void aesDecryptPeer(benchmark::State& state) {
  const std::vector<uint8_t>& data = buffer();
  // The 16 spare bytes give the one extra block of room OpenSSL asks for on each update call.
  std::vector<uint8_t> out(kBufferSize + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
  // With padding on, EVP_DecryptUpdate would hold back the last block for the padding check; off,
  // each call turns all 1 MiB into output and no final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // The context is not reinitialized, so each iteration continues the CBC chain from the previous
  // one's last block; the work per byte is unchanged.
  for (auto _ : state) {
    int n = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(kBufferSize));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void deriveKeyJox(benchmark::State& state) {
  AesDecryptor aes;
  for (auto _ : state) {
    // Cleared before every call and once after the loop, so nothing left by one timed derivation
    // reaches the next or outlives the benchmark.
    clearKeyCache();
    deriveKey(&aes, "password", kSalt, true, false, false);
    benchmark::DoNotOptimize(aes.roundKeys);
  }
  clearKeyCache();
}

// The same hashing as one derivation of "password" with a salt: 24 bytes and
// a 3-byte counter per round, 262,144 rounds, 16 intermediate digests.
void deriveKeyPeer(benchmark::State& state) {
  uint8_t data[24];
  const char* password = "password";
  // Each of the 8 characters of "password" becomes a two-byte unit with a zero high byte; with the
  // 8 salt bytes that fills all 24 bytes.
  for (int i = 0; i < 8; i++) {
    data[2 * i] = static_cast<uint8_t>(password[i]);
    data[2 * i + 1] = 0;
  }
  std::memcpy(data + 16, kSalt, 8);
  for (auto _ : state) {
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    unsigned char digest[SHA_DIGEST_LENGTH], iv[16];
    // The counter goes in low byte first, so i = 0x12345 feeds {0x45, 0x23, 0x01}.
    for (uint32_t i = 0; i < 0x40000; i++) {
      SHA1_Update(&ctx, data, sizeof(data));
      uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
      SHA1_Update(&ctx, counter, 3);
      // True at i = 0, 0x4000, ..., 0x3C000, 16 times in all, and i / 0x4000 runs 0 to 15, filling
      // exactly the 16 entries of iv.
      if (i % 0x4000 == 0) {
        // Finishing a copy leaves ctx open for the remaining rounds; SHA1_Final on ctx itself
        // would end the hash.
        SHA_CTX copy = ctx;
        SHA1_Final(digest, &copy);
        iv[i / 0x4000] = digest[19];
      }
    }
    SHA1_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(iv);
  }
}

// Names "<case>/jox" and "<case>/peer" pair up in the summary of bench_main.
const bool registered = [] {
  benchmark::RegisterBenchmark("crc32/jox", crc32Jox, kBufferSize);
  benchmark::RegisterBenchmark("crc32/peer", crc32Peer, kBufferSize);
  // Header-sized calls: the table path without the folding set-up.
  benchmark::RegisterBenchmark("crc32-100B/jox", crc32Jox, size_t(100));
  benchmark::RegisterBenchmark("crc32-100B/peer", crc32Peer, size_t(100));
  benchmark::RegisterBenchmark("sha1/jox", sha1Jox);
  benchmark::RegisterBenchmark("sha1/peer", sha1Peer);
  benchmark::RegisterBenchmark("aes128-cbc-decrypt/jox", aesDecryptJox);
  benchmark::RegisterBenchmark("aes128-cbc-decrypt/peer", aesDecryptPeer);
  // Neither derive-key side sets bytes or items, so bench_main compares their times and its ratio
  // is peer time over jox time.
  benchmark::RegisterBenchmark("derive-key/jox", deriveKeyJox)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("derive-key/peer", deriveKeyPeer)->Unit(benchmark::kMillisecond);
  // The lambda runs during static initialization, so all ten benchmarks are registered before main
  // runs them.
  return true;
}();

}  // namespace
