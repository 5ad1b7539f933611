// The filter machine's life cycle and the frame around one program run: the
// memory, the global area with its fixed fields on entry and exit, the output
// range and the global data a program keeps for its next use.
#include "unpack/filter_machine.h"

#include "crypto/crc32.h"
#include "text/memory.h"

const uint8_t kOpcodeFlags[kBytecodeOpcodeCount] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45,  // move .. decrement
    0x09, 0x46, 0x46, 0x46, 0x46, 0x29, 0x29, 0x29,  // jump .. jumpIfBelow
    0x29, 0x29, 0x29, 0x01, 0x01, 0x11, 0x10, 0x05,  // jumpIfBelowOrEqual .. not
    0x46, 0x46, 0x46, 0x45, 0x00, 0x00, 0x20, 0x40,  // shiftLeft .. popFlags
    0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00,  // moveZeroExtend .. opcode 39
};

const StandardFilterSignature kStandardFilterSignatures[kStandardFilterCount] = {
    {53, 0xAD576887, StandardFilterX86Call},  {57, 0x3CD7E57E, StandardFilterX86CallJump},
    {120, 0x3769893F, StandardFilterIa64},    {29, 0x0E06077D, StandardFilterDelta},
    {149, 0x1C2C5DC8, StandardFilterRgb},     {216, 0xBC85E701, StandardFilterAudio},
    {40, 0x46B9C560, StandardFilterCapitals},
};

FilterMachine::FilterMachine() {}

FilterMachine::~FilterMachine() { freeBlock(memory); }

// The 4 bytes behind the machine memory take the tail of 32-bit accesses at
// 0x3FFFD to 0x3FFFF. The memory starts zeroed so that a program reading
// what nothing wrote gets the same bytes on every run.
void FilterMachine::ensureMemory() {
  if (memory) return;
  memory = static_cast<uint8_t*>(allocBlockOrFail(kMachineMemorySize + 4));
  fillBytes(memory, 0, kMachineMemorySize + 4);
}

int32_t FilterMachine::identifyStandardFilter(const uint8_t* code, uint32_t size) {
  uint32_t crc = ~Crc32::update(0xFFFFFFFF, code, size);
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.codeLength == size && s.crc == crc) return s.kind;
  }
  return StandardFilterNone;
}

void FilterMachine::copyIntoMemory(uint32_t offset, const uint8_t* data, uint32_t size) {
  ensureMemory();
  if (offset >= kMachineMemorySize || data == memory + offset) return;
  moveBytes(memory + offset, data, minOf(size, kMachineMemorySize - offset));
}

// Global data first (its 64 bytes of fixed fields included), static data
// behind it, both cut to the 0x2000 bytes of the global area.
static void loadGlobalArea(uint8_t* memory, const FilterProgram& program) {
  uint8_t* area = memory + kGlobalAreaAddress;
  size_t globalSize = minOf<size_t>(program.globalData.length, kGlobalAreaSize);
  if (globalSize) copyBytes(area, program.globalData.data, globalSize);
  size_t staticSize = minOf<size_t>(program.staticData.length, kGlobalAreaSize - globalSize);
  if (staticSize) copyBytes(area + globalSize, program.staticData.data, staticSize);
}

// The program leaves the output range in the fixed fields; a range that does
// not end below the memory size becomes empty.
static void takeOutput(uint8_t* memory, FilterProgram* program) {
  const uint8_t* fields = memory + kGlobalAreaAddress;
  uint32_t pos = loadLE32(fields + kFieldOutputStart) & kMachineMemoryMask;
  uint32_t len = loadLE32(fields + kFieldBlockLength) & kMachineMemoryMask;
  if (pos + len >= kMachineMemorySize) pos = len = 0;
  program->outputData = memory + pos;
  program->outputSize = len;
}

// The fixed fields and up to 0x1FC0 bytes of the program's own global data
// go with the definition to its next use.
static void keepGlobalData(const uint8_t* memory, FilterProgram* program) {
  const uint8_t* area = memory + kGlobalAreaAddress;
  uint32_t kept = minOf(loadLE32(area + kFieldKeptGlobalSize), kMaxKeptGlobalData);
  program->globalData.setLength(0);
  if (kept == 0) return;
  program->globalData.setLength(kept + kFixedFieldsSize);
  copyBytes(program->globalData.data, area, kept + kFixedFieldsSize);
}

void FilterMachine::run(FilterProgram* program) {
  ensureMemory();
  for (int i = 0; i < 7; i++) registers[i] = program->initialRegisters[i];
  loadGlobalArea(memory, *program);
  registers[7] = kMachineMemorySize;
  flags = 0;
  FilterInstruction* code =
      program->sharedInstructions ? program->sharedInstructions : program->instructions.data;
  // A program that ran out of steps is disabled for every later use of its
  // definition: its first instruction becomes a return.
  if (code && program->instructionCount > 0 && !interpret(code, program->instructionCount)) {
    code[0].opcode = OpReturn;
  }
  takeOutput(memory, program);
  keepGlobalData(memory, program);
}
