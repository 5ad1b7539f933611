// Filter records: a request in the compressed data that a block of the
// decoded output run through a filter program before it is written. The
// first record naming a definition carries its bytecode; later records reuse
// it by number. The decoder keeps the definitions and the pending
// invocations, and its flushWindow applies them on the way out
// (LzDecoder::readFilterFromBits, readFilterFromPpm, addFilter, clearFilters,
// flushWindow and runInvocation live in filter_records.cpp).
#pragma once

#include "text/base.h"
#include "unpack/filter_machine.h"

// Flag bits of a record's first byte (bits 0 to 2 code the body length).
enum : uint32_t {
  FilterHasNumber = 0x80,       // the body starts with a definition number
  FilterStartPlus258 = 0x40,    // 258 is added to the block start
  FilterHasLength = 0x20,       // the block length is given
  FilterHasRegisters = 0x10,    // a 7-bit register mask and values follow
  FilterHasGlobalData = 0x08,   // global data follows
};

// The most definitions one stream may hold (indices 0 to 1024).
constexpr uint32_t kMaxFilterIndex = 1024;
// Global data beyond the 64 fixed bytes that a record may carry.
constexpr uint32_t kMaxFilterData = 0x1FC0;
// Static data copied into an invocation only when it is shorter than this.
constexpr uint32_t kStaticDataLimit = 0x2000;
// Record bodies are read from a reader over at most this many bytes; reading
// stops this close to its end.
constexpr int32_t kFilterBodyGuard = 3;

// One type for a definition (in filterDefinitions) and an invocation (in
// pendingFilters).
struct FilterRecord {
  uint32_t blockStart = 0;     // invocation: window position of the block
  uint32_t blockLength = 0;    // invocation: block length in bytes
  uint32_t useCount = 0;       // definition: uses before the latest; invocation: that count
  bool deferToNextFlush = false;  // the next flush passes it by once
  uint32_t definitionIndex = 0;   // invocation: index in filterDefinitions
  FilterProgram program;
};
