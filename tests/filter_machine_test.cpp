// The filter machine: number and operand coding, parsing (check byte,
// recognition, static data, relocation), the interpreter's flag rules and
// control flow, the step budget, memory masking, and running a program on a
// block with its fixed fields and kept global data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "filter_assembler.h"
#include "pack/filter_code.h"
#include "unpack/filter_machine.h"

namespace {

using namespace filter_asm;

constexpr uint32_t kGlobal = kGlobalAreaAddress;

// A machine with one parsed definition, run the way the decoder runs an
// invocation: fresh fixed fields, the definition's instructions and static
// data, and the global data the definition kept from its last use.
struct Bench {
  FilterMachine m;
  FilterProgram definition;
  uint32_t useCount = 0;

  Bench() { m.ensureMemory(); }
  void load(const std::vector<uint8_t>& code) {
    m.parseProgram(code.data(), static_cast<uint32_t>(code.size()), &definition);
  }
  std::vector<uint8_t> invoke(const std::vector<uint8_t>& block, const uint32_t* registers = nullptr,
                              uint64_t written = 0) {
    FilterProgram f;
    uint32_t regs[7] = {0, 0, 0, kGlobal, static_cast<uint32_t>(block.size()), useCount, 0};
    if (registers) memcpy(regs, registers, sizeof regs);
    regs[6] = static_cast<uint32_t>(written);
    memcpy(f.initialRegisters, regs, sizeof regs);
    f.sharedInstructions = definition.instructions.data;
    f.instructionCount = definition.instructionCount;
    f.staticData.copyFrom(definition.staticData);
    f.globalData.setLength(std::max<size_t>(64, definition.globalData.length));
    memset(f.globalData.data, 0, 64);
    if (definition.globalData.length > 64) {
      memcpy(f.globalData.data + 64, definition.globalData.data + 64, definition.globalData.length - 64);
    }
    for (int i = 0; i < 7; i++) storeLE32(f.globalData.data + 4 * i, regs[i]);
    storeLE32(f.globalData.data + kFieldBlockLength, static_cast<uint32_t>(block.size()));
    storeLE32(f.globalData.data + kFieldWrittenLow, static_cast<uint32_t>(written));
    storeLE32(f.globalData.data + kFieldWrittenHigh, static_cast<uint32_t>(written >> 32));
    storeLE32(f.globalData.data + kFieldUseCount, useCount++);
    m.copyIntoMemory(0, block.data(), static_cast<uint32_t>(block.size()));
    m.run(&f);
    definition.globalData.copyFrom(f.globalData);
    return std::vector<uint8_t>(f.outputData, f.outputData + f.outputSize);
  }
};

// ---- numbers and operands -----------------------------------------------------

TEST(FilterNumbers, EveryFormReadsItsValueAndLength) {
  struct Case {
    const char* bits;
    uint32_t value;
    int consumed;
  } cases[] = {
      {"00 0000", 0, 6},
      {"00 1111", 15, 6},
      {"01 0001 0000", 0x10, 10},
      {"01 1111 1111", 0xFF, 10},
      {"01 0000 0000 0000", 0xFFFFFF00, 14},
      {"01 0000 1111 1111", 0xFFFFFFFF, 14},
      {"10 1010 1011 1100 1101", 0xABCD, 18},
      {"11 0001 0010 0011 0100 0101 0110 0111 1000", 0x12345678, 34},
  };
  for (const Case& c : cases) {
    // Three bits in front: numbers need not start on a byte boundary.
    BitReader aligned;
    Bits b;
    b.put(0, 3);
    for (const char* p = c.bits; *p; p++) {
      if (*p == '0' || *p == '1') b.put(*p == '1', 1);
    }
    std::vector<uint8_t> shifted = b.bytes();
    memcpy(aligned.buffer, shifted.data(), shifted.size());
    aligned.skip(3);
    EXPECT_EQ(FilterMachine::readNumber(&aligned), c.value) << c.bits;
    EXPECT_EQ(aligned.bytePosition * 8 + aligned.bitOffset, 3 + c.consumed) << c.bits;
  }
}

TEST(FilterParse, OperandFormsGiveKindValueBaseAndTarget) {
  FilterAssembler a;
  a.op(OpMove, reg(5), imm(0x12345678));
  a.op(OpMove, at(2), at(3, 0x40));
  a.op(OpMove, mem(0x3C020), imm(300));
  a.opb(OpMove, reg(1), imm(0xAB));
  Bench b;
  b.load(a.assemble());
  FilterInstruction* in = b.definition.instructions.data;
  ASSERT_EQ(b.definition.instructionCount, a.parsedCount());
  EXPECT_EQ(in[0].op1.kind, RegisterOperand);
  EXPECT_EQ(in[0].op1.target, &b.m.registers[5]);
  EXPECT_EQ(in[0].op2.kind, ImmediateOperand);
  EXPECT_EQ(in[0].op2.value, 0x12345678u);
  EXPECT_EQ(in[0].op2.target, &in[0].op2.value);
  EXPECT_EQ(in[1].op1.kind, MemoryOperand);
  EXPECT_EQ(in[1].op1.target, &b.m.registers[2]);
  EXPECT_EQ(in[1].op1.base, 0u);
  EXPECT_EQ(in[1].op2.target, &b.m.registers[3]);
  EXPECT_EQ(in[1].op2.base, 0x40u);
  EXPECT_EQ(in[2].op1.kind, MemoryOperand);
  EXPECT_EQ(*in[2].op1.target + in[2].op1.base, 0x3C020u);
  EXPECT_EQ(in[2].op2.value, 300u);
  EXPECT_TRUE(in[3].byteMode);
  EXPECT_EQ(in[3].op2.value, 0xABu);
  EXPECT_EQ(in[b.definition.instructionCount - 1].opcode, OpReturn);
}

TEST(FilterParse, WrongCheckByteGivesBareReturn) {
  FilterAssembler a;
  a.op(OpMove, mem(0), imm(7));
  Bench b;
  b.load(a.assemble(false));
  ASSERT_EQ(b.definition.instructionCount, 1);
  EXPECT_EQ(b.definition.instructions[0].opcode, OpReturn);
  std::vector<uint8_t> block = {1, 2, 3};
  EXPECT_EQ(b.invoke(block), block);
}

TEST(FilterParse, StaticDataIsReadAndStopsAtTheEndOfTheCode) {
  FilterAssembler a;
  a.staticData({1, 2, 3, 4, 5});
  Bench b;
  b.load(a.assemble());
  ASSERT_EQ(b.definition.staticData.length, 5u);
  EXPECT_EQ(b.definition.staticData[4], 5);
  // Claim 200 bytes but give 3: reading stops where the code ends.
  Bits bits;
  bits.put(1, 1);
  putNumber(&bits, 199);
  bits.put(0xA1, 8);
  bits.put(0xA2, 8);
  bits.put(0xA3, 8);
  std::vector<uint8_t> body = bits.bytes();
  std::vector<uint8_t> code = {0};
  for (uint8_t c : body) code[0] ^= c, code.push_back(c);
  b.load(code);
  // A byte that starts in the last code byte is still read (its low bits
  // from behind the code read as zero); the next one is not.
  ASSERT_EQ(b.definition.staticData.length, 4u);
  EXPECT_EQ(b.definition.staticData[2], 0xA3);
  EXPECT_EQ(b.definition.staticData[3], 0);
  EXPECT_EQ(b.definition.instructionCount, 1);
}

TEST(FilterParse, JumpOperandsAreRelocated) {
  struct Case {
    uint32_t coded;
    int index;
    uint32_t target;
  } cases[] = {
      {8, 20, 12},   {300, 20, 44},  {0, 20, 20},   {7, 20, 27},     {15, 20, 19},
      {16, 20, 28},  {135, 20, 147}, {136, 200, 72}, {255, 200, 191}, {256, 20, 0},
      {0xFFFFFFFF, 20, 19},
  };
  for (const Case& c : cases) {
    FilterAssembler a;
    for (int i = 0; i < c.index; i++) a.op(OpNothing);
    a.op(OpJump, imm(c.coded));
    Bench b;
    b.load(a.assemble());
    EXPECT_EQ(b.definition.instructions[c.index].op1.value, c.target) << c.coded;
  }
  // Register and memory targets and two-operand instructions are left alone.
  FilterAssembler a;
  a.op(OpNothing).op(OpJump, reg(3)).op(OpMove, reg(0), imm(8));
  Bench b;
  b.load(a.assemble());
  EXPECT_EQ(b.definition.instructions[2].op2.value, 8u);
}

TEST(FilterParse, LabelsCodeEveryDistance) {
  for (int distance : {1, 3, 7, 8, 9, 100, 127, 128, 129, 300}) {
    // Forward: skip the stores of 0xEE and land on the store of 1.
    FilterAssembler f;
    f.op(OpJump, label("end"));
    for (int i = 1; i < distance; i++) f.op(OpMove, mem(0x100), imm(0xEE));
    f.label("end").op(OpMove, mem(0x100), imm(1));
    // Backward: jump back `distance` instructions to the store of 2.
    FilterAssembler r;
    r.op(OpJump, label("fwd"));
    r.label("back").op(OpMove, mem(0x100), imm(2)).op(OpJump, label("stop"));
    for (int i = 2; i < distance; i++) r.op(OpNothing);
    r.label("fwd").op(OpJump, label("back"));
    r.label("stop");
    for (FilterAssembler* a : {&f, &r}) {
      Bench b;
      b.load(a->assemble());
      ASSERT_TRUE(b.m.interpret(b.definition.instructions.data, b.definition.instructionCount));
      EXPECT_EQ(b.m.memory[0x100], a == &f ? 1 : 2) << distance;
    }
  }
}

TEST(FilterParse, StandardCodeBecomesOneNativeCall) {
  for (int kind = 1; kind <= 7; kind++) {
    std::vector<uint8_t> code;
    standardFilterCode(kind, &code);
    Bench b;
    b.load(code);
    ASSERT_EQ(b.definition.instructionCount, 2) << kind;
    EXPECT_EQ(b.definition.instructions[0].opcode, OpStandardFilter);
    EXPECT_EQ(b.definition.instructions[0].op1.value, static_cast<uint32_t>(kind));
    EXPECT_EQ(b.definition.instructions[1].opcode, OpReturn);
    EXPECT_EQ(b.definition.staticData.length, 0u);
    // One bit flipped: no longer recognised.
    code[5] ^= 0x10;
    code[0] ^= 0x10;
    EXPECT_EQ(FilterMachine::identifyStandardFilter(code.data(), static_cast<uint32_t>(code.size())), 0);
  }
}

TEST(FilterParse, CodeLongerThanTheReaderBufferIsParsedOnlyAsFarAsCopied) {
  // 40,000 bytes of one-byte-long instructions would otherwise run the
  // reader past its buffer.
  std::vector<uint8_t> code(40000, 0x11);
  code[0] = 0;
  for (size_t i = 1; i < code.size(); i++) code[0] ^= code[i];
  Bench b;
  b.load(code);
  EXPECT_GT(b.definition.instructionCount, 1);
  EXPECT_LT(b.definition.instructionCount, 32768 * 8 / 4 + 2);
}

// ---- the interpreter: flag rules ------------------------------------------------

constexpr uint32_t C = kFlagCarry, Z = kFlagZero, S = kFlagSign;

// One instruction on R0 (and R1): the result in R0 and the flags after it.
struct FlagCase {
  int opcode;
  bool byteMode;
  uint32_t x, y, flagsIn;
  uint32_t result, flagsOut;
};

TEST(FilterInterpreter, FlagRulesOfEveryArithmeticOpcode) {
  const FlagCase cases[] = {
      {OpMove, true, 0x11223344, 0xAABBCCDD, C, 0x112233DD, C},
      {OpCompare, false, 5, 5, 0, 5, Z},
      {OpCompare, false, 1, 2, 0, 1, C | S},
      {OpCompare, false, 3, 1, Z, 3, 0},
      {OpCompare, false, 0x80000000, 0, 0, 0x80000000, S},
      {OpCompare, true, 0x101, 0x302, 0, 0x101, C | S},  // 32-bit difference in byte mode
      {OpAdd, false, 0xFFFFFFFF, 1, 0, 0, C | Z},
      {OpAdd, false, 0x7FFFFFFF, 1, 0, 0x80000000, S},
      {OpAdd, false, 1, 2, C, 3, 0},
      {OpAdd, true, 0xAB00FF, 1, 0, 0xAB0000, C | Z},
      {OpAdd, true, 0x70, 0x10, 0, 0x80, S},  // bit 7 is the sign in byte mode
      {OpAdd, true, 0x90, 0x80, 0, 0x10, C},
      {OpSubtract, false, 5, 5, 0, 0, Z},
      {OpSubtract, false, 1, 2, 0, 0xFFFFFFFF, C | S},
      {OpSubtract, true, 0x1201, 0x02, 0, 0x12FF, C | S},  // not masked: sign from bit 31
      {OpSubtract, true, 0x80, 0x01, 0, 0x7F, 0},
      {OpIncrement, false, 0xFFFFFFFF, 0, C, 0, Z},
      {OpIncrement, false, 0x7FFFFFFF, 0, 0, 0x80000000, S},
      {OpIncrement, true, 0x55FF, 0, 0, 0x5500, Z},
      {OpIncrement, true, 0x7F, 0, 0, 0x80, 0},
      {OpDecrement, false, 1, 0, 0, 0, Z},
      {OpDecrement, false, 0, 0, 0, 0xFFFFFFFF, S},
      {OpDecrement, true, 0x3300, 0, 0, 0x33FF, S},
      {OpXor, false, 0xF0F0F0F0, 0x0F0F0F0F, C, 0xFFFFFFFF, S},
      {OpXor, false, 5, 5, 0, 0, Z},
      {OpXor, true, 0x1280, 0x7701, 0, 0x1281, 0},
      {OpAnd, false, 0x80000001, 0x80000000, 0, 0x80000000, S},
      {OpAnd, true, 0xFF0F, 0xF0, 0, 0xFF00, Z},
      {OpOr, false, 0x80000000, 1, 0, 0x80000001, S},
      {OpOr, true, 0x80, 0x01, 0, 0x81, 0},
      {OpTest, false, 0x0F, 0xF0, 0, 0x0F, Z},
      {OpTest, false, 0x80000000, 0x80000000, C, 0x80000000, S},
      {OpTest, true, 0x1280, 0x0180, Z, 0x1280, 0},  // bytes: no sign bit to set
      {OpNot, false, 0, 0, C, 0xFFFFFFFF, C},
      {OpNot, true, 0x1200, 0, 0, 0x12FF, 0},
      {OpShiftLeft, false, 0x80000001, 1, 0, 2, C},
      {OpShiftLeft, false, 1, 31, 0, 0x80000000, S},
      {OpShiftLeft, false, 1, 32, 0, 1, C},  // counts are taken mod 32
      {OpShiftLeft, false, 0x40000000, 2, 0, 0, C | Z},
      {OpShiftLeft, true, 0x81, 1, 0, 0x02, 0},
      {OpShiftRight, false, 3, 1, 0, 1, C},
      {OpShiftRight, false, 0x80000000, 31, 0, 1, 0},
      {OpShiftRight, false, 2, 2, 0, 0, C | Z},
      {OpShiftRight, false, 0x80000000, 0, 0, 0x80000000, C | S},
      {OpShiftRight, true, 0x1281, 1, 0, 0x1240, C},
      {OpShiftRightArithmetic, false, 0x80000000, 4, 0, 0xF8000000, S},
      {OpShiftRightArithmetic, false, 0x80000008, 4, 0, 0xF8000000, C | S},
      {OpShiftRightArithmetic, true, 0x80, 1, 0, 0x40, 0},
      {OpNegate, false, 0, 0, C, 0, Z},
      {OpNegate, false, 1, 0, 0, 0xFFFFFFFF, C | S},
      {OpNegate, false, 0x80000000, 0, 0, 0x80000000, C | S},
      {OpNegate, true, 0x2201, 0, 0, 0x22FF, C | S},
      {OpMultiply, false, 0x10000, 0x10000, C | Z, 0, C | Z},
      {OpMultiply, true, 0x4410, 0x11, 0, 0x4410, 0},  // 0x110 keeps its low byte
      {OpDivide, false, 7, 2, S, 3, S},
      {OpDivide, false, 7, 0, 0, 7, 0},  // a zero divisor does nothing
      {OpDivide, true, 0x1234, 0x02, 0, 0x121A, 0},
      {OpAddWithCarry, false, 0xFFFFFFFF, 0, C, 0, C | Z},
      {OpAddWithCarry, false, 5, 0xFFFFFFFF, C, 5, C},
      {OpAddWithCarry, false, 1, 1, 0, 2, 0},
      {OpAddWithCarry, true, 0xFF, 0, C, 0, C | Z},
      {OpAddWithCarry, true, 0x7F, 0, C, 0x80, 0},  // sign only from bit 31
      {OpSubtractWithBorrow, false, 0, 0, C, 0xFFFFFFFF, C | S},
      {OpSubtractWithBorrow, false, 5, 0, 0, 5, 0},
      {OpSubtractWithBorrow, false, 5, 0xFFFFFFFF, C, 5, C},
      {OpSubtractWithBorrow, true, 0, 0, C, 0xFF, C},
      {OpMoveZeroExtend, false, 0xFFFFFFFF, 0x1280, C, 0x80, C},
      {OpMoveSignExtend, false, 0, 0x1280, 0, 0xFFFFFF80, 0},
  };
  for (const FlagCase& c : cases) {
    FilterAssembler a;
    if (c.byteMode) {
      a.opb(c.opcode, reg(0), reg(1));
    } else {
      a.op(c.opcode, reg(0), reg(1));
    }
    Bench b;
    b.load(a.assemble());
    b.m.registers[0] = c.x;
    b.m.registers[1] = c.y;
    b.m.registers[7] = kMachineMemorySize;
    b.m.flags = c.flagsIn;
    ASSERT_TRUE(b.m.interpret(b.definition.instructions.data, b.definition.instructionCount));
    EXPECT_EQ(b.m.registers[0], c.result) << "opcode " << c.opcode << (c.byteMode ? " byte" : "");
    EXPECT_EQ(b.m.flags, c.flagsOut) << "opcode " << c.opcode << (c.byteMode ? " byte" : "");
  }
}

TEST(FilterInterpreter, ExchangeSwapsWholeValuesOrLowBytes) {
  for (bool byteMode : {false, true}) {
    FilterAssembler a;
    if (byteMode) {
      a.opb(OpExchange, reg(0), at(2, 1));
    } else {
      a.op(OpExchange, reg(0), at(2, 1));
    }
    Bench b;
    b.load(a.assemble());
    b.m.registers[0] = 0x11223344;
    b.m.registers[2] = 0x200;
    storeLE32(b.m.memory + 0x201, 0xAABBCCDD);
    b.m.interpret(b.definition.instructions.data, b.definition.instructionCount);
    EXPECT_EQ(b.m.registers[0], byteMode ? 0x112233DDu : 0xAABBCCDDu);
    EXPECT_EQ(loadLE32(b.m.memory + 0x201), byteMode ? 0xAABBCC44u : 0x11223344u);
  }
}

TEST(FilterInterpreter, ConditionalJumpsFollowTheirFlags) {
  struct Case {
    int opcode;
    uint32_t takenWith, notTakenWith;
  } cases[] = {
      {OpJumpIfZero, Z, C | S},           {OpJumpIfNotZero, C | S, Z},
      {OpJumpIfSign, S, C | Z},           {OpJumpIfNotSign, C | Z, S},
      {OpJumpIfBelow, C, Z | S},          {OpJumpIfBelowOrEqual, Z, S},
      {OpJumpIfAbove, S, C},              {OpJumpIfAboveOrEqual, Z | S, C},
  };
  for (const Case& c : cases) {
    for (bool taken : {true, false}) {
      FilterAssembler a;
      a.op(OpPopFlags).op(c.opcode, label("skip")).op(OpMove, mem(0x10), imm(1)).label("skip");
      Bench b;
      b.load(a.assemble());
      b.m.registers[7] = 0x3FFFC;
      storeLE32(b.m.memory + 0x3FFFC, taken ? c.takenWith : c.notTakenWith);
      b.m.interpret(b.definition.instructions.data, b.definition.instructionCount);
      EXPECT_EQ(b.m.memory[0x10], taken ? 0 : 1) << c.opcode;
    }
  }
  // jumpIfBelowOrEqual is also taken on carry; jumpIfAbove not on zero.
  FilterAssembler a;
  a.op(OpCompare, reg(0), imm(1)).op(OpJumpIfBelowOrEqual, label("x")).op(OpMove, mem(0x10), imm(1));
  a.label("x");
  Bench b;
  b.load(a.assemble());
  b.m.interpret(b.definition.instructions.data, b.definition.instructionCount);
  EXPECT_EQ(b.m.memory[0x10], 0);
}

// ---- the interpreter: control flow, stack and budget ------------------------------

TEST(FilterInterpreter, JumpToTheInstructionCountEndsTheProgram) {
  Bench b;
  FilterAssembler a;
  a.op(OpMove, mem(0x20), imm(1)).op(OpJump, imm(0));  // patched below
  b.load(a.assemble());
  int32_t count = b.definition.instructionCount;
  b.definition.instructions[1].op1.value = static_cast<uint32_t>(count);
  b.m.registers[7] = 0x3FFF0;  // a non-empty stack: the return would not end it
  storeLE32(b.m.memory + 0x3FFF0, 0);
  EXPECT_TRUE(b.m.interpret(b.definition.instructions.data, count));
  EXPECT_EQ(b.m.memory[0x20], 1);
  // A jump far past the end ends it the same way.
  b.definition.instructions[1].op1.value = 0x80000000;
  EXPECT_TRUE(b.m.interpret(b.definition.instructions.data, count));
}

TEST(FilterInterpreter, ReturnWithEmptyStackEndsAndCallsReturnToTheNextInstruction) {
  FilterAssembler a;
  a.op(OpCall, label("f"));
  a.op(OpAdd, mem(0x30), imm(10));
  a.op(OpReturn);  // empty stack: ends the program
  a.op(OpMove, mem(0x34), imm(99));
  a.label("f").op(OpAdd, mem(0x30), imm(1));
  a.op(OpMove, mem(0x38), reg(7));
  a.op(OpMove, reg(1), at(7));
  a.op(OpReturn);
  Bench b;
  b.load(a.assemble());
  b.m.registers[7] = kMachineMemorySize;
  EXPECT_TRUE(b.m.interpret(b.definition.instructions.data, b.definition.instructionCount));
  EXPECT_EQ(loadLE32(b.m.memory + 0x30), 11u);
  EXPECT_EQ(loadLE32(b.m.memory + 0x34), 0u);
  EXPECT_EQ(loadLE32(b.m.memory + 0x38), kMachineMemorySize - 4);
  EXPECT_EQ(b.m.registers[1], 1u);  // the index after the call
  EXPECT_EQ(b.m.registers[7], kMachineMemorySize);
}

TEST(FilterInterpreter, JumpAndCallTargetsFromRegistersAndMemory) {
  // Targets that are not immediates are used as they stand: no relocation.
  FilterAssembler a;
  a.op(OpMove, reg(2), imm(5));      // 0
  a.op(OpMove, mem(0x60), imm(7));   // 1
  a.op(OpJump, reg(2));              // 2 -> 5
  a.op(OpMove, mem(0x70), imm(1));   // 3 (skipped)
  a.op(OpReturn);                    // 4
  a.op(OpCall, mem(0x60));           // 5 -> 7, pushes 6
  a.op(OpReturn);                    // 6: empty stack again, ends
  a.op(OpMove, mem(0x74), at(7));    // 7: the pushed index
  a.op(OpReturn);                    // 8 -> 6
  Bench b;
  b.load(a.assemble());
  b.m.registers[7] = kMachineMemorySize;
  EXPECT_TRUE(b.m.interpret(b.definition.instructions.data, b.definition.instructionCount));
  EXPECT_EQ(loadLE32(b.m.memory + 0x70), 0u);
  EXPECT_EQ(loadLE32(b.m.memory + 0x74), 6u);
}

TEST(FilterInterpreter, RecursiveCallsUseTheStack) {
  // f(n) = n + f(n - 1), f(0) = 0, with the argument in R0 and the sum in R1.
  FilterAssembler a;
  a.op(OpMove, reg(1), imm(0)).op(OpCall, label("f")).op(OpReturn);
  a.label("f").op(OpTest, reg(0), reg(0)).op(OpJumpIfZero, label("done"));
  a.op(OpPush, reg(0)).op(OpDecrement, reg(0)).op(OpCall, label("f")).op(OpPop, reg(0));
  a.op(OpAdd, reg(1), reg(0));
  a.label("done").op(OpReturn);
  Bench b;
  b.load(a.assemble());
  b.m.registers[0] = 100;
  b.m.registers[7] = kMachineMemorySize;
  EXPECT_TRUE(b.m.interpret(b.definition.instructions.data, b.definition.instructionCount));
  EXPECT_EQ(b.m.registers[1], 5050u);
  EXPECT_EQ(b.m.registers[7], kMachineMemorySize);
}

TEST(FilterInterpreter, StackOperationsAndTheirOrder) {
  FilterAssembler a;
  a.op(OpPushAll).op(OpMove, reg(2), imm(0)).op(OpMove, reg(6), imm(0x1234));
  a.op(OpPopAll);
  a.op(OpPush, reg(7)).op(OpPop, reg(5));  // push stores R7 after it moved
  a.op(OpPushFlags).op(OpPopFlags);
  Bench b;
  b.load(a.assemble());
  for (int i = 0; i < 7; i++) b.m.registers[i] = 0x100 + i;
  b.m.registers[7] = 0x20000;
  storeLE32(b.m.memory + 0x20000, 0xFFFFFFFF);  // the final return finds this: it ends
  b.m.flags = C | S;
  b.m.interpret(b.definition.instructions.data, b.definition.instructionCount);
  for (int i = 0; i < 5; i++) EXPECT_EQ(b.m.registers[i], 0x100u + i);
  EXPECT_EQ(b.m.registers[5], 0x20000u - 4);
  EXPECT_EQ(b.m.registers[6], 0x106u);
  EXPECT_EQ(b.m.registers[7], 0x20000u);
  EXPECT_EQ(b.m.flags, C | S);
  EXPECT_EQ(loadLE32(b.m.memory + 0x20000 - 8), 0x101u);   // R0 at R7-4, R1 at R7-8
  EXPECT_EQ(loadLE32(b.m.memory + 0x20000 - 32), 0x20000u);  // R7 as it was
}

TEST(FilterInterpreter, TheStepBudgetEndsALoopAndDisablesTheProgram) {
  FilterAssembler a;
  a.op(OpIncrement, mem(0x40)).label("loop").op(OpIncrement, mem(0x44)).op(OpJump, label("loop"));
  Bench b;
  b.load(a.assemble());
  b.m.stepBudget = 1000;
  std::vector<uint8_t> block(16, 0x77);
  std::vector<uint8_t> out = b.invoke(block);
  EXPECT_EQ(out, block);  // the output is what the fixed fields describe
  EXPECT_EQ(loadLE32(b.m.memory + 0x40), 1u);
  // Each taken jump costs one step and each instruction passed another: the
  // 500th jump takes the budget to 0.
  EXPECT_EQ(loadLE32(b.m.memory + 0x44), 500u);
  EXPECT_EQ(b.definition.instructions[0].opcode, OpReturn);
  // Disabled for later uses of the definition.
  b.m.memory[0x40] = 0;
  b.invoke(block);
  EXPECT_EQ(b.m.memory[0x40], 0);
}

TEST(FilterInterpreter, TheFullBudgetIsTwentyFiveMillionSteps) {
  // A loop of a decrement and a taken jump costs two steps per round; with
  // the move in front, the 12,500,000th taken jump uses up the budget.
  FilterAssembler counted;
  counted.op(OpMove, reg(0), imm(0)).label("l").op(OpDecrement, reg(0));
  counted.op(OpJumpIfNotZero, label("l"));
  Bench c;
  c.load(counted.assemble());
  FilterInstruction* in = c.definition.instructions.data;
  for (uint32_t rounds : {12500000u, 12500001u}) {
    in[0].op2.value = rounds;
    c.m.registers[7] = kMachineMemorySize;
    EXPECT_EQ(c.m.interpret(in, c.definition.instructionCount), rounds == 12500000u) << rounds;
  }
}

TEST(FilterInterpreter, StoresIntoAnImmediateChangeLaterExecutions) {
  FilterAssembler a;
  a.op(OpAdd, imm(5), imm(1)).op(OpExchange, reg(0), imm(40));
  Bench b;
  b.load(a.assemble());
  FilterInstruction* in = b.definition.instructions.data;
  b.m.registers[7] = kMachineMemorySize;
  b.m.registers[0] = 9;
  b.m.interpret(in, b.definition.instructionCount);
  EXPECT_EQ(in[0].op1.value, 6u);
  EXPECT_EQ(b.m.registers[0], 40u);
  b.m.registers[0] = 1;
  b.m.interpret(in, b.definition.instructionCount);
  EXPECT_EQ(in[0].op1.value, 7u);
  EXPECT_EQ(b.m.registers[0], 9u);  // what the first run left in the operand
}

// ---- memory ---------------------------------------------------------------------

TEST(FilterMemory, AddressesAreMaskedAndTheTailBytesTakeWideAccesses) {
  FilterAssembler a;
  a.op(OpMove, mem(0x3FFFF), imm(0xA1B2C3D4));   // low byte at 0x3FFFF, the rest behind
  a.op(OpMove, at(1, 0x10), imm(0x55));          // 0xFFFFFFF8 + 0x10 wraps to 8
  a.op(OpMove, mem(0x40010), imm(0x66));         // masked to 0x10
  a.opb(OpMove, at(2), imm(0x77));               // 0x7FFFFFFF masks to 0x3FFFF
  Bench b;
  b.load(a.assemble());
  b.m.registers[1] = 0xFFFFFFF8;
  b.m.registers[2] = 0x7FFFFFFF;
  b.m.registers[7] = kMachineMemorySize;
  b.m.interpret(b.definition.instructions.data, b.definition.instructionCount);
  EXPECT_EQ(b.m.memory[0x3FFFF], 0x77);
  EXPECT_EQ(b.m.memory[0x40000], 0xC3);
  EXPECT_EQ(b.m.memory[0x40002], 0xA1);
  EXPECT_EQ(loadLE32(b.m.memory + 8), 0x55u);
  EXPECT_EQ(loadLE32(b.m.memory + 0x10), 0x66u);
}

TEST(FilterMemory, CopyIntoMemoryClipsAndAllowsOverlap) {
  FilterMachine m;
  m.ensureMemory();
  std::vector<uint8_t> data(100, 0xAB);
  m.copyIntoMemory(kMachineMemorySize - 10, data.data(), 100);
  EXPECT_EQ(m.memory[kMachineMemorySize - 1], 0xAB);
  EXPECT_EQ(m.memory[kMachineMemorySize], 0);  // the tail is not part of the copy
  m.copyIntoMemory(kMachineMemorySize, data.data(), 100);
  for (int i = 0; i < 8; i++) m.memory[i] = static_cast<uint8_t>(i);
  m.copyIntoMemory(2, m.memory, 6);
  const uint8_t expected[8] = {0, 1, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(memcmp(m.memory, expected, 8), 0);
}

// ---- running a program on a block ------------------------------------------------

TEST(FilterRun, TransformsABlockInPlaceWithFixedFieldsAndStaticData) {
  // XOR every byte with the first static byte; R4 holds the length.
  FilterAssembler a;
  a.staticData({0x5A});
  a.op(OpMove, reg(0), imm(0));
  a.opb(OpMove, reg(2), mem(kGlobal + 64));  // static data follows the 64 fixed bytes
  a.label("loop").op(OpCompare, reg(0), reg(4)).op(OpJumpIfAboveOrEqual, label("end"));
  a.opb(OpXor, at(0), reg(2)).op(OpIncrement, reg(0)).op(OpJump, label("loop"));
  a.label("end");
  Bench b;
  b.load(a.assemble());
  std::vector<uint8_t> block = {0x00, 0x5A, 0xFF, 0x10};
  EXPECT_EQ(b.invoke(block), (std::vector<uint8_t>{0x5A, 0x00, 0xA5, 0x4A}));
}

TEST(FilterRun, RegistersAndFieldsOnEntry) {
  FilterAssembler a;
  a.op(OpMove, mem(0x100), reg(7)).op(OpPushFlags).op(OpPop, mem(0x104));
  for (int r = 0; r < 7; r++) a.op(OpMove, mem(0x110 + 4 * r), reg(r));
  Bench b;
  b.load(a.assemble());
  b.m.flags = C | Z;
  uint32_t regs[7] = {11, 12, 13, 14, 15, 16, 17};
  b.invoke(std::vector<uint8_t>(8), regs, 0x123456789ull);
  EXPECT_EQ(loadLE32(b.m.memory + 0x100), kMachineMemorySize);
  EXPECT_EQ(loadLE32(b.m.memory + 0x104), 0u);
  const uint32_t expected[7] = {11, 12, 13, 14, 15, 16, 0x23456789};
  for (int r = 0; r < 7; r++) EXPECT_EQ(loadLE32(b.m.memory + 0x110 + 4 * r), expected[r]) << r;
  EXPECT_EQ(loadLE32(b.m.memory + kGlobal + kFieldWrittenHigh), 1u);
}

TEST(FilterRun, OutputRangeComesFromTheFixedFieldsAndMustFit) {
  struct Case {
    uint32_t start, length;
    uint32_t outStart, outLength;
  } cases[] = {
      {0x100, 0x20, 0x100, 0x20},
      {0x40100, 0x40020, 0x100, 0x20},  // both masked
      {0x3FFF0, 0x10, 0, 0},            // ends exactly at the memory size
      {0x3FFF0, 0x0F, 0x3FFF0, 0x0F},
  };
  for (const Case& c : cases) {
    FilterAssembler a;
    a.op(OpMove, mem(kGlobal + kFieldOutputStart), imm(c.start));
    a.op(OpMove, mem(kGlobal + kFieldBlockLength), imm(c.length));
    Bench b;
    b.load(a.assemble());
    FilterProgram f;
    f.sharedInstructions = b.definition.instructions.data;
    f.instructionCount = b.definition.instructionCount;
    b.m.run(&f);
    EXPECT_EQ(f.outputData - b.m.memory, static_cast<ptrdiff_t>(c.outStart));
    EXPECT_EQ(f.outputSize, c.outLength);
  }
}

TEST(FilterRun, GlobalDataIsKeptForTheNextUse) {
  // A counter at 0x3C040 survives between uses when 0x3C030 asks for it;
  // the program writes the use count it saw at 0x3C044.
  FilterAssembler a;
  a.op(OpIncrement, mem(kGlobal + 64));
  a.op(OpMove, mem(kGlobal + 68), mem(kGlobal + kFieldUseCount));
  a.op(OpMove, mem(kGlobal + kFieldKeptGlobalSize), imm(8));
  Bench b;
  b.load(a.assemble());
  std::vector<uint8_t> block(4);
  for (int use = 0; use < 3; use++) b.invoke(block);
  ASSERT_EQ(b.definition.globalData.length, 72u);
  EXPECT_EQ(loadLE32(b.definition.globalData.data + 64), 3u);
  EXPECT_EQ(loadLE32(b.definition.globalData.data + 68), 2u);
  // Kept size is capped at 0x1FC0 bytes.
  FilterAssembler big;
  big.op(OpMove, mem(kGlobal + kFieldKeptGlobalSize), imm(0xFFFFFFFF));
  Bench c;
  c.load(big.assemble());
  c.invoke(block);
  EXPECT_EQ(c.definition.globalData.length, static_cast<size_t>(kMaxKeptGlobalData + 64));
  // Nothing asked: nothing kept.
  Bench d;
  d.load(FilterAssembler().op(OpNothing).assemble());
  d.invoke(block);
  EXPECT_EQ(d.definition.globalData.length, 0u);
}

TEST(FilterRun, GlobalAndStaticDataAreCutToTheGlobalArea) {
  FilterProgram f;
  Bench b;
  b.load(FilterAssembler().op(OpNothing).assemble());
  f.sharedInstructions = b.definition.instructions.data;
  f.instructionCount = b.definition.instructionCount;
  f.globalData.setLength(0x1FF0);
  memset(f.globalData.data, 0x11, f.globalData.length);
  f.staticData.setLength(0x100);
  memset(f.staticData.data, 0x22, f.staticData.length);
  b.m.memory[kGlobal + kGlobalAreaSize] = 0x99;  // first stack byte
  b.m.run(&f);
  EXPECT_EQ(b.m.memory[kGlobal + 0x1FEF], 0x11);
  EXPECT_EQ(b.m.memory[kGlobal + 0x1FF0], 0x22);
  EXPECT_EQ(b.m.memory[kGlobal + kGlobalAreaSize - 1], 0x22);
  EXPECT_EQ(b.m.memory[kGlobal + kGlobalAreaSize], 0x99);
}

}  // namespace
