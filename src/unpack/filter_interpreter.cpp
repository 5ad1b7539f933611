// The interpreter of the filter machine: one handler per opcode in a table of
// 41 entries, operands resolved to addresses once per step, and a budget of
// steps that ends programs which do not end by themselves.
#include "unpack/filter_machine.h"

// Registers are read and written through byte pointers like memory cells: a
// byte-mode access must reach the low byte of a register.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter machine needs a little-endian host");

namespace {

// One interpreter step: the instruction and its resolved operand addresses.
// A handler that transfers control sets `target` and returns true.
struct Step {
  FilterMachine* machine;
  FilterInstruction* in;
  uint8_t* a1;
  uint8_t* a2;
  int32_t ip;
  int32_t count;
  uint32_t target;
};

typedef bool (*OpcodeHandler)(Step* s);

JOX_FORCEINLINE uint8_t* resolve(uint8_t* memory, const FilterOperand& op) {
  if (op.kind == MemoryOperand) return memory + ((*op.target + op.base) & kMachineMemoryMask);
  return reinterpret_cast<uint8_t*>(op.target);
}

// Byte mode reads bytes zero-extended and stores only the low byte.
JOX_FORCEINLINE uint32_t get(const Step* s, const uint8_t* a) {
  return s->in->byteMode ? *a : loadLE32(a);
}
JOX_FORCEINLINE void set(const Step* s, uint8_t* a, uint32_t v) {
  if (s->in->byteMode) {
    *a = static_cast<uint8_t>(v);
  } else {
    storeLE32(a, v);
  }
}

JOX_FORCEINLINE uint32_t zeroOrSign(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }

// The stack lives in machine memory at R7, masked like every other address.
JOX_FORCEINLINE uint8_t* stackCell(FilterMachine* m, uint32_t address) {
  return m->memory + (address & kMachineMemoryMask);
}
JOX_FORCEINLINE void push(FilterMachine* m, uint32_t v) {
  m->registers[7] -= 4;
  storeLE32(stackCell(m, m->registers[7]), v);
}
JOX_FORCEINLINE uint32_t pop(FilterMachine* m) {
  uint32_t v = loadLE32(stackCell(m, m->registers[7]));
  m->registers[7] += 4;
  return v;
}

bool opMove(Step* s) {
  set(s, s->a1, get(s, s->a2));
  return false;
}

// The difference is taken in 32 bits even in byte mode.
bool opCompare(Step* s) {
  uint32_t x = get(s, s->a1), r = x - get(s, s->a2);
  s->machine->flags = r == 0 ? kFlagZero : ((r > x ? kFlagCarry : 0) | (r & kFlagSign));
  return false;
}

bool opAdd(Step* s) {
  uint32_t x = get(s, s->a1), r = x + get(s, s->a2);
  uint32_t sign = r & kFlagSign;
  if (s->in->byteMode) {
    r &= 0xFF;
    sign = (r & 0x80) ? kFlagSign : 0;
  }
  s->machine->flags = (r < x ? kFlagCarry : 0) | (r == 0 ? kFlagZero : sign);
  set(s, s->a1, r);
  return false;
}

bool opSubtract(Step* s) {
  uint32_t x = get(s, s->a1), r = x - get(s, s->a2);
  s->machine->flags = r == 0 ? kFlagZero : ((r > x ? kFlagCarry : 0) | (r & kFlagSign));
  set(s, s->a1, r);
  return false;
}

JOX_FORCEINLINE bool jumpIf(Step* s, bool taken) {
  s->target = loadLE32(s->a1);
  return taken;
}
bool opJumpIfZero(Step* s) { return jumpIf(s, (s->machine->flags & kFlagZero) != 0); }
bool opJumpIfNotZero(Step* s) { return jumpIf(s, (s->machine->flags & kFlagZero) == 0); }
bool opJumpIfSign(Step* s) { return jumpIf(s, (s->machine->flags & kFlagSign) != 0); }
bool opJumpIfNotSign(Step* s) { return jumpIf(s, (s->machine->flags & kFlagSign) == 0); }
bool opJumpIfBelow(Step* s) { return jumpIf(s, (s->machine->flags & kFlagCarry) != 0); }
bool opJumpIfBelowOrEqual(Step* s) {
  return jumpIf(s, (s->machine->flags & (kFlagCarry | kFlagZero)) != 0);
}
bool opJumpIfAbove(Step* s) { return jumpIf(s, (s->machine->flags & (kFlagCarry | kFlagZero)) == 0); }
bool opJumpIfAboveOrEqual(Step* s) { return jumpIf(s, (s->machine->flags & kFlagCarry) == 0); }
bool opJump(Step* s) { return jumpIf(s, true); }

bool opIncrement(Step* s) {
  uint32_t r = get(s, s->a1) + 1;
  if (s->in->byteMode) r &= 0xFF;
  set(s, s->a1, r);
  s->machine->flags = zeroOrSign(r);
  return false;
}

bool opDecrement(Step* s) {
  uint32_t r = get(s, s->a1) - 1;
  set(s, s->a1, r);
  s->machine->flags = zeroOrSign(r);
  return false;
}

bool opXor(Step* s) {
  uint32_t r = get(s, s->a1) ^ get(s, s->a2);
  set(s, s->a1, r);
  s->machine->flags = zeroOrSign(r);
  return false;
}
bool opAnd(Step* s) {
  uint32_t r = get(s, s->a1) & get(s, s->a2);
  set(s, s->a1, r);
  s->machine->flags = zeroOrSign(r);
  return false;
}
bool opOr(Step* s) {
  uint32_t r = get(s, s->a1) | get(s, s->a2);
  set(s, s->a1, r);
  s->machine->flags = zeroOrSign(r);
  return false;
}
bool opTest(Step* s) {
  s->machine->flags = zeroOrSign(get(s, s->a1) & get(s, s->a2));
  return false;
}

// The value is read after R7 moves, so `push R7` stores the new R7.
bool opPush(Step* s) {
  s->machine->registers[7] -= 4;
  storeLE32(stackCell(s->machine, s->machine->registers[7]), loadLE32(s->a1));
  return false;
}
bool opPop(Step* s) {
  storeLE32(s->a1, loadLE32(stackCell(s->machine, s->machine->registers[7])));
  s->machine->registers[7] += 4;
  return false;
}

bool opCall(Step* s) {
  push(s->machine, static_cast<uint32_t>(s->ip + 1));
  s->target = loadLE32(s->a1);
  return true;
}

// An empty stack or a return index past the program ends it.
bool opReturn(Step* s) {
  FilterMachine* m = s->machine;
  if (m->registers[7] >= kMachineMemorySize) {
    s->target = 0xFFFFFFFF;
    return true;
  }
  s->target = loadLE32(stackCell(m, m->registers[7]));
  if (s->target < static_cast<uint32_t>(s->count)) m->registers[7] += 4;
  return true;
}

bool opNot(Step* s) {
  set(s, s->a1, ~get(s, s->a1));
  return false;
}

// The carry is the last bit shifted out: bit 31 of x << (y - 1).
bool opShiftLeft(Step* s) {
  uint32_t x = get(s, s->a1), y = get(s, s->a2);
  uint32_t r = x << (y & 31);
  uint32_t carry = ((x << ((y - 1) & 31)) & 0x80000000) ? kFlagCarry : 0;
  s->machine->flags = carry | zeroOrSign(r);
  set(s, s->a1, r);
  return false;
}

JOX_FORCEINLINE bool shiftRight(Step* s, bool arithmetic) {
  uint32_t x = get(s, s->a1), y = get(s, s->a2);
  uint32_t r = arithmetic ? static_cast<uint32_t>(static_cast<int32_t>(x) >> (y & 31)) : x >> (y & 31);
  uint32_t carry = ((x >> ((y - 1) & 31)) & 1) ? kFlagCarry : 0;
  s->machine->flags = carry | zeroOrSign(r);
  set(s, s->a1, r);
  return false;
}
bool opShiftRight(Step* s) { return shiftRight(s, false); }
bool opShiftRightArithmetic(Step* s) { return shiftRight(s, true); }

bool opNegate(Step* s) {
  uint32_t r = 0 - get(s, s->a1);
  s->machine->flags = r == 0 ? kFlagZero : (kFlagCarry | (r & kFlagSign));
  set(s, s->a1, r);
  return false;
}

// R0 to R7 (R7 as it was) go to R7-4 down to R7-32.
bool opPushAll(Step* s) {
  FilterMachine* m = s->machine;
  uint32_t sp = m->registers[7];
  for (int i = 0; i < 8; i++) storeLE32(stackCell(m, sp - 4 * (i + 1)), m->registers[i]);
  m->registers[7] = sp - 32;
  return false;
}
bool opPopAll(Step* s) {
  FilterMachine* m = s->machine;
  uint32_t sp = m->registers[7];
  for (int i = 0; i < 8; i++) m->registers[7 - i] = loadLE32(stackCell(m, sp + 4 * i));
  return false;
}
bool opPushFlags(Step* s) {
  push(s->machine, s->machine->flags);
  return false;
}
bool opPopFlags(Step* s) {
  s->machine->flags = pop(s->machine);
  return false;
}

bool opMoveZeroExtend(Step* s) {
  storeLE32(s->a1, *s->a2);
  return false;
}
bool opMoveSignExtend(Step* s) {
  storeLE32(s->a1, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*s->a2))));
  return false;
}

