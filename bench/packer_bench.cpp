// The packer's choices in figures, printed once before the measurements:
// - an x86 executable (/usr/bin/cmake, or the largest of a few others) packed
//   with the standard filters and with --filters=off, at -m3 and -m5;
// - the text corpus (license texts and C headers, up to 8 MB) packed with
//   PPM blocks (order 8 in 16 MiB, and -m5 on auto) against `xz -9` and
//   `bzip2 -9`.
// Measured pairs (bytes per second, jox against a peer):
// - packer-ppm-decode: the packer's PPM stream of the text corpus decoded
//   whole through the module's LZ decoder (PPM model, window, output
//   stream), against the bzip2 library decoding its own -9 stream;
// - packer-random-m1/m3/m5: 32 MB of random bytes through the packer at
//   that method, against zlib's compress2 at level 6 on the same bytes.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/packed_stream.h"
#include "pack/packer.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kCorpusLimit = 8u << 20;
// 32 << 20 bytes is a multiple of 8, so the 8-byte writes of randomBytes end exactly at the end of
// the buffer.
constexpr size_t kRandomBytes = 32u << 20;

void appendFile(const std::string& path, Bytes* out, size_t limit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  uint8_t chunk[65536];
  size_t n;
  while (out->size() < limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  std::fclose(f);
}

void appendFolder(const std::string& folder, const char* suffix, Bytes* out) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      size_t n = std::strlen(suffix);
      // Dot entries, "." and ".." among them, are skipped; an empty suffix matches every other
      // name.
      if (name[0] == '.' || name.size() < n || name.compare(name.size() - n, n, suffix) != 0) continue;
      names.push_back(name);
    }
    closedir(d);
  }
  // Sorted so the corpus has the same order on every run, whatever order readdir returns.
  std::sort(names.begin(), names.end());
  // Every file shares the corpus-wide cap, so once the corpus reaches it, later files add nothing.
  for (const std::string& name : names) appendFile(folder + "/" + name, out, kCorpusLimit);
}

const Bytes& textCorpus() {
  static Bytes text = [] {
    Bytes t;
    appendFolder("/usr/share/common-licenses", "", &t);
    appendFolder("/usr/include", ".h", &t);
    appendFolder("/usr/include/linux", ".h", &t);
    // Cuts the overshoot appendFile can leave, so the corpus is at most kCorpusLimit bytes.
    if (t.size() > kCorpusLimit) t.resize(kCorpusLimit);
    return t;
  }();
  return text;
}

const Bytes& executable(std::string* name) {
  static std::string path;
  // Keeps the largest of the listed files, each read up to 64 MiB, and records its path; on a tie
  // the earlier one stays, and if none can be read the data is empty.
  static Bytes data = [] {
    Bytes best;
    for (const char* p : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/bin/python3", "/usr/bin/bash"}) {
      Bytes b;
      appendFile(p, &b, 64u << 20);
      if (b.size() > best.size()) best.swap(b), path = p;
    }
    return best;
  }();
  if (name) *name = path;
  return data;
}

const Bytes& randomBytes() {
  static Bytes data = [] {
    Bytes b(kRandomBytes);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < b.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&b[i], &v, 8);
    }
    return b;
  }();
  return data;
}

// ---- the packer over memory ------------------------------------------------------

struct Source {
  const Bytes* data;
  size_t position;
};

int32_t readSource(void* context, uint8_t* buffer, int32_t count) {
  Source* s = static_cast<Source*>(context);
  // Copies at most what is left: with 100 bytes left and count 65536 it returns 100, and 0 once
  // the input is used up.
  size_t n = std::min<size_t>(static_cast<size_t>(count), s->data->size() - s->position);
  std::memcpy(buffer, s->data->data() + s->position, n);
  s->position += n;
  return static_cast<int32_t>(n);
}

bool rewindSource(void* context) {
  static_cast<Source*>(context)->position = 0;
  return true;
}

