// The code bytes of the standard filters: a program for the filter machine
// (or an empty one where none fits), laid out to the listed length, and four
// free bytes of static data solved so that the code has the listed CRC-32.
#include "pack/filter_code.h"

#include "crypto/crc32.h"
#include "unpack/filter_machine.h"

// ---- FilterProgramWriter ----------------------------------------------------------

int FilterProgramWriter::newLabel() {
  labels_.push_back(-1);
  return static_cast<int>(labels_.size()) - 1;
}

void FilterProgramWriter::bind(int label) { labels_[label] = static_cast<int>(code_.size()); }

void FilterProgramWriter::putBits(std::vector<bool>* out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; i--) out->push_back(((value >> i) & 1) != 0);
}

// 00 + 4 bits, 01 + 8 bits (16 to 255), 01 0000 + 8 bits (-256 to -1),
// 10 + 16 bits, 11 + 32 bits.
void FilterProgramWriter::putNumber(std::vector<bool>* out, uint32_t v) {
  if (v < 16) {
    putBits(out, v, 6);
  } else if (v < 256) {
    putBits(out, 1, 2);
    putBits(out, v, 8);
  } else if (v >= 0xFFFFFF00) {
    putBits(out, 1, 2);
    putBits(out, 0, 4);
    putBits(out, v & 0xFF, 8);
  } else if (v < 0x10000) {
    putBits(out, 2, 2);
    putBits(out, v, 16);
  } else {
    putBits(out, 3, 2);
    putBits(out, v, 32);
  }
}

// Relative codes: 0-7 forward as is, -8..-1 as 8-15, +8..+127 as 16-135,
// -128..-9 as 136-255; anything else absolute, plus 256.
static uint32_t codeJumpTarget(int from, int to) {
  int d = to - from;
  if (d >= 0 && d <= 7) return static_cast<uint32_t>(d);
  if (d >= -8 && d <= -1) return static_cast<uint32_t>(d + 16);
  if (d >= 8 && d <= 127) return static_cast<uint32_t>(d + 8);
  if (d >= -128 && d <= -9) return static_cast<uint32_t>(d + 264);
  return static_cast<uint32_t>(to + 256);
}

// Leaving the program: in the first eight instructions a short backward
// distance reaches below index 0, which as an unsigned index lies past the
// end; later, a jump to the end of the code (which runs the final return).
int FilterProgramWriter::labelTarget(uint32_t label, int index) const {
  if (label != kOutLabel) return labels_[label];
  return index < 8 ? index - 8 : static_cast<int>(code_.size());
}

void FilterProgramWriter::putOperand(std::vector<bool>* out, const Arg& a, bool byteMode,
                                     int index) const {
  switch (a.form) {
    case Form::Register:
      putBits(out, 8u | static_cast<uint32_t>(a.reg), 4);
      break;
    case Form::None:
    case Form::Immediate:
      putBits(out, 0, 2);
      if (byteMode) {
        putBits(out, a.value & 0xFF, 8);
      } else {
        putNumber(out, a.value);
      }
      break;
    case Form::Label:
      putBits(out, 0, 2);
      putNumber(out, codeJumpTarget(index, labelTarget(a.value, index)));
      break;
    case Form::MemoryAt:
      putBits(out, 0x10 | static_cast<uint32_t>(a.reg), 6);
      break;
    case Form::MemoryAtOffset:
      putBits(out, 0x30 | static_cast<uint32_t>(a.reg), 7);
      putNumber(out, a.value);
      break;
    case Form::Memory:
      putBits(out, 7, 4);
      putNumber(out, a.value);
      break;
  }
}

std::vector<bool> FilterProgramWriter::bits() const {
  std::vector<bool> out;
  for (size_t i = 0; i < code_.size(); i++) {
    const Instruction& in = code_[i];
    if (in.opcode < 8) {
      putBits(&out, static_cast<uint32_t>(in.opcode), 4);
    } else {
      putBits(&out, static_cast<uint32_t>(in.opcode + 24), 6);
    }
    uint8_t flags = kOpcodeFlags[in.opcode];
    if (flags & kOpcodeHasByteMode) out.push_back(in.byteMode);
    int operands = flags & kOpcodeOperandMask;
    if (operands > 0) putOperand(&out, in.a, in.byteMode, static_cast<int>(i));
    if (operands > 1) putOperand(&out, in.b, in.byteMode, static_cast<int>(i));
  }
  return out;
}

