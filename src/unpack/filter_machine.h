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
// Global data a program may keep for the next use of its definition.
constexpr uint32_t kMaxKeptGlobalData = 0x1FC0;

// Offsets of the fixed fields from kGlobalAreaAddress.
constexpr uint32_t kFieldBlockLength = 0x1C;   // in: block length; out: output length
constexpr uint32_t kFieldOutputStart = 0x20;   // out: start of the output block
constexpr uint32_t kFieldWrittenLow = 0x24;    // bytes of the file written before the block
constexpr uint32_t kFieldWrittenHigh = 0x28;
constexpr uint32_t kFieldUseCount = 0x2C;      // earlier uses of this definition
constexpr uint32_t kFieldKeptGlobalSize = 0x30;  // out: global bytes to keep

// Bits of `flags`.
constexpr uint32_t kFlagCarry = 1;
constexpr uint32_t kFlagZero = 2;
constexpr uint32_t kFlagSign = 0x80000000;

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

// Opcodes of the bytecode (0 to 39) and the internal standard-filter call
// (40). `and`, `or`, `not` and `xor` are words of the language, so every name
// carries the Op prefix.
enum FilterOpcode : int32_t {
  OpMove = 0,
  OpCompare = 1,
  OpAdd = 2,
  OpSubtract = 3,
  OpJumpIfZero = 4,
  OpJumpIfNotZero = 5,
  OpIncrement = 6,
  OpDecrement = 7,
  OpJump = 8,
  OpXor = 9,
  OpAnd = 10,
  OpOr = 11,
  OpTest = 12,
  OpJumpIfSign = 13,
  OpJumpIfNotSign = 14,
  OpJumpIfBelow = 15,
  OpJumpIfBelowOrEqual = 16,
  OpJumpIfAbove = 17,
  OpJumpIfAboveOrEqual = 18,
  OpPush = 19,
  OpPop = 20,
  OpCall = 21,
  OpReturn = 22,
  OpNot = 23,
  OpShiftLeft = 24,
  OpShiftRight = 25,
  OpShiftRightArithmetic = 26,
  OpNegate = 27,
  OpPushAll = 28,
  OpPopAll = 29,
  OpPushFlags = 30,
  OpPopFlags = 31,
  OpMoveZeroExtend = 32,
  OpMoveSignExtend = 33,
  OpExchange = 34,
  OpMultiply = 35,
  OpDivide = 36,
  OpAddWithCarry = 37,
  OpSubtractWithBorrow = 38,
  OpNothing = 39,
  OpStandardFilter = 40,
};
constexpr int32_t kBytecodeOpcodeCount = 40;  // 0 to 39 can appear in bytecode

// One byte per bytecode opcode: bits 0-1 operand count, 4 byte-mode bit,
// 8 jump, 0x10 call/return, 0x20 reads flags, 0x40 sets flags.
constexpr uint8_t kOpcodeOperandMask = 3;
constexpr uint8_t kOpcodeHasByteMode = 4;
constexpr uint8_t kOpcodeIsJump = 8;
constexpr uint8_t kOpcodeIsCallOrReturn = 0x10;
extern const uint8_t kOpcodeFlags[kBytecodeOpcodeCount];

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

// Code length and CRC-32 by which a standard filter program is recognised.
struct StandardFilterSignature {
  uint32_t codeLength;
  uint32_t crc;
  int32_t kind;
};
constexpr int kStandardFilterCount = 7;
extern const StandardFilterSignature kStandardFilterSignatures[kStandardFilterCount];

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

  // Test hooks: tests turn off recognition to interpret the standard
  // programs, and fuzzers lower the step budget so each input ends quickly.
  bool recognizeStandardFilters = true;
  int32_t stepBudget = kStepBudget;

 private:
  void readOperand(FilterOperand* op, bool byteMode);
  void readInstruction(FilterInstruction* in, int32_t index);
  void readStaticData(FilterProgram* program, int32_t codeSize);
};