void appendPacked(void* context, const uint8_t* data, uint32_t size) {
  Bytes* out = static_cast<Bytes*>(context);
  out->insert(out->end(), data, data + size);
}

bool restartPacked(void* context) {
  // Drops everything written so far, so after a restart the output holds only the bytes of the
  // final attempt.
  static_cast<Bytes*>(context)->clear();
  return true;
}

// One file through a fresh packer; the packed bytes and their method.
Bytes pack(const Bytes& data, int method, PackSettings settings, uint8_t* methodByte = nullptr) {
  // A fresh packer for each call, released before returning, so no state passes between calls.
  Packer packer;
  initPacker(&packer);
  Source source = {&data, 0};
  DataSource in = {readSource, rewindSource, &source};
  Bytes out;
  out.reserve(data.size() / 2);
  PackOutput output = {appendPacked, restartPacked, nullptr, &out};
  const uint8_t salt[8] = {};
  PackRequest request = {method, false, false, nullptr, salt, &in, static_cast<int64_t>(data.size()), settings};
  PackResult result;
  packData(&packer, &request, &output, &result);
  releasePacker(&packer);
  if (methodByte) *methodByte = result.method;
  return out;
}

PackSettings forcedPpm(int order, int memoryMb) {
  // The last field stays false; printExecutableSizes sets it to true for the figure it labels
  // --filters=off.
  return {PpmUse::Forced, static_cast<uint8_t>(order), static_cast<uint16_t>(memoryMb), false};
}

size_t bzipSize(const Bytes& data, Bytes* keep = nullptr) {
  // Room for the input plus 1 % plus 600 bytes, the worst case bzip2 allows for; block size 9,
  // work factor 0 for the default.
  Bytes out(data.size() + data.size() / 100 + 600);
  unsigned int size = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                           reinterpret_cast<char*>(const_cast<uint8_t*>(data.data())),
                           static_cast<unsigned int>(data.size()), 9, 0, 0);
  out.resize(size);
  if (keep) keep->swap(out);
  // The size is returned even when keep has taken the bytes.
  return size;
}

long xzSize(const Bytes& data) {
  std::string path = "/tmp/jox_packer_bench_input";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  long size = -1;
  // The data goes through a fixed file in /tmp; the xz -9 output is piped into wc -c, and the one
  // number read back is the packed size, else -1.
  if (FILE* p = popen(("xz -9 -c " + path + " | wc -c").c_str(), "r")) {
    if (std::fscanf(p, "%ld", &size) != 1) size = -1;
    pclose(p);
  }
  std::remove(path.c_str());
  return size;
}

void printExecutableSizes() {
  std::string name;
  const Bytes& exe = executable(&name);
  if (exe.empty()) return;
  std::printf("x86 executable %s: %zu bytes\n", name.c_str(), exe.size());
  for (int method : {3, 5}) {
    PackSettings on = {PpmUse::Off, 0, 0, false}, off = {PpmUse::Off, 0, 0, true};
    size_t with = pack(exe, method, on).size(), without = pack(exe, method, off).size();
    // Share saved by the filters: 900 bytes with and 1000 without prints 10.0 % smaller.
    std::printf("  -m%d --ppm=off: filters %zu bytes, --filters=off %zu bytes (%.1f %% smaller)\n", method, with,
                without, 100.0 * (1.0 - static_cast<double>(with) / static_cast<double>(without)));
  }
  std::printf("  -m5 (auto): %zu bytes; xz -9: %ld bytes\n", pack(exe, 5, PackSettings{}).size(), xzSize(exe));
}

