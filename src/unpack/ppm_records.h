// The two records the PPM model keeps in its heap, read and written through
// byte pointers (state arrays are only 2-byte aligned).
//
// PpmContext, one 12-byte unit:
//   +0  stateCount      16-bit
//   +2  frequencySum    16-bit  \ or, when stateCount is 1, the single
//   +4  states          32-bit  / PpmState itself (6 bytes at +2)
//   +8  shorterContext  32-bit  (0 for the root)
// PpmState, 6 bytes:
//   +0  symbol  +1 frequency  +2 nextContext (32-bit: a context one order
//   longer, a position in the text area, or 0)
#pragma once

#include "text/base.h"

constexpr int kStateSize = 6;  // signed: p[1 - kStateSize] is the predecessor

JOX_FORCEINLINE uint16_t heapLoad16(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
JOX_FORCEINLINE uint32_t heapLoad32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
JOX_FORCEINLINE void heapStore16(uint8_t* p, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  __builtin_memcpy(p, &w, 2);
}
JOX_FORCEINLINE void heapStore32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }

// Context fields.
JOX_FORCEINLINE uint32_t stateCountOf(const uint8_t* c) { return heapLoad16(c); }
JOX_FORCEINLINE void setStateCount(uint8_t* c, uint32_t n) { heapStore16(c, n); }
JOX_FORCEINLINE uint32_t frequencySumOf(const uint8_t* c) { return heapLoad16(c + 2); }
JOX_FORCEINLINE void setFrequencySum(uint8_t* c, uint32_t v) { heapStore16(c + 2, v); }
JOX_FORCEINLINE uint32_t statesOf(const uint8_t* c) { return heapLoad32(c + 4); }
JOX_FORCEINLINE void setStates(uint8_t* c, uint32_t ref) { heapStore32(c + 4, ref); }
JOX_FORCEINLINE uint32_t shorterOf(const uint8_t* c) { return heapLoad32(c + 8); }
JOX_FORCEINLINE void setShorter(uint8_t* c, uint32_t ref) { heapStore32(c + 8, ref); }
JOX_FORCEINLINE uint8_t* singleStateOf(uint8_t* c) { return c + 2; }

// State fields.
JOX_FORCEINLINE uint32_t nextContextOf(const uint8_t* s) { return heapLoad32(s + 2); }
JOX_FORCEINLINE void setNextContext(uint8_t* s, uint32_t ref) { heapStore32(s + 2, ref); }
// A state moves as a 16-bit and a 32-bit word, both read before either is
// written (the arrays may overlap); a 6-byte memmove would be a library call.
JOX_FORCEINLINE void copyState(uint8_t* to, const uint8_t* from) {
  uint16_t head = heapLoad16(from);
  uint32_t next = heapLoad32(from + 2);
  heapStore16(to, head);
  heapStore32(to + 2, next);
}
JOX_FORCEINLINE void swapStates(uint8_t* a, uint8_t* b) {
  uint16_t headA = heapLoad16(a), headB = heapLoad16(b);
  uint32_t nextA = heapLoad32(a + 2), nextB = heapLoad32(b + 2);
  heapStore16(a, headB);
  heapStore32(a + 2, nextB);
  heapStore16(b, headA);
  heapStore32(b + 2, nextA);
}
