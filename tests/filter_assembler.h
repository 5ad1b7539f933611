// A small assembler for filter machine bytecode, for tests: the check byte,
// optional static data, opcodes with their byte-mode bit, every operand form,
// and jump targets by label with the relative coding of short distances.
//
//   FilterAssembler a;
//   a.op(OpMove, reg(0), imm(5));
//   a.label("loop");
//   a.op(OpDecrement, reg(0));
//   a.op(OpJumpIfNotZero, label("loop"));
//   std::vector<uint8_t> code = a.assemble();
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace filter_asm {

enum class Form { None, Register, Immediate, Memory, MemoryRegister, MemoryRegisterOffset, Label };

struct Operand {
  Form form = Form::None;
  uint32_t value = 0;  // register number, immediate, address or offset
  int reg = 0;
  std::string name;  // label
};

inline Operand reg(int r) { return Operand{Form::Register, 0, r, {}}; }
inline Operand imm(uint32_t v) { return Operand{Form::Immediate, v, 0, {}}; }
// Memory at a fixed address, at R[r], at R[r] + offset.
inline Operand mem(uint32_t address) { return Operand{Form::Memory, address, 0, {}}; }
inline Operand at(int r) { return Operand{Form::MemoryRegister, 0, r, {}}; }
inline Operand at(int r, uint32_t offset) { return Operand{Form::MemoryRegisterOffset, offset, r, {}}; }
// A jump or call target by label; coded relative when close, else absolute.
inline Operand label(const std::string& name) { return Operand{Form::Label, 0, 0, name}; }

// Operand count and byte-mode bit of each bytecode opcode, written out again
// here so that the tests do not take them from the code under test.
inline int operandCount(int opcode) {
  static const int kCounts[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                  1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
  return kCounts[opcode];
}
inline bool hasByteMode(int opcode) {
  switch (opcode) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 9: case 10: case 11: case 12:
    case 23: case 24: case 25: case 26: case 27: case 34: case 35: case 36: case 37: case 38:
      return true;
    default:
      return false;
  }
}

class Bits {
 public:
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bits_.push_back((value >> i) & 1);
  }
  size_t size() const { return bits_.size(); }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); i++) {
      if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// The shortest coding of a variable-length number.
inline void putNumber(Bits* b, uint32_t v) {
  if (v < 16) {
    b->put(0, 2);
    b->put(v, 4);
  } else if (v < 256) {
    b->put(1, 2);
    b->put(v, 8);
  } else if (v >= 0xFFFFFF00) {
    b->put(1, 2);
    b->put(0, 4);
    b->put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    b->put(2, 2);
    b->put(v, 16);
  } else {
    b->put(3, 2);
    b->put(v >> 16, 16);
    b->put(v & 0xFFFF, 16);
  }
}

// The coded operand of a jump from instruction `from` to instruction `to`.
inline uint32_t codeJumpTarget(int from, int to) {
  int d = to - from;
  if (d >= 0 && d <= 7) return static_cast<uint32_t>(d);
  if (d >= -8 && d <= -1) return static_cast<uint32_t>(d + 16);
  if (d >= 8 && d <= 127) return static_cast<uint32_t>(d + 8);
  if (d >= -128 && d <= -9) return static_cast<uint32_t>(d + 264);
  return static_cast<uint32_t>(to + 256);
}

class FilterAssembler {
 public:
  struct Instruction {
    int opcode;
    bool byteMode;
    Operand a, b;
  };

  FilterAssembler& staticData(const std::vector<uint8_t>& data) {
    static_ = data;
    hasStatic_ = true;
    return *this;
  }
  FilterAssembler& op(int opcode, Operand a = {}, Operand b = {}) { return add(opcode, false, a, b); }
  // The byte-mode form of an opcode that has one.
  FilterAssembler& opb(int opcode, Operand a = {}, Operand b = {}) { return add(opcode, true, a, b); }
  FilterAssembler& label(const std::string& name) {
    labels_[name] = static_cast<int>(code_.size());
    return *this;
  }
  int instructionCount() const { return static_cast<int>(code_.size()); }

  // Instructions the parser will see, the final return included: zero bits
  // that pad the last byte read as one more instruction (a move of 0 to 0).
  int parsedCount() { return instructionCount() + (programBits().size() % 8 ? 1 : 0) + 1; }

  // The code bytes; the first is the check byte (XOR of all others) unless
  // a wrong one is asked for.
  std::vector<uint8_t> assemble(bool validCheckByte = true) {
    std::vector<uint8_t> body = programBits().bytes();
    uint8_t x = 0;
    for (uint8_t c : body) x ^= c;
    std::vector<uint8_t> out;
    out.push_back(validCheckByte ? x : static_cast<uint8_t>(x ^ 0x5A));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

 private:
  FilterAssembler& add(int opcode, bool byteMode, Operand a, Operand b) {
    code_.push_back(Instruction{opcode, byteMode, a, b});
    return *this;
  }

  Bits programBits() {
    Bits b;
    b.put(hasStatic_ ? 1 : 0, 1);
    if (hasStatic_) {
      putNumber(&b, static_cast<uint32_t>(static_.size() - 1));
      for (uint8_t c : static_) b.put(c, 8);
    }
    for (size_t i = 0; i < code_.size(); i++) putInstruction(&b, code_[i], static_cast<int>(i));
    return b;
  }

  void putInstruction(Bits* b, const Instruction& in, int index) {
    if (in.opcode < 8) {
      b->put(static_cast<uint32_t>(in.opcode), 4);
    } else {
      b->put(static_cast<uint32_t>(in.opcode + 24), 6);
    }
    if (hasByteMode(in.opcode)) b->put(in.byteMode ? 1 : 0, 1);
    int n = operandCount(in.opcode);
    if (n > 0) putOperand(b, in.a, in.byteMode, index);
    if (n > 1) putOperand(b, in.b, in.byteMode, index);
  }

  void putOperand(Bits* b, const Operand& o, bool byteMode, int index) {
    switch (o.form) {
      case Form::Register:
        b->put(8 | static_cast<uint32_t>(o.reg), 4);
        break;
      case Form::Immediate:
        b->put(0, 2);
        if (byteMode) {
          b->put(o.value & 0xFF, 8);
        } else {
          putNumber(b, o.value);
        }
        break;
      case Form::Label:
        b->put(0, 2);
        putNumber(b, codeJumpTarget(index, labels_.at(o.name)));
        break;
      case Form::MemoryRegister:
        b->put(2, 3);
        b->put(static_cast<uint32_t>(o.reg), 3);
        break;
      case Form::MemoryRegisterOffset:
        b->put(6, 4);
        b->put(static_cast<uint32_t>(o.reg), 3);
        putNumber(b, o.value);
        break;
      case Form::Memory:
        b->put(7, 4);
        putNumber(b, o.value);
        break;
      case Form::None:
        b->put(0, 2);  // an immediate 0 stands in for a missing operand
        putNumber(b, 0);
        break;
    }
  }

  std::vector<Instruction> code_;
  std::map<std::string, int> labels_;
  std::vector<uint8_t> static_;
  bool hasStatic_ = false;
};

}  // namespace filter_asm