void printTextSizes() {
  const Bytes& text = textCorpus();
  std::printf("text corpus: %zu bytes\n", text.size());
  std::printf("  --ppm=8:16: %zu bytes\n", pack(text, 3, forcedPpm(8, 16)).size());
  std::printf("  -m5 (auto, order 12): %zu bytes\n", pack(text, 5, PackSettings{}).size());
  std::printf("  -m5 --ppm=off: %zu bytes\n", pack(text, 5, PackSettings{PpmUse::Off, 0, 0, false}).size());
  std::printf("  xz -9: %ld bytes, bzip2 -9: %zu bytes\n", xzSize(text), bzipSize(text));
}

void printFigures() {
  // The first benchmark to run prints the figures before its own timing starts; later calls return
  // at once, so a filtered run still prints them once.
  static bool printed = false;
  if (printed) return;
  printed = true;
  printExecutableSizes();
  printTextSizes();
  std::fflush(stdout);
}

}  // namespace

namespace {

const Bytes& ppmStream() {
  // Packed once, on first use, with the settings of the --ppm=8:16 figure.
  static Bytes packed = pack(textCorpus(), 3, forcedPpm(8, 16));
  return packed;
}

void ppmDecodeJox(benchmark::State& state) {
  printFigures();
  const Bytes& text = textCorpus();
  const Bytes& packed = ppmStream();
  Bytes out(text.size());
  PackedStream stream;
  LzDecoder decoder(&stream);
  decoder.prepareWindow(nullptr);
  for (auto _ : state) {
    // Reset each iteration so every pass decodes from the start of packed into the start of out.
    stream.resetStream();
    stream.setMemoryInput(packed.data(), packed.size());
    stream.setMemoryOutput(out.data(), out.size());
    decoder.destinationSize = static_cast<int64_t>(text.size());
    decoder.decode(29, false);
    // out is exactly the text size; memoryRoom must come back 0 and every byte must match, or the
    // run is flagged.
    if (stream.memoryRoom != 0 || out != text) state.SkipWithError("decoded bytes differ");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ppmDecodePeer(benchmark::State& state) {
  printFigures();
  const Bytes& text = textCorpus();
  static Bytes packed;
  // The bzip2 -9 stream is made on the first call only and kept for later runs.
  if (packed.empty()) bzipSize(text, &packed);
  Bytes out(text.size());
  for (auto _ : state) {
    // Reset each pass because the call overwrites size with the decoded length.
    unsigned int size = static_cast<unsigned int>(out.size());
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                        reinterpret_cast<char*>(packed.data()), static_cast<unsigned int>(packed.size()),
                                        0, 0);
    if (rc != BZ_OK || size != text.size()) state.SkipWithError("bzip2 decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void randomPackJox(benchmark::State& state, int method) {
  printFigures();
  const Bytes& data = randomBytes();
  for (auto _ : state) {
    uint8_t methodByte = 0;
    Bytes packed = pack(data, method, PackSettings{}, &methodByte);
    // Random bytes must come back at their own size with method byte 0x30; anything else flags the
    // run.
    if (packed.size() != data.size() || methodByte != 0x30) state.SkipWithError("random data was not stored");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void randomPackPeer(benchmark::State& state) {
  printFigures();
  const Bytes& data = randomBytes();
  Bytes out(compressBound(static_cast<uLong>(data.size())));
  for (auto _ : state) {
    // The compressBound room keeps compress2 from running out of space; size is reset because
    // compress2 overwrites it with the packed length.
    uLongf size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
      state.SkipWithError("zlib failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// "<case>/jox" and "<case>/peer" for the pairing in bench_main.
const int kRegistered = [] {
  benchmark::RegisterBenchmark("packer-ppm-decode/jox", ppmDecodeJox)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("packer-ppm-decode/peer", ppmDecodePeer)->Unit(benchmark::kMillisecond);
  // Three pairs, m1, m3 and m5; every peer runs the same zlib level-6 work on the same bytes.
  for (int method : {1, 3, 5}) {
    std::string name = "packer-random-m" + std::to_string(method);
    benchmark::RegisterBenchmark((name + "/jox").c_str(), randomPackJox, method)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), randomPackPeer)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