bool opExchange(Step* s) {
  uint32_t x = get(s, s->a1), y = get(s, s->a2);
  set(s, s->a1, y);
  set(s, s->a2, x);
  return false;
}
bool opMultiply(Step* s) {
  set(s, s->a1, get(s, s->a1) * get(s, s->a2));
  return false;
}
bool opDivide(Step* s) {
  uint32_t y = get(s, s->a2);
  if (y != 0) set(s, s->a1, get(s, s->a1) / y);
  return false;
}

bool opAddWithCarry(Step* s) {
  uint32_t cin = s->machine->flags & kFlagCarry;
  uint32_t x = get(s, s->a1), r = x + get(s, s->a2) + cin;
  if (s->in->byteMode) r &= 0xFF;
  bool carry = r < x || (r == x && cin);
  s->machine->flags = (carry ? kFlagCarry : 0) | zeroOrSign(r);
  set(s, s->a1, r);
  return false;
}
bool opSubtractWithBorrow(Step* s) {
  uint32_t cin = s->machine->flags & kFlagCarry;
  uint32_t x = get(s, s->a1), r = x - get(s, s->a2) - cin;
  if (s->in->byteMode) r &= 0xFF;
  bool carry = r > x || (r == x && cin);
  s->machine->flags = (carry ? kFlagCarry : 0) | zeroOrSign(r);
  set(s, s->a1, r);
  return false;
}

