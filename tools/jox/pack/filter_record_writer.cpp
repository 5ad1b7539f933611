/*
 * Builds filter records and mirrors the decoder's filter definitions. build looks the kind up in
 * kinds_ and, when it is absent, adds a definition carrying its standard code. It sets a flag bit
 * for each optional field, writes the body as bits, and frame prefixes the flags and the body
 * length. lengths_ and last_ track what the decoder remembers between records.
 */
#include "pack/filter_record_writer.h"

#include "pack/filter_code.h"

namespace {

constexpr uint8_t kNamesDefinition = 0x80;
constexpr uint8_t kGivesLength = 0x20;
constexpr uint8_t kGivesRegisters = 0x10;

// Bits fill each byte from its top bit down, and a partial last byte is zero-padded; 9 bits give 2
// bytes.
std::vector<uint8_t> bytesOf(const std::vector<bool>& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); i++) {
    if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return bytes;
}

// F with the body length coded into it, the length bytes, then the body.
void frame(uint8_t flags, const std::vector<uint8_t>& body, std::vector<uint8_t>* record) {
  size_t n = body.size();
  record->clear();
  // Lengths 1 to 6 go in F's low bits as n - 1 (n = 4 gives F | 3); 7 to 262 take one byte holding
  // n - 7; longer bodies take two big-endian bytes.
  if (n <= 6) {
    record->push_back(static_cast<uint8_t>(flags | (n - 1)));
  } else if (n <= 262) {
    record->push_back(static_cast<uint8_t>(flags | 6));
    record->push_back(static_cast<uint8_t>(n - 7));
  } else {
    record->push_back(static_cast<uint8_t>(flags | 7));
    record->push_back(static_cast<uint8_t>(n >> 8));
    record->push_back(static_cast<uint8_t>(n));
  }
  record->insert(record->end(), body.begin(), body.end());
}

}  // namespace

void FilterRecordWriter::reset() {
  kinds_.clear();
  lengths_.clear();
  last_ = 0;
}

bool FilterRecordWriter::defines(int kind) const {
  for (int k : kinds_) {
    if (k == kind) return true;
  }
  return false;
}

bool FilterRecordWriter::build(const FilterInvocation& f, std::vector<uint8_t>* record) {
  uint32_t index = 0;
  while (index < kinds_.size() && kinds_[index] != f.kind) index++;
  // When the kind is not found, index equals the slot the new definition will take.
  bool fresh = index == kinds_.size();
  std::vector<uint8_t> code;
  // Failing here leaves every member unchanged.
  if (fresh && !standardFilterCode(f.kind, &code)) return false;
  uint8_t flags = 0;
  std::vector<bool> bits;
  if (fresh || index != last_) {
    flags |= kNamesDefinition;
    FilterProgramWriter::putNumber(&bits, index + 1);  // 0 would clear every definition
  }
  FilterProgramWriter::putNumber(&bits, f.blockStart);
  // A new definition's remembered length is not set in the decoder.
  if (fresh || lengths_[index] != f.blockLength) {
    flags |= kGivesLength;
    FilterProgramWriter::putNumber(&bits, f.blockLength);
  }
  if (f.registerMask & 0x7F) {
    flags |= kGivesRegisters;
    FilterProgramWriter::putBits(&bits, f.registerMask & 0x7Fu, 7);
    for (int r = 0; r < 7; r++) {
      if (f.registerMask & (1u << r)) FilterProgramWriter::putNumber(&bits, f.registers[r]);
    }
  }
  if (fresh) {
    FilterProgramWriter::putNumber(&bits, static_cast<uint32_t>(code.size()));
    for (uint8_t b : code) FilterProgramWriter::putBits(&bits, b, 8);
    kinds_.push_back(f.kind);
    // Placeholder so that lengths_[index] exists; it is overwritten below.
    lengths_.push_back(0);
  }
  frame(flags, bytesOf(bits), record);
  lengths_[index] = f.blockLength;
  last_ = index;
  return true;
}
