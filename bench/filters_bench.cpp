// Decoding throughput of the standard filters: each iteration copies one
// block into the machine memory (as the decoder does before a filter runs)
// and runs the native routine. The x86 call filter works on a block of a real
// executable; delta, RGB and audio on smooth synthetic samples. The x86
// program interpreted by the machine is measured too, for scale. No peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "pack/filter_code.h"
#include "pack/filter_encode.h"
#include "unpack/filter_machine.h"

namespace {

constexpr size_t kInPlaceBlock = 0x3BFFF;
constexpr size_t kCopyingBlock = 0x1DFFF;

std::vector<uint8_t> executableBlock() {
  std::vector<uint8_t> data(kInPlaceBlock);
  for (const char* path : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/bin/python3", "/usr/bin/bash"}) {
    FILE* f = fopen(path, "rb");
    if (!f) continue;
    // Skip the headers: take code from 1 MiB in when the file is that large.
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, size > (3 << 20) ? (1 << 20) : 0, SEEK_SET);
    size_t got = fread(data.data(), 1, data.size(), f);
    fclose(f);
    if (got == data.size()) return data;
  }
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<uint8_t>(rng() % 16 ? rng() : 0xE8);
  return data;
}

std::vector<uint8_t> smoothSamples(size_t n, size_t channels) {
  std::vector<uint8_t> b(n);
  std::mt19937 rng(5);
  std::vector<int> level(channels, 128), slope(channels, 0);
  for (size_t i = 0; i < n; i++) {
    size_t c = i % channels;
    slope[c] = std::max(-6, std::min(6, slope[c] + static_cast<int>(rng() % 5) - 2));
    level[c] += slope[c];
    b[i] = static_cast<uint8_t>(level[c]);
  }
  return b;
}

void runFilter(benchmark::State& state, int kind, const std::vector<uint8_t>& coded, uint32_t r0,
               uint32_t r1) {
  FilterMachine m;
  m.ensureMemory();
  for (auto _ : state) {
    m.copyIntoMemory(0, coded.data(), static_cast<uint32_t>(coded.size()));
    m.registers[0] = r0;
    m.registers[1] = r1;
    m.registers[4] = static_cast<uint32_t>(coded.size());
    m.registers[6] = 0x10000;
    m.runStandardFilter(kind);
    benchmark::DoNotOptimize(m.memory[coded.size()]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * coded.size()));
}

void x86Filter(benchmark::State& state) {
  std::vector<uint8_t> block = executableBlock();
  encodeX86(&block, 0x10000, false);
  runFilter(state, StandardFilterX86Call, block, 0, 0);
}

void deltaFilter(benchmark::State& state) {
  std::vector<uint8_t> coded;
  encodeDelta(smoothSamples(kCopyingBlock, 4), 4, &coded);
  runFilter(state, StandardFilterDelta, coded, 4, 0);
}

void rgbFilter(benchmark::State& state) {
  std::vector<uint8_t> coded;
  encodeRgb(smoothSamples(kCopyingBlock, 3), 640 * 3, 1, &coded);
  runFilter(state, StandardFilterRgb, coded, 640 * 3, 1);
}

void audioFilter(benchmark::State& state) {
  std::vector<uint8_t> coded;
  encodeAudio(smoothSamples(kCopyingBlock, 2), 2, &coded);
  runFilter(state, StandardFilterAudio, coded, 2, 0);
}

// The same x86 block through the interpreter running the filter's program.
void x86Interpreted(benchmark::State& state) {
  std::vector<uint8_t> block = executableBlock();
  encodeX86(&block, 0, false);
  std::vector<uint8_t> code;
  standardFilterCode(StandardFilterX86Call, &code);
  FilterMachine m;
  m.ensureMemory();
  m.recognizeStandardFilters = false;
  FilterProgram program;
  m.parseProgram(code.data(), static_cast<uint32_t>(code.size()), &program);
  for (auto _ : state) {
    m.copyIntoMemory(0, block.data(), static_cast<uint32_t>(block.size()));
    memset(m.registers, 0, sizeof m.registers);
    m.registers[3] = kGlobalAreaAddress;
    m.registers[4] = static_cast<uint32_t>(block.size());
    m.registers[7] = kMachineMemorySize;
    benchmark::DoNotOptimize(m.interpret(program.instructions.data, program.instructionCount));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

BENCHMARK(x86Filter)->Name("x86-filter/jox");
BENCHMARK(deltaFilter)->Name("delta-filter/jox");
BENCHMARK(rgbFilter)->Name("rgb-filter/jox");
BENCHMARK(audioFilter)->Name("audio-filter/jox");
BENCHMARK(x86Interpreted)->Name("x86-filter-interpreted/jox");

}  // namespace
