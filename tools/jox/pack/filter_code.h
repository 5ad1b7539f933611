// Code bytes of the standard filters for filter records. The decoder knows a
// standard filter only by the length and CRC-32 of its code, so the code is
// built to that length, with the check byte (XOR of the other bytes) first and
// four free bytes chosen to give the listed CRC-32. Where a program for the
// filter machine that does the same transform fits the length, the code is
// that program (the free bytes sit in its static data), so that a decoder
// that interpreted it would produce the same output.
#pragma once

#include <cstdint>
#include <vector>

// An operand of FilterProgramWriter: a register, an immediate, memory at an
// address, at a register or at a register plus an offset, or a jump label.
enum class FilterArgForm : uint8_t { None, Register, Immediate, Memory, MemoryAt, MemoryAtOffset, Label };
struct FilterArg {
  FilterArgForm form = FilterArgForm::None;
  uint32_t value = 0;  // immediate, address, offset or label
  int reg = 0;
};

// FilterProgramWriter: writes filter machine bytecode bit by bit. Operands
// take their shortest coding; jump targets are labels, coded relative to the
// jumping instruction when close and absolute otherwise.
class FilterProgramWriter {
 public:
  typedef FilterArgForm Form;
  typedef FilterArg Arg;
  static Arg reg(int r) { return Arg{Form::Register, 0, r}; }
  static Arg imm(uint32_t v) { return Arg{Form::Immediate, v, 0}; }
  static Arg mem(uint32_t address) { return Arg{Form::Memory, address, 0}; }
  static Arg at(int r) { return Arg{Form::MemoryAt, 0, r}; }
  static Arg at(int r, uint32_t offset) { return Arg{Form::MemoryAtOffset, offset, r}; }
  static Arg to(int label) { return Arg{Form::Label, static_cast<uint32_t>(label), 0}; }
  // A jump that ends the program: past the last instruction, or to the final
  // return, which ends it when the stack is empty (R7 back at 0x40000).
  static Arg out() { return Arg{Form::Label, kOutLabel, 0}; }

  int newLabel();
  void bind(int label);  // the label names the next instruction
  void op(int opcode, Arg a = {}, Arg b = {}) { add(opcode, false, a, b); }
  void opb(int opcode, Arg a = {}, Arg b = {}) { add(opcode, true, a, b); }

  // The instructions as bits, without check byte or static data.
  std::vector<bool> bits() const;

  // Appends the variable-length coding of `v` (shortest form).
  static void putNumber(std::vector<bool>* out, uint32_t v);
  static void putBits(std::vector<bool>* out, uint32_t value, int count);

 private:
  static constexpr uint32_t kOutLabel = 0xFFFFFFFF;
  struct Instruction {
    int opcode;
    bool byteMode;
    Arg a, b;
  };
  void add(int opcode, bool byteMode, Arg a, Arg b) { code_.push_back(Instruction{opcode, byteMode, a, b}); }
  void putOperand(std::vector<bool>* out, const Arg& a, bool byteMode, int index) const;
  int labelTarget(uint32_t label, int index) const;

  std::vector<Instruction> code_;
  std::vector<int> labels_;  // instruction index of each label, -1 while unbound
};

// Fills `code` for standard filter `kind` (1 to 7); false for another kind.
bool standardFilterCode(int kind, std::vector<uint8_t>* code);

// Whether the code of `kind` is a real program of the transform (otherwise an
// empty program: with recognition off it leaves the block unchanged).
bool standardFilterCodeIsProgram(int kind);

// The program for `kind` alone (no static data), empty when there is none.
std::vector<bool> standardFilterProgramBits(int kind);
