// Fuzz target for the filter machine: parses a program from the input and
// runs it twice on a block (the second run sees the kept global data and a
// program the first run may have disabled), or runs a standard filter with
// registers from the input. The step budget is lowered so that every input
// ends quickly; memory accesses must stay inside the machine memory.
#include <cstdint>
#include <cstring>

#include "unpack/filter_machine.h"

namespace {

uint32_t take32(const uint8_t*& data, size_t& size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; i++, data++, size--) v |= static_cast<uint32_t>(*data) << (8 * i);
  return v;
}

void runProgram(FilterMachine& m, const uint8_t* data, size_t size, bool recognize) {
  uint32_t codeSize = take32(data, size) % (static_cast<uint32_t>(size) + 1);
  uint32_t registers[7];
  for (uint32_t& r : registers) r = take32(data, size);
  if (codeSize > size) codeSize = static_cast<uint32_t>(size);
  m.recognizeStandardFilters = recognize;
  FilterProgram definition;
  m.parseProgram(data, codeSize, &definition);
  const uint8_t* block = data + codeSize;
  uint32_t blockSize = static_cast<uint32_t>(size - codeSize);
  for (int use = 0; use < 2; use++) {
    FilterProgram f;
    memcpy(f.initialRegisters, registers, sizeof registers);
    f.sharedInstructions = definition.instructions.data;
    f.instructionCount = definition.instructionCount;
    f.staticData.copyFrom(definition.staticData);
    f.globalData.setLength(definition.globalData.length > 64 ? definition.globalData.length : 64);
    memset(f.globalData.data, 0, 64);
    if (definition.globalData.length > 64) {
      memcpy(f.globalData.data + 64, definition.globalData.data + 64, definition.globalData.length - 64);
    }
    memcpy(f.globalData.data, registers, sizeof registers);
    storeLE32(f.globalData.data + kFieldBlockLength, blockSize);
    storeLE32(f.globalData.data + kFieldUseCount, static_cast<uint32_t>(use));
    m.copyIntoMemory(0, block, blockSize);
    m.run(&f);
    // The output must lie inside the machine memory.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < f.outputSize; i++) sink = sink ^ f.outputData[i];
    definition.globalData.copyFrom(f.globalData);
  }
}

void runStandard(FilterMachine& m, const uint8_t* data, size_t size) {
  int32_t kind = static_cast<int32_t>(take32(data, size) % 9);
  for (uint32_t& r : m.registers) r = take32(data, size);
  // Keep most lengths near the bounds the filters check.
  m.registers[4] %= 0x3C400;
  m.copyIntoMemory(0, data, static_cast<uint32_t>(size));
  m.runStandardFilter(kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // One machine for all inputs, its memory cleared for each so that an input
  // behaves the same when it is replayed alone.
  static FilterMachine* machine = [] {
    FilterMachine* created = new FilterMachine;
    created->ensureMemory();
    created->stepBudget = 5000;
    return created;
  }();
  FilterMachine& m = *machine;
  memset(m.memory, 0, kMachineMemorySize + 4);
  memset(m.registers, 0, sizeof m.registers);
  m.flags = 0;
  uint8_t mode = data[0] % 3;
  if (mode == 2) {
    runStandard(m, data + 1, size - 1);
  } else {
    runProgram(m, data + 1, size - 1, mode == 0);
  }
  return 0;
}