// ---- the programs ------------------------------------------------------------------
//
// Each program does what the native standard filter does, given the registers
// the decoder sets for a record that overrides none but the filter's own
// parameters: R0 = R1 = R2 = 0 unless they are parameters, R3 = the global
// area (0x3C000), R4 = the block length, R6 = the file position.

namespace {

typedef FilterProgramWriter W;

// Call (and jump) addresses: 4 <= N < 0x3C000, scan i < N - 4 for the marker
// bytes, turn each following address a back into a displacement. R0 (i) and
// R1 start at 0.
void writeX86Program(W& w, bool jumpsToo) {
  int top = w.newLabel(), positive = w.newLabel(), store = w.newLabel(), skip = w.newLabel();
  w.op(OpCompare, W::reg(4), W::reg(3));  // N >= 0x3C000, or negative
  w.op(OpJumpIfAboveOrEqual, W::out());
  w.op(OpSubtract, W::reg(4), W::imm(4));  // R4 = N - 4
  w.op(OpJumpIfBelow, W::out());
  w.op(OpIncrement, W::reg(1));
  w.op(OpShiftLeft, W::reg(1), W::imm(24));  // R1 = 0x1000000
  w.bind(top);
  w.op(OpCompare, W::reg(0), W::reg(4));
  w.op(OpJumpIfAboveOrEqual, W::out());
  w.op(OpMoveZeroExtend, W::reg(2), W::at(0));
  w.op(OpIncrement, W::reg(0));
  if (jumpsToo) w.op(OpAnd, W::reg(2), W::imm(0xFE));  // 0xE8 or 0xE9
  w.op(OpSubtract, W::reg(2), W::imm(0xE8));  // leaves R2 = 0 at a marker
  w.op(OpJumpIfNotZero, W::to(top));
  w.op(OpMove, W::reg(3), W::reg(0));
  w.op(OpAdd, W::reg(3), W::reg(6));  // o = i + file position
  w.op(OpAdd, W::reg(2), W::at(0));   // a, with its sign in the flags
  w.op(OpJumpIfNotSign, W::to(positive));
  w.op(OpAdd, W::reg(3), W::reg(2));  // a < 0: a + o >= 0 gives a + 0x1000000
  w.op(OpJumpIfSign, W::to(skip));
  w.op(OpAdd, W::reg(2), W::reg(1));
  w.op(OpJump, W::to(store));
  w.bind(positive);  // 0 <= a < 0x1000000 gives a - o
  w.op(OpCompare, W::reg(2), W::reg(1));
  w.op(OpJumpIfAboveOrEqual, W::to(skip));
  w.op(OpSubtract, W::reg(2), W::reg(3));
  w.bind(store);
  w.op(OpMove, W::at(0), W::reg(2));
  w.bind(skip);
  w.op(OpAdd, W::reg(0), W::imm(4));
  w.op(OpJump, W::to(top));
}

// Branch targets in IA-64 bundles: 21 <= N < 0x3C000, bundles at i < N - 21.
// The slot mask of a template (by (byte & 0x1F) - 16, halved) comes from a
// packed table of 3-bit entries; the 20-bit field of a slot moves by
// ((v - f) & 0xFFFFF) - v, added in place. R0 (i) starts at 0.
void writeIa64Program(W& w) {
  int top = w.newLabel(), slot = w.newLabel(), nextSlot = w.newLabel(), next = w.newLabel();
  w.op(OpCompare, W::reg(4), W::reg(3));  // N >= 0x3C000, or negative
  w.op(OpJumpIfAboveOrEqual, W::out());
  w.op(OpSubtract, W::reg(4), W::imm(21));  // R4 = N - 21
  w.op(OpJumpIfBelowOrEqual, W::out());
  w.op(OpShiftRight, W::reg(6), W::imm(4));  // f: bundle number of the block start
  w.bind(top);
  w.op(OpCompare, W::reg(0), W::reg(4));
  w.op(OpJumpIfAboveOrEqual, W::out());
  w.op(OpMoveZeroExtend, W::reg(2), W::at(0));
  w.op(OpAnd, W::reg(2), W::imm(0x1F));
  w.op(OpSubtract, W::reg(2), W::imm(16));
  w.op(OpJumpIfSign, W::to(next));
  w.op(OpShiftRight, W::reg(2), W::imm(1));
  w.op(OpMultiply, W::reg(2), W::imm(3));
  w.op(OpMove, W::reg(1), W::reg(2));
  w.op(OpMove, W::reg(2), W::imm(0x104E34));  // 4, 6, 0, 7, 4, 0, 4, 0 in 3 bits each
  w.op(OpShiftRight, W::reg(2), W::reg(1));  // bit s: slot s may hold a branch
  w.op(OpMove, W::reg(5), W::reg(0));
  w.op(OpMove, W::reg(1), W::imm(2));  // slot s: fields at bytes 5s + 2 and 5s + 5, shifted s + 2
  w.bind(slot);
  w.op(OpTest, W::reg(2), W::imm(1));
  w.op(OpJumpIfZero, W::to(nextSlot));
  w.op(OpMove, W::reg(3), W::at(5, 5));
  w.op(OpShiftRight, W::reg(3), W::reg(1));
  w.op(OpAnd, W::reg(3), W::imm(15));
  w.op(OpCompare, W::reg(3), W::imm(5));
  w.op(OpJumpIfNotZero, W::to(nextSlot));
  w.op(OpMove, W::reg(3), W::at(5, 2));
  w.op(OpShiftRight, W::reg(3), W::reg(1));
  w.op(OpAnd, W::reg(3), W::imm(0xFFFFF));  // v
  w.op(OpPush, W::reg(3));
  w.op(OpSubtract, W::reg(3), W::reg(6));
  w.op(OpAnd, W::reg(3), W::imm(0xFFFFF));
  w.op(OpSubtract, W::reg(3), W::at(7));
  w.op(OpPop, W::imm(0));  // drop v
  w.op(OpShiftLeft, W::reg(3), W::reg(1));
  w.op(OpAdd, W::at(5, 2), W::reg(3));
  w.bind(nextSlot);
  w.op(OpShiftRight, W::reg(2), W::imm(1));
  w.op(OpAdd, W::reg(5), W::imm(5));
  w.op(OpIncrement, W::reg(1));
  w.op(OpCompare, W::reg(1), W::imm(5));
  w.op(OpJumpIfBelow, W::to(slot));
  w.bind(next);
  w.op(OpAdd, W::reg(0), W::imm(16));
  w.op(OpIncrement, W::reg(6));
  w.op(OpJump, W::to(top));
}

// The predictor of one RGB byte into R3: the left byte p (R6), or when the
// upper row exists the one of p, u and ul closest to p + u - ul. The
// distances |u - ul|, |p - ul| and |p + u - 2ul| are compared as squares.
void writeRgbPredictor(W& w, int noPrediction) {
  int notLeft = w.newLabel(), upperLeft = w.newLabel(), picked = w.newLabel();
  w.op(OpMove, W::reg(3), W::reg(6));  // the left byte, unless there is an upper row
  w.op(OpMove, W::reg(1), W::reg(5));
  w.op(OpSubtract, W::reg(1), W::reg(0));  // i - w, signed, at least 3
  w.op(OpTest, W::reg(1), W::reg(1));
  w.op(OpJumpIfSign, W::to(noPrediction));
  w.op(OpCompare, W::reg(1), W::imm(3));
  w.op(OpJumpIfBelow, W::to(noPrediction));
  w.op(OpAdd, W::reg(1), W::reg(4));
  w.op(OpMoveZeroExtend, W::reg(3), W::at(1));         // u
  w.op(OpMoveZeroExtend, W::reg(1), W::at(1, 0xFFFFFFFD));  // ul
  w.op(OpPush, W::reg(3));
  w.op(OpPush, W::reg(1));
  w.op(OpSubtract, W::reg(3), W::reg(1));  // u - ul
  w.op(OpNegate, W::reg(1));
  w.op(OpAdd, W::reg(1), W::reg(6));  // p - ul
  w.op(OpPush, W::reg(1));
  w.op(OpAdd, W::reg(1), W::reg(3));
  w.op(OpMultiply, W::reg(1), W::reg(1));  // c = (p + u - 2ul)^2
  w.op(OpMultiply, W::reg(3), W::reg(3));  // a = (u - ul)^2
  w.op(OpPush, W::reg(1));                 // stack: c, p - ul, ul, u
  w.op(OpMove, W::reg(1), W::at(7, 4));
  w.op(OpMultiply, W::reg(1), W::reg(1));  // b = (p - ul)^2
  w.op(OpCompare, W::reg(3), W::reg(1));
  w.op(OpJumpIfAbove, W::to(notLeft));
  w.op(OpCompare, W::reg(3), W::at(7));
  w.op(OpJumpIfAbove, W::to(notLeft));
  w.op(OpMove, W::reg(3), W::reg(6));
  w.op(OpJump, W::to(picked));
  w.bind(notLeft);
  w.op(OpCompare, W::reg(1), W::at(7));
  w.op(OpJumpIfAbove, W::to(upperLeft));
  w.op(OpMove, W::reg(3), W::at(7, 12));
  w.op(OpJump, W::to(picked));
  w.bind(upperLeft);
  w.op(OpMove, W::reg(3), W::at(7, 8));
  w.bind(picked);
  w.op(OpAdd, W::reg(7), W::imm(16));
}

// Pixels of three bytes: writes N to 0x3C020; N < 0x1E000 and start >= 0.
// Channel by channel each byte is its predictor minus the input byte; then
// green is added back to red and blue from `start` on. The stack holds k and
// start; R2 (the input position) starts at 0.
void writeRgbProgram(W& w) {
  int channel = w.newLabel(), inner = w.newLabel(), noPrediction = w.newLabel(),
      endChannel = w.newLabel(), green = w.newLabel(), greenLoop = w.newLabel();
  w.op(OpMove, W::at(3, kFieldOutputStart), W::reg(4));
  w.op(OpCompare, W::reg(4), W::imm(0x1E000));  // N >= 0x1E000, or negative
  w.op(OpJumpIfAboveOrEqual, W::out());
  w.op(OpTest, W::reg(1), W::reg(1));
  w.op(OpJumpIfSign, W::out());
  w.op(OpPush, W::reg(1));  // start
  w.op(OpPush, W::reg(2));  // k = 0
  w.op(OpSubtract, W::reg(0), W::imm(3));  // w
  w.bind(channel);
  w.op(OpMove, W::reg(5), W::at(7));  // i = k
  w.op(OpCompare, W::reg(5), W::imm(3));
  w.op(OpJumpIfAboveOrEqual, W::to(green));
  w.op(OpXor, W::reg(6), W::reg(6));  // p = 0
  w.bind(inner);
  w.op(OpCompare, W::reg(5), W::reg(4));
  w.op(OpJumpIfAboveOrEqual, W::to(endChannel));
  writeRgbPredictor(w, noPrediction);
  w.bind(noPrediction);
  w.opb(OpSubtract, W::reg(3), W::at(2));  // p = predictor - input byte
  w.op(OpIncrement, W::reg(2));
  w.op(OpMove, W::reg(6), W::reg(3));
  w.op(OpMove, W::reg(1), W::reg(5));
  w.op(OpAdd, W::reg(1), W::reg(4));
  w.opb(OpMove, W::at(1), W::reg(6));
  w.op(OpAdd, W::reg(5), W::imm(3));
  w.op(OpJump, W::to(inner));
  w.bind(endChannel);
  w.op(OpIncrement, W::at(7));
  w.op(OpJump, W::to(channel));
  w.bind(green);
  w.op(OpPop, W::reg(5));
  w.op(OpPop, W::reg(5));  // start
  w.op(OpMove, W::reg(1), W::reg(4));
  w.op(OpSubtract, W::reg(1), W::imm(2));
  w.op(OpJumpIfBelow, W::out());
  w.bind(greenLoop);
  w.op(OpCompare, W::reg(5), W::reg(1));
  w.op(OpJumpIfAboveOrEqual, W::out());
  w.op(OpMove, W::reg(3), W::reg(5));
  w.op(OpAdd, W::reg(3), W::reg(4));
  w.op(OpMoveZeroExtend, W::reg(0), W::at(3, 1));
  w.opb(OpAdd, W::at(3), W::reg(0));
  w.opb(OpAdd, W::at(3, 2), W::reg(0));
  w.op(OpAdd, W::reg(5), W::imm(3));
  w.op(OpJump, W::to(greenLoop));
}

}  // namespace

