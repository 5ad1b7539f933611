// The filter machine: a small virtual machine (eight 32-bit registers, a flags
// word, 256 KiB of memory) that runs filter programs over blocks of decoded
// output. Seven programs are recognised by length and CRC-32 and run as native
// standard filters; any other program is interpreted.
#pragma once

#include "archive/growable_array.h"
#include "text/base.h"
#include "unpack/bit_reader.h"

constexpr uint32_t kMachineMemorySize = 0x40000;
constexpr uint32_t kMachineMemoryMask = 0x3FFFF;
constexpr uint32_t kGlobalAreaAddress = 0x3C000;
constexpr uint32_t kGlobalAreaSize = 0x2000;
constexpr uint32_t kFixedFieldsSize = 64;
constexpr uint32_t kStepBudget = 25000000;

enum FilterOperandKind : int32_t {
  RegisterOperand = 0,
  ImmediateOperand = 1,
  MemoryOperand = 2,
  NoOperand = 3,
};

struct FilterOperand {
  int32_t kind;
  uint32_t value;
  uint32_t base;
  uint32_t* target;  // the register, or this operand's own value
};

struct FilterInstruction {
  int32_t opcode;
  bool byteMode;
  FilterOperand op1, op2;
};

enum StandardFilterKind : int32_t {
  StandardFilterNone = 0,
  StandardFilterX86Call = 1,
  StandardFilterX86CallJump = 2,
  StandardFilterIa64 = 3,
  StandardFilterRgb = 4,
  StandardFilterAudio = 5,
  StandardFilterDelta = 6,
  StandardFilterCapitals = 7,
};

struct FilterProgram {
  GrowableArray<FilterInstruction> instructions;
  FilterInstruction* sharedInstructions = nullptr;  // an invocation's view of its definition
  int32_t instructionCount = 0;
  GrowableArray<uint8_t> globalData;
  GrowableArray<uint8_t> staticData;
  uint32_t initialRegisters[7] = {};
  uint8_t* outputData = nullptr;
  uint32_t outputSize = 0;
};

class FilterMachine {
 public:
  FilterMachine();
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  void ensureMemory();
  void parseProgram(const uint8_t* code, uint32_t size, FilterProgram* program);
  static uint32_t readNumber(BitReader* reader);
  static int32_t identifyStandardFilter(const uint8_t* code, uint32_t size);
  void copyIntoMemory(uint32_t offset, const uint8_t* data, uint32_t size);
  void run(FilterProgram* program);
  bool interpret(FilterInstruction* instructions, int32_t count);
  void runStandardFilter(int32_t kind);

  BitReader codeReader;
  uint8_t* memory = nullptr;  // kMachineMemorySize + 4 bytes
  uint32_t registers[8] = {};
  uint32_t flags = 0;
};
