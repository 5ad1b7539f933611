// FilterRecordWriter: the filter records of the packed stream (after main
// symbol 257 in LZ blocks, after PPM command 3 in PPM blocks), and the
// decoder's view of the filter definitions that they build up.
//
// Each standard filter kind gets one definition: its first record carries
// the code (standardFilterCode), later records name it by number, or by
// nothing when it is the definition of the record before. Registers R0 to R6
// go through the register mask; the block length is sent only when it
// differs from the length last used with that definition. Definitions live
// as long as the decoder keeps them: through a solid stream, until a
// non-solid file starts (reset()).
//
// A record:  flags F, its body length (in F's low bits, or in one or two
// bytes after it), then the body as variable-length numbers:
//   [definition number + 1]  (F & 0x80)
//   block start, relative to the decoder's position
//   [block length]           (F & 0x20)
//   [7-bit mask, one number per set register]  (F & 0x10)
//   [code size, code bytes]  (a new definition)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FilterInvocation {
  int kind;              // StandardFilterKind
  uint32_t blockStart;   // bytes after the decoder's position where the block begins
  uint32_t blockLength;
  uint8_t registerMask;  // bit i: registers[i] is sent
  uint32_t registers[7];
};

class FilterRecordWriter {
 public:
  // The decoder forgot every definition (a non-solid file begins).
  void reset();
  // The record for `f` (replacing `record`), and the decoder's state after
  // it; false, with nothing changed, for a kind without code.
  bool build(const FilterInvocation& f, std::vector<uint8_t>* record);
  // Definitions the decoder holds, and whether one is of `kind`.
  size_t definitions() const { return kinds_.size(); }
  bool defines(int kind) const;

 private:
  std::vector<int> kinds_;          // filter kind of each definition
  std::vector<uint32_t> lengths_;   // block length last used with each
  uint32_t last_ = 0;               // definition of the previous record
};