std::vector<bool> standardFilterProgramBits(int kind) {
  W w;
  switch (kind) {
    case StandardFilterX86Call:
      writeX86Program(w, false);
      break;
    case StandardFilterX86CallJump:
      writeX86Program(w, true);
      break;
    case StandardFilterIa64:
      writeIa64Program(w);
      break;
    case StandardFilterRgb:
      writeRgbProgram(w);
      break;
    default:
      return {};
  }
  return w.bits();
}

// ---- laying out and solving the code ------------------------------------------------

namespace {

constexpr int kFreeBits = 32;

// Check byte, the static-data bit, the static data (the free bytes first,
// then `extra` zero bytes), the program and zero bits up to `length` bytes.
// Zero bits behind the program read as moves of 0 into an immediate: harmless.
bool layOut(const std::vector<bool>& program, uint32_t length, uint32_t freeValue, int extra,
            std::vector<uint8_t>* code) {
  std::vector<bool> bits;
  FilterProgramWriter::putBits(&bits, 0, 8);
  bits.push_back(true);
  FilterProgramWriter::putNumber(&bits, static_cast<uint32_t>(4 + extra - 1));
  FilterProgramWriter::putBits(&bits, freeValue, kFreeBits);
  FilterProgramWriter::putBits(&bits, 0, 8 * extra);
  bits.insert(bits.end(), program.begin(), program.end());
  if (bits.size() > 8 * static_cast<size_t>(length)) return false;
  bits.resize(8 * static_cast<size_t>(length), false);
  code->assign(length, 0);
  for (size_t i = 0; i < bits.size(); i++) {
    if (bits[i]) (*code)[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  for (uint32_t i = 1; i < length; i++) (*code)[0] ^= (*code)[i];
  return true;
}

uint32_t crcOf(const std::vector<uint8_t>& code) {
  return ~Crc32::update(0xFFFFFFFF, code.data(), code.size());
}

// The CRC-32 of the laid-out code is affine in the free bits over GF(2):
// crc(x) = crc(0) XOR the columns of the set bits. Gaussian elimination finds
// x with crc(x) = wanted, unless the columns do not span.
bool solveFreeBits(const std::vector<bool>& program, uint32_t length, int extra, uint32_t wanted,
                   uint32_t* freeValue) {
  std::vector<uint8_t> code;
  if (!layOut(program, length, 0, extra, &code)) return false;
  uint32_t base = crcOf(code);
  uint32_t basis[32] = {}, combination[32] = {};
  for (int j = 0; j < kFreeBits; j++) {
    layOut(program, length, 1u << j, extra, &code);
    uint32_t v = crcOf(code) ^ base, m = 1u << j;
    for (int b = 31; b >= 0 && v; b--) {
      if (!((v >> b) & 1)) continue;
      if (!basis[b]) {
        basis[b] = v;
        combination[b] = m;
        break;
      }
      v ^= basis[b];
      m ^= combination[b];
    }
  }
  uint32_t t = wanted ^ base, x = 0;
  for (int b = 31; b >= 0; b--) {
    if (!((t >> b) & 1)) continue;
    if (!basis[b]) return false;
    t ^= basis[b];
    x ^= combination[b];
  }
  *freeValue = x;
  return true;
}

const StandardFilterSignature* signatureOf(int kind) {
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.kind == kind) return &s;
  }
  return nullptr;
}

// The program when it fits the length, else the empty program; a few
// lengths of static data in case one set of free bits does not span.
bool buildCode(int kind, std::vector<uint8_t>* code, bool* isProgram) {
  const StandardFilterSignature* s = signatureOf(kind);
  if (!s) return false;
  for (bool useProgram : {true, false}) {
    std::vector<bool> program;
    if (useProgram) {
      program = standardFilterProgramBits(kind);
      if (program.empty()) continue;
    }
    for (int extra = 0; extra < 4; extra++) {
      uint32_t freeValue;
      if (solveFreeBits(program, s->codeLength, extra, s->crc, &freeValue)) {
        *isProgram = useProgram;
        return layOut(program, s->codeLength, freeValue, extra, code);
      }
    }
  }
  return false;
}

}  // namespace

bool standardFilterCode(int kind, std::vector<uint8_t>* code) {
  bool isProgram;
  return buildCode(kind, code, &isProgram);
}

bool standardFilterCodeIsProgram(int kind) {
  std::vector<uint8_t> code;
  bool isProgram = false;
  return buildCode(kind, &code, &isProgram) && isProgram;
}
