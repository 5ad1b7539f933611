// Parsing filter bytecode into instructions: the check byte, recognition of
// the standard programs, static data, opcodes with their byte-mode bit, the
// operand forms and the relocation of immediate jump targets.
#include "unpack/filter_machine.h"

#include "text/memory.h"

// Top bits of the next 16: 00 four bits, 01 eight bits (or with four zero
// bits first, a number from -256 to -1), 10 sixteen bits, 11 thirty-two bits.
uint32_t FilterMachine::readNumber(BitReader* reader) {
  uint32_t v = reader->peek16();
  switch (v & 0xC000) {
    case 0:
      reader->skip(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        reader->skip(14);
        return 0xFFFFFF00 | ((v >> 2) & 0xFF);
      }
      reader->skip(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      reader->skip(2);
      v = reader->peek16();
      reader->skip(16);
      return v;
    default:
      reader->skip(2);
      v = reader->peek16() << 16;
      reader->skip(16);
      v |= reader->peek16();
      reader->skip(16);
      return v;
  }
}

// 1rrr register; 00 immediate (a byte in byte mode, else a number);
// 010rrr memory at R[r]; 0110rrr memory at R[r] + number; 0111 memory at a
// number. A target left null becomes the operand's own value after parsing.
void FilterMachine::readOperand(FilterOperand* op, bool byteMode) {
  BitReader* r = &codeReader;
  uint32_t v = r->peek16();
  op->kind = NoOperand;
  op->value = op->base = 0;
  op->target = nullptr;
  if (v & 0x8000) {
    op->kind = RegisterOperand;
    op->value = (v >> 12) & 7;
    op->target = &registers[op->value];
    r->skip(4);
  } else if ((v & 0xC000) == 0) {
    op->kind = ImmediateOperand;
    if (byteMode) {
      op->value = (v >> 6) & 0xFF;
      r->skip(10);
    } else {
      r->skip(2);
      op->value = readNumber(r);
    }
  } else if ((v & 0x2000) == 0) {
    op->kind = MemoryOperand;
    op->target = &registers[(v >> 10) & 7];
    r->skip(6);
  } else if ((v & 0x1000) == 0) {
    op->kind = MemoryOperand;
    op->target = &registers[(v >> 9) & 7];
    r->skip(7);
    op->base = readNumber(r);
  } else {
    op->kind = MemoryOperand;
    r->skip(4);
    op->base = readNumber(r);
  }
}

// Immediate jump and call targets are coded relative to the instruction for
// short distances: 0-7 stay, 8-15 mean -8..-1, 16-135 mean +8..+127, 136-255
// mean -128..-9; 256 and above give the absolute index plus 256.
static uint32_t relocateTarget(uint32_t coded, int32_t index) {
  int32_t v = static_cast<int32_t>(coded);
  if (v >= 256) return coded - 256;
  if (v >= 136) {
    coded -= 264;
  } else if (v >= 16) {
    coded -= 8;
  } else if (v >= 8) {
    coded -= 16;
  }
  return coded + static_cast<uint32_t>(index);
}

void FilterMachine::readInstruction(FilterInstruction* in, int32_t index) {
  BitReader* r = &codeReader;
  if (r->peek16() & 0x8000) {
    in->opcode = static_cast<int32_t>(r->readBits(6)) - 24;
  } else {
    in->opcode = static_cast<int32_t>(r->readBits(4));
  }
  uint8_t f = kOpcodeFlags[in->opcode];
  in->byteMode = (f & kOpcodeHasByteMode) ? r->readBits(1) != 0 : false;
  in->op1 = in->op2 = FilterOperand{NoOperand, 0, 0, nullptr};
  int operands = f & kOpcodeOperandMask;
  if (operands > 0) readOperand(&in->op1, in->byteMode);
  if (operands > 1) readOperand(&in->op2, in->byteMode);
  if (operands == 1 && (f & (kOpcodeIsJump | kOpcodeIsCallOrReturn)) &&
      in->op1.kind == ImmediateOperand) {
    in->op1.value = relocateTarget(in->op1.value, index);
  }
}

// Up to readNumber() + 1 bytes, never past the end of the code.
void FilterMachine::readStaticData(FilterProgram* program, int32_t codeSize) {
  uint32_t n = readNumber(&codeReader) + 1;
  for (uint32_t i = 0; i < n && codeReader.bytePosition < codeSize; i++) {
    program->staticData.append(static_cast<uint8_t>(codeReader.readBits(8)));
  }
}

static void appendInstruction(FilterProgram* program, int32_t opcode, uint32_t value) {
  program->instructions.addElements(1);
  FilterInstruction* in = &program->instructions[program->instructions.length - 1];
  in->opcode = opcode;
  in->byteMode = false;
  in->op1 = in->op2 = FilterOperand{NoOperand, 0, 0, nullptr};
  in->op1.value = value;
  program->instructionCount++;
}

static bool checkByteMatches(const uint8_t* code, uint32_t size) {
  if (size == 0) return false;
  uint8_t x = 0;
  for (uint32_t i = 1; i < size; i++) x ^= code[i];
  return x == code[0];
}

// The reader's buffer holds 32 KiB: longer code is parsed only as far as it
// was copied. Bytes behind the copy read as zero bits.
void FilterMachine::parseProgram(const uint8_t* code, uint32_t size, FilterProgram* program) {
  program->instructions.setLength(0);
  program->staticData.setLength(0);
  program->instructionCount = 0;
  uint32_t copied = minOf(size, static_cast<uint32_t>(kInputSize));
  codeReader.reset();
  if (copied) copyBytes(codeReader.buffer, code, copied);
  fillBytes(codeReader.buffer + copied, 0, kInputSlack);
  if (checkByteMatches(code, size)) {
    codeReader.skip(8);
    int32_t codeSize = static_cast<int32_t>(copied);
    int32_t kind = recognizeStandardFilters ? identifyStandardFilter(code, size) : 0;
    if (kind != StandardFilterNone) {
      appendInstruction(program, OpStandardFilter, static_cast<uint32_t>(kind));
      codeSize = 0;
    }
    if (codeReader.readBits(1)) readStaticData(program, codeSize);
    while (codeReader.bytePosition < codeSize) {
      appendInstruction(program, OpNothing, 0);
      readInstruction(&program->instructions[program->instructions.length - 1],
                      program->instructionCount - 1);
    }
  }
  appendInstruction(program, OpReturn, 0);
  // Immediates and absent operands point at their own value, which a store
  // into an immediate therefore changes for later executions.
  for (size_t i = 0; i < program->instructions.length; i++) {
    FilterInstruction* in = &program->instructions[i];
    if (!in->op1.target) in->op1.target = &in->op1.value;
    if (!in->op2.target) in->op2.target = &in->op2.value;
  }
}
