// PPM decoding speed against the bzip2 library's decoder on the same text, at
// model orders 4, 8 and 16, and the PPM-packed size of that text against
// `xz -9` and `bzip2 -9` (printed once before the measurements).
//
// The text: the license texts and C headers of a Debian system, concatenated
// in name order (up to 8 MB).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "pack/ppm_memory_input.h"
#include "unpack/ppm_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Cap on the corpus size. appendFile checks it only before each read, so the text can overshoot by
// up to one 64 KiB chunk; corpus() trims that overshoot.
constexpr size_t kCorpusLimit = 8u << 20;
constexpr int kMemoryMb = 16;
constexpr int32_t kRefillMargin = 30;  // PpmMemoryInput::refillIfLow refills below it

void appendFile(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  uint8_t chunk[65536];
  size_t n;
  // Once the cap is reached, later files are opened and closed but nothing more is read from them.
  while (out->size() < kCorpusLimit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    out->insert(out->end(), chunk, chunk + n);
  }
  std::fclose(f);
}

void appendFolder(const std::string& folder, const char* suffix, Bytes* out) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Skips ".", ".." and hidden entries.
      if (name[0] == '.') continue;
      // Keeps only names ending in the suffix, for example "stdio.h" for ".h". The length test
      // comes first so that compare never starts before the beginning of the name.
      if (suffix && (name.size() < std::strlen(suffix) || name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) != 0)) continue;
      names.push_back(name);
    }
    closedir(d);
  }
  // Byte-order sorting makes the concatenation independent of readdir order, so every run builds
  // and packs the same text.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) appendFile(folder + "/" + name, out);
}

const Bytes& corpus() {
  // Built on the first call and shared by every benchmark and size report.
  static Bytes text = [] {
    Bytes t;
    appendFolder("/usr/share/common-licenses", nullptr, &t);
    appendFolder("/usr/include", ".h", &t);
    appendFolder("/usr/include/linux", ".h", &t);
    if (t.size() > kCorpusLimit) t.resize(kCorpusLimit);
    return t;
  }();
  return text;
}

Bytes ppmPack(const Bytes& data, int order) {
  PpmEncoder encoder;
  Bytes out;
  encoder.beginBlock(&out, order, kMemoryMb, true, -1);
  for (uint8_t b : data) encoder.encodeByte(b);
  encoder.endFile();
  return out;
}

const Bytes& ppmPacked(int order) {
  // One cached packing per order, indexed by the order itself, so the order must be 0 to 64. An
  // empty vector marks an order that has not been packed yet.
  static Bytes packed[65];
  if (packed[order].empty()) packed[order] = ppmPack(corpus(), order);
  return packed[order];
}

const Bytes& bzipPacked() {
  static Bytes packed = [] {
    // Room for the input plus 1% plus 600 bytes, the most bzip2 can produce from this input.
    Bytes out(corpus().size() + corpus().size() / 100 + 600);
    unsigned int size = static_cast<unsigned int>(out.size());
    // Block size 9 as in bzip2 -9, no verbosity, default work factor. On return, size holds the
    // packed length.
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                             reinterpret_cast<char*>(const_cast<uint8_t*>(corpus().data())),
                             static_cast<unsigned int>(corpus().size()), 9, 0, 0);
    out.resize(size);
    return out;
  }();
  return packed;
}

long xzSize() {
  // xz runs as an external command, so the corpus goes through a temporary file, and wc -c counts
  // the packed bytes.
  std::string path = "/tmp/jox_ppm_bench_corpus.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::fwrite(corpus().data(), 1, corpus().size(), f);
  std::fclose(f);
  long size = -1;
  if (FILE* p = popen(("xz -9 -c " + path + " | wc -c").c_str(), "r")) {
    // If no number comes back, size stays -1 and the report prints -1.
    if (std::fscanf(p, "%ld", &size) != 1) size = -1;
    pclose(p);
  }
  std::remove(path.c_str());
  return size;
}

// Decodes a packed corpus the way the LZ decoder does: runs of literal bytes
// between input refills; returns the bytes decoded (commands other than the
// escaped escape byte end it).
size_t ppmDecode(PpmModel& model, const Bytes& packed, uint8_t* out, size_t limit) {
  PpmMemoryInput in(packed);
  // Default escape byte, which readParametersFrom may replace.
  int32_t escape = 2;
  if (!model.readParametersFrom(in.input(), &escape)) return 0;
  size_t n = 0;
  while (n < limit) {
    if (!in.refillIfLow()) break;
    int stop;
    int32_t room = static_cast<int32_t>(limit - n);
    // Each run stops kRefillMargin bytes short of the buffered input end, so the next pass can
    // refill before the model reads further.
    n += static_cast<size_t>(model.decodeBytes(out + n, room, escape, in.inputEnd - kRefillMargin, &stop));
    // kPpmRunOpen means only room or input ended the run, so the loop refills and goes on.
    if (stop == kPpmRunOpen) continue;
    // Otherwise the run stopped at the escape byte, and command 1 puts that byte into the output.
    if (stop < 0 || model.decodeByte() != 1) break;
    out[n++] = static_cast<uint8_t>(escape);
  }
  return n;
}

void printSizes() {
  // Every benchmark calls printSizes, and the flag keeps the report to one printing.
  static bool printed = false;
  if (printed) return;
  printed = true;
  std::printf("ppm text corpus: %zu bytes\n", corpus().size());
  for (int order : {4, 8, 16}) std::printf("  ppm order %2d, %d MiB: %zu bytes\n", order, kMemoryMb, ppmPacked(order).size());
  std::printf("  bzip2 -9: %zu bytes\n", bzipPacked().size());
  std::printf("  xz -9: %ld bytes\n", xzSize());
  std::fflush(stdout);
}

void ppmDecodeJox(benchmark::State& state, int order) {
  printSizes();
  const Bytes& packed = ppmPacked(order);
  // The output buffer and the model live outside the timed loop, and each iteration decodes into
  // the same model again.
  Bytes out(corpus().size());
  PpmModel model;
  for (auto _ : state) {
    size_t n = ppmDecode(model, packed, out.data(), out.size());
    // The full comparison runs inside the timed loop for both decoders alike.
    if (n != corpus().size() || out != corpus()) state.SkipWithError("decoded bytes differ");
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts decoded bytes, so the jox and peer rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

void ppmDecodePeer(benchmark::State& state) {
  printSizes();
  const Bytes& packed = bzipPacked();
  Bytes out(corpus().size());
  for (auto _ : state) {
    // Reset each iteration because the call overwrites it with the decoded length.
    unsigned int size = static_cast<unsigned int>(out.size());
    // small=0 selects the faster decoder, and verbosity is 0.
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                        reinterpret_cast<char*>(const_cast<uint8_t*>(packed.data())),
                                        static_cast<unsigned int>(packed.size()), 0, 0);
    if (rc != BZ_OK || size != corpus().size()) state.SkipWithError("bzip2 decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

// "ppm-decode-o<order>/jox" and ".../peer" for the pairing in bench_main.
const int kRegistered = [] {
  // Registered during static initialization in pairs. The peer entry is the same for every order,
  // since bzip2 has no model order.
  for (int order : {4, 8, 16}) {
    std::string name = "ppm-decode-o" + std::to_string(order);
    benchmark::RegisterBenchmark((name + "/jox").c_str(), ppmDecodeJox, order)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), ppmDecodePeer)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