bool opNothing(Step*) { return false; }

bool opStandardFilter(Step* s) {
  s->machine->runStandardFilter(static_cast<int32_t>(s->in->op1.value));
  return false;
}

const OpcodeHandler kHandlers[OpStandardFilter + 1] = {
    opMove,           opCompare,           opAdd,          opSubtract,
    opJumpIfZero,     opJumpIfNotZero,     opIncrement,    opDecrement,
    opJump,           opXor,               opAnd,          opOr,
    opTest,           opJumpIfSign,        opJumpIfNotSign, opJumpIfBelow,
    opJumpIfBelowOrEqual, opJumpIfAbove,   opJumpIfAboveOrEqual, opPush,
    opPop,            opCall,              opReturn,       opNot,
    opShiftLeft,      opShiftRight,        opShiftRightArithmetic, opNegate,
    opPushAll,        opPopAll,            opPushFlags,    opPopFlags,
    opMoveZeroExtend, opMoveSignExtend,    opExchange,     opMultiply,
    opDivide,         opAddWithCarry,      opSubtractWithBorrow, opNothing,
    opStandardFilter,
};

}  // namespace

// Moving on to the next instruction costs a step without a check; a taken
// jump, call or return costs one and fails the program when the budget is
// used up. A target past the last instruction ends the program.
bool FilterMachine::interpret(FilterInstruction* instructions, int32_t count) {
  ensureMemory();
  int32_t budget = stepBudget;
  Step s;
  s.machine = this;
  s.count = count;
  s.ip = 0;
  while (s.ip >= 0 && s.ip < count) {
    FilterInstruction* in = instructions + s.ip;
    s.in = in;
    s.a1 = resolve(memory, in->op1);
    s.a2 = resolve(memory, in->op2);
    uint32_t opcode = static_cast<uint32_t>(in->opcode);
    if (opcode <= OpStandardFilter && kHandlers[opcode](&s)) {
      if (s.target >= static_cast<uint32_t>(count)) return true;
      if (--budget <= 0) return false;
      s.ip = static_cast<int32_t>(s.target);
      continue;
    }
    s.ip++;
    budget--;
  }
  return true;
}
