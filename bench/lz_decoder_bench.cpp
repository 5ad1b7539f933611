// The LZ decoder against zlib's inflate on a mixed corpus of files every
// Debian system has (text, C headers, programs from /usr/bin, already
// compressed files; about 9 MB, files in name order, each group cut at its
// size):
//
//   lz-decode/jox   our decoder over the tool's LZ encoding (level 3) of the
//                   files as one solid stream, output checksummed (CRC-32)
//                   as the module does, not stored
//   lz-decode/peer  zlib inflate over the zlib level 9 encoding of the
//                   files' concatenation (with its Adler-32), into a 256 KiB
//                   output buffer
//
// Both report bytes per second of decoded output. Before timing, each
// side's output is compared with the input once.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/packed_stream.h"
#include "crypto/crc32.h"
#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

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
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Corpus {
  std::vector<Bytes> files;
  Bytes joined;
  std::vector<Bytes> joxPacked;  // one solid stream, file by file
  Bytes zlibPacked;
};

void addGroup(Corpus& c, const std::vector<std::string>& paths, size_t budget) {
  size_t used = 0;
  for (const std::string& path : paths) {
    if (used >= budget) break;
    Bytes data = readFile(path, budget - used);
    if (data.empty()) continue;
    used += data.size();
    c.joined.insert(c.joined.end(), data.begin(), data.end());
    c.files.push_back(std::move(data));
  }
}

void packBoth(Corpus& c) {
  LzEncoder encoder(3);
  for (size_t i = 0; i < c.files.size(); i++) {
    Bytes out;
    encoder.encodeFile(c.files[i].data(), c.files[i].size(), i > 0, out);
    c.joxPacked.push_back(std::move(out));
  }
  uLongf size = compressBound(static_cast<uLong>(c.joined.size()));
  c.zlibPacked.resize(size);
  compress2(c.zlibPacked.data(), &size, c.joined.data(), static_cast<uLong>(c.joined.size()), 9);
  c.zlibPacked.resize(size);
}

const Corpus& corpus() {
  static const Corpus* built = [] {
    Corpus* c = new Corpus;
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
    for (const char* n : {"bash", "ls", "cp", "mv", "tar", "grep", "sed", "find", "sort", "date", "stat", "dd"}) {
      programs.push_back(std::string("/usr/bin/") + n);
    }
    addGroup(*c, text, 2500000);
    addGroup(*c, source, 2500000);
    addGroup(*c, programs, 3000000);
    addGroup(*c, compressed, 1000000);
    packBoth(*c);
    return c;
  }();
  return *built;
}

// Decodes every file of the solid stream and checks each file's CRC-32;
// with `check`, also into memory and compared with the input.
bool decodeJox(const Corpus& c, PackedStream& stream, LzDecoder& decoder, bool check) {
  for (size_t i = 0; i < c.files.size(); i++) {
    stream.resetStream();
    stream.setMemoryInput(c.joxPacked[i].data(), c.joxPacked[i].size());
    Bytes out(check ? c.files[i].size() : 0);
    if (check) stream.setMemoryOutput(out.data(), out.size());
    stream.skipWriting = !check;
    decoder.destinationSize = static_cast<int64_t>(c.files[i].size());
    decoder.decode(29, i > 0);
    if (~stream.unpackedCrc != ~Crc32::update(0xFFFFFFFFu, c.files[i].data(), c.files[i].size())) return false;
    if (check && out != c.files[i]) return false;
  }
  return true;
}

// Inflates into a 256 KiB buffer; with `check`, compares with the input.
bool decodeZlib(const Corpus& c, bool check) {
  z_stream z = {};
  inflateInit(&z);
  Bytes out(1 << 18);
  z.next_in = const_cast<Bytef*>(c.zlibPacked.data());
  z.avail_in = static_cast<uInt>(c.zlibPacked.size());
  size_t done = 0;
  int status;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    size_t n = out.size() - z.avail_out;
    if (check && !std::equal(out.begin(), out.begin() + static_cast<long>(n), c.joined.begin() + static_cast<long>(done))) {
      status = Z_DATA_ERROR;
    }
    done += n;
  } while (status == Z_OK);
  inflateEnd(&z);
  return status == Z_STREAM_END && done == c.joined.size();
}

void decodeJoxCase(benchmark::State& state) {
  const Corpus& c = corpus();
  Crc32::buildTable();
  PackedStream stream;
  LzDecoder decoder(&stream);
  decoder.prepareWindow(nullptr);
  if (c.joined.empty() || !decodeJox(c, stream, decoder, true)) {
    state.SkipWithError("no corpus, or the decoded files differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decodeJox(c, stream, decoder, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.joined.size()));
  size_t packed = 0;
  for (const Bytes& p : c.joxPacked) packed += p.size();
  state.counters["packed"] = static_cast<double>(packed);
}

void decodeZlibCase(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.joined.empty() || !decodeZlib(c, true)) {
    state.SkipWithError("no corpus, or the inflated data differs");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decodeZlib(c, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.joined.size()));
  state.counters["packed"] = static_cast<double>(c.zlibPacked.size());
}

BENCHMARK(decodeJoxCase)->Name("lz-decode/jox")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(decodeZlibCase)->Name("lz-decode/peer")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
