// The tool's LZ encoder against zlib on a mixed corpus built from files every
// Debian system has:
//   text        /usr/share/common-licenses/* and /usr/share/doc/*/copyright, 2.5 MB
//   source      /usr/include/*.h, 2.5 MB
//   executables bash, ls, cp, mv, ln, grep, sed, find, sort, date, stat, dd
//               from /usr/bin, 3 MB
//   compressed  /usr/share/doc/*/changelog.Debian.gz, 1 MB
// (files in name order, each group cut at its size). The encoder packs the
// files as one solid stream; zlib packs their concatenation as one stream.
//
//   lz-encode-m1/jox  vs  lz-encode-m1/peer   level 1 against zlib level 6, speed
//   lz-encode-m3/jox  vs  lz-encode-m3/peer   level 3 against zlib level 9
//   lz-encode-m5/jox  vs  lz-encode-m5/peer   level 5 against zlib level 9
// Every case reports the packed size in the counter "packed" and the size as
// a share of the input in "percent"; a summary of the sizes is printed after
// the runs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Corpus {
  std::vector<Bytes> files;
  size_t total = 0;
};

Bytes readFile(const std::string& path, size_t limit) {
  Bytes data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  data.resize(size > 0 ? std::min(static_cast<size_t>(size), limit) : 0);
  data.resize(std::fread(data.data(), 1, data.size(), f));
  std::fclose(f);
  return data;
}

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Adds the paths' contents in order until the group holds `budget` bytes.
void addGroup(Corpus& corpus, const std::vector<std::string>& paths, size_t budget) {
  size_t used = 0;
  for (const std::string& path : paths) {
    if (used >= budget) break;
    Bytes data = readFile(path, budget - used);
    if (data.empty()) continue;
    used += data.size();
    corpus.total += data.size();
    corpus.files.push_back(std::move(data));
  }
}

// Built once and kept to the end of the process (the summary reads it).
const Corpus& mixedCorpus() {
  static const Corpus* corpus = [] {
    Corpus* built = new Corpus;
    Corpus& c = *built;
    std::vector<std::string> text, source, programs, compressed;
    for (const std::string& n : listDirectory("/usr/share/common-licenses")) {
      text.push_back("/usr/share/common-licenses/" + n);
    }
    for (const std::string& n : listDirectory("/usr/share/doc")) {
      text.push_back("/usr/share/doc/" + n + "/copyright");
      compressed.push_back("/usr/share/doc/" + n + "/changelog.Debian.gz");
    }
    for (const std::string& n : listDirectory("/usr/include")) {
      if (n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0) source.push_back("/usr/include/" + n);
    }
    for (const char* n : {"bash", "ls", "cp", "mv", "ln", "grep", "sed", "find", "sort", "date", "stat", "dd"}) {
      programs.push_back(std::string("/usr/bin/") + n);
    }
    addGroup(c, text, 2500000);
    addGroup(c, source, 2500000);
    addGroup(c, programs, 3000000);
    addGroup(c, compressed, 1000000);
    return built;
  }();
  return *corpus;
}

size_t encodeJox(const Corpus& corpus, int level) {
  LzEncoder encoder(level);
  size_t packed = 0;
  Bytes out;
  for (size_t i = 0; i < corpus.files.size(); ++i) {
    out.clear();
    encoder.encodeFile(corpus.files[i].data(), corpus.files[i].size(), i > 0, out);
    packed += out.size();
  }
  return packed;
}

size_t encodeZlib(const Corpus& corpus, int level) {
  z_stream z = {};
  deflateInit(&z, level);
  Bytes out(1 << 16);
  size_t packed = 0;
  for (size_t i = 0; i < corpus.files.size(); ++i) {
    z.next_in = const_cast<Bytef*>(corpus.files[i].data());
    z.avail_in = static_cast<uInt>(corpus.files[i].size());
    int flush = i + 1 == corpus.files.size() ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      packed += out.size() - z.avail_out;
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  return packed;
}

std::map<std::string, size_t>& packedSizes() {
  static auto* sizes = new std::map<std::string, size_t>;
  return *sizes;
}

void runCase(benchmark::State& state, const std::string& name, bool jox, int level) {
  const Corpus& corpus = mixedCorpus();
  if (corpus.total == 0) {
    state.SkipWithError("no corpus files found");
    return;
  }
  size_t packed = 0;
  for (auto _ : state) {
    packed = jox ? encodeJox(corpus, level) : encodeZlib(corpus, level);
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.total));
  state.counters["packed"] = static_cast<double>(packed);
  state.counters["percent"] = 100.0 * static_cast<double>(packed) / static_cast<double>(corpus.total);
  packedSizes()[name] = packed;
}

void registerCases() {
  struct Case {
    const char* name;
    int joxLevel;
    int zlibLevel;
  };
  static const Case kCases[] = {{"lz-encode-m1", 1, 6}, {"lz-encode-m3", 3, 9}, {"lz-encode-m5", 5, 9}};
  for (const Case& c : kCases) {
    std::string jox = std::string(c.name) + "/jox", peer = std::string(c.name) + "/peer";
    int joxLevel = c.joxLevel, zlibLevel = c.zlibLevel;
    benchmark::RegisterBenchmark(jox.c_str(), [=](benchmark::State& s) { runCase(s, jox, true, joxLevel); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(peer.c_str(), [=](benchmark::State& s) { runCase(s, peer, false, zlibLevel); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
}

// Prints the packed sizes of each pair when the process ends.
struct SizeSummary {
  ~SizeSummary() {
    std::map<std::string, size_t>& sizes = packedSizes();
    if (sizes.empty()) return;
    std::printf("\nmixed corpus: %zu files, %zu bytes\n", mixedCorpus().files.size(), mixedCorpus().total);
    for (const char* name : {"lz-encode-m1", "lz-encode-m3", "lz-encode-m5"}) {
      auto jox = sizes.find(std::string(name) + "/jox");
      auto peer = sizes.find(std::string(name) + "/peer");
      if (jox == sizes.end() || peer == sizes.end()) continue;
      double change = 100.0 * (static_cast<double>(jox->second) / static_cast<double>(peer->second) - 1.0);
      std::printf("%s: jox %zu bytes, zlib %zu bytes, jox %+.1f%%\n", name, jox->second, peer->second, change);
    }
  }
};

const int kRegistered = (registerCases(), 0);
SizeSummary summary;

}  // namespace
