// The coding steps of the PPM model, written once for both directions. A
// Coder supplies the arithmetic side:
//   bool countFor(uint32_t scale)   the decoder computes its count (false when
//                                   the count is not below the scale); the
//                                   encoder just notes the scale
//   void countBinary()              the same for one-state contexts (scale 2^14)
//   bool hit(uint32_t high, uint8_t symbol)
//                                   is the coded symbol the one whose interval
//                                   ends at `high` (decoder: count < high;
//                                   encoder: symbol == the byte being coded)
//   lowCount, highCount             the interval of the coded event
//   void consume()                  code the interval
//   void normalise()                shift bytes in (decoder) or out (encoder)
// The model walks its states in the same order either way, so a decoder and
// an encoder driving the same PpmCore stay in step.
#pragma once

#include "unpack/ppm_core.h"

namespace ppm_coding {

// A context with a single state: coded as hit or escape with an adaptive
// probability out of 16384.
template <class Coder>
JOX_FORCEINLINE bool codeBinaryContext(PpmCore& m, Coder& coder, uint8_t* c) {
  UnitAllocator& a = m.allocator;
  uint8_t* r = singleStateOf(c);
  uint32_t shorter = shorterOf(c);
  if (!a.isValid(shorter) || r[1] == 0 || r[1] > 128) return false;
  m.highSymbolFlag = m.highSymbolTable[a.at(m.matchedState)[0]];
  uint32_t shorterCount = stateCountOf(a.at(shorter));
  if (shorterCount - 1 > 255) return false;
  uint16_t& p = m.binaryProbability[r[1] - 1][m.countToBinaryColumn[shorterCount - 1] + m.lastWasHit +
                                              m.highSymbolFlag + 2 * m.highSymbolTable[r[0]] +
                                              ((m.successRun >> 31) ? 32 : 0)];
  coder.countBinary();
  if (coder.hit(p, r[0])) {
    m.matchedState = a.refOf(r);
    if (r[1] < 128) r[1]++;
    coder.lowCount = 0;
    coder.highCount = p;
    p = static_cast<uint16_t>(p + 128 - ((p + 32) >> kAdaptationBits));
    m.lastWasHit = 1;
    m.successRun++;
    return true;
  }
  static const uint8_t kEscapeInit[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
  coder.lowCount = p;
  p = static_cast<uint16_t>(p - ((p + 32) >> kAdaptationBits));
  coder.highCount = 1u << kBinaryScaleBits;
  m.escapeInit = kEscapeInit[p >> 10];
  m.maskedCount = 1;
  m.exclusionStamp[r[0]] = m.exclusionRound;
  m.lastWasHit = 0;
  m.matchedState = 0;
  return true;
}

// A state other than the first was coded in the first context tried.
JOX_FORCEINLINE void raiseState(PpmCore& m, uint8_t* c, uint8_t* p) {
  m.matchedState = m.allocator.refOf(p);
  p[1] = static_cast<uint8_t>(p[1] + 4);
  setFrequencySum(c, frequencySumOf(c) + 4);
  if (p[1] > p[1 - kStateSize]) {
    swapStates(p, p - kStateSize);
    m.matchedState -= kStateSize;
    if (p[1 - kStateSize] > kMaxFrequency) m.halveFrequencies(c);
  }
}

// The first context tried, with several states and nothing excluded.
template <class Coder>
JOX_FORCEINLINE bool codeInContext(PpmCore& m, Coder& coder, uint8_t* c) {
  UnitAllocator& a = m.allocator;
  uint8_t* p = a.at(statesOf(c));
  uint32_t count = stateCountOf(c);
  uint32_t scale = frequencySumOf(c);
  if (count > 256 || !coder.countFor(scale)) return false;
  uint32_t high = p[1];
  if (coder.hit(high, p[0])) {
    coder.lowCount = 0;
    coder.highCount = high;
    m.lastWasHit = 2 * high > scale;
    m.successRun += m.lastWasHit;
    m.matchedState = a.refOf(p);
    p[1] = static_cast<uint8_t>(high + 4);
    setFrequencySum(c, scale + 4);
    if (high + 4 > kMaxFrequency) m.halveFrequencies(c);
    return true;
  }
  if (m.matchedState == 0) return false;
  m.lastWasHit = 0;
  for (uint32_t i = 1; i < count; i++) {
    p += kStateSize;
    high += p[1];
    if (coder.hit(high, p[0])) {
      coder.lowCount = high - p[1];
      coder.highCount = high;
      raiseState(m, c, p);
      return true;
    }
  }
  // Escape: every symbol of this context is excluded further down.
  m.highSymbolFlag = m.highSymbolTable[a.at(m.matchedState)[0]];
  coder.lowCount = high;
  coder.highCount = scale;
  uint8_t* s = a.at(statesOf(c));
  for (uint32_t i = 0; i < count; i++, s += kStateSize) m.exclusionStamp[s[0]] = m.exclusionRound;
  m.maskedCount = static_cast<int32_t>(count);
  m.matchedState = 0;
  return true;
}

// The estimator and escape frequency for a context entered after escapes.
JOX_FORCEINLINE EscapeEstimator* chooseEstimator(PpmCore& m, uint8_t* c, int32_t unmasked, uint32_t* escape) {
  int32_t count = static_cast<int32_t>(stateCountOf(c));
  if (count == 256) {
    *escape = 1;
    return &m.fixedEstimator;
  }
  int32_t shorterCount = static_cast<int32_t>(stateCountOf(m.allocator.at(shorterOf(c))));
  int32_t column = (unmasked < shorterCount - count) + 2 * (frequencySumOf(c) < 11u * count) +
                   4 * (m.maskedCount > unmasked) + m.highSymbolFlag;
  EscapeEstimator* e = &m.escapeEstimators[m.countToEstimatorRow[unmasked - 1]][column];
  uint32_t r = e->sum >> e->shift;
  e->sum = static_cast<uint16_t>(e->sum - r);
  *escape = r ? r : 1;
  return e;
}

// A shorter context after escapes: excluded symbols are skipped.
template <class Coder>
JOX_FORCEINLINE bool codeAfterEscape(PpmCore& m, Coder& coder, uint8_t* c) {
  UnitAllocator& a = m.allocator;
  int32_t count = static_cast<int32_t>(stateCountOf(c));
  int32_t unmasked = count - m.maskedCount;
  if (count > 256 || unmasked <= 0 || !a.isValid(statesOf(c))) return false;
  if (count != 256 && !a.isValid(shorterOf(c))) return false;
  uint32_t escape;
  EscapeEstimator* e = chooseEstimator(m, c, unmasked, &escape);

  // Every state is looked at (the excluded ones cost nothing but a compare);
  // a sound tree has exactly `unmasked` states that are not excluded.
  uint8_t* collected[256];
  int32_t found = 0;
  uint32_t total = 0;
  const uint8_t round = m.exclusionRound;
  const uint8_t* stamps = m.exclusionStamp;
  uint8_t* s = a.at(statesOf(c));
  for (uint8_t* end = s + count * kStateSize; s != end; s += kStateSize) {
    uint32_t open = stamps[s[0]] != round;
    collected[found] = s;
    found += open;
    total += open ? s[1] : 0;
  }
  if (found != unmasked) return false;
  uint32_t scale = escape + total;
  if (!coder.countFor(scale)) return false;

  uint32_t high = 0;
  for (int32_t i = 0; i < found; i++) {
    uint8_t* p = collected[i];
    high += p[1];
    if (!coder.hit(high, p[0])) continue;
    coder.lowCount = high - p[1];
    coder.highCount = high;
    if (e->shift < kAdaptationBits && --e->count == 0) {
      e->sum = static_cast<uint16_t>(e->sum * 2);
      e->count = static_cast<uint8_t>(3 << e->shift++);
    }
    m.matchedState = a.refOf(p);
    p[1] = static_cast<uint8_t>(p[1] + 4);
    setFrequencySum(c, frequencySumOf(c) + 4);
    if (p[1] > kMaxFrequency) m.halveFrequencies(c);
    m.exclusionRound++;
    m.successRun = m.successRunStart;
    return true;
  }
  coder.lowCount = total;
  coder.highCount = scale;
  for (int32_t i = 0; i < found; i++) m.exclusionStamp[collected[i][0]] = m.exclusionRound;
  e->sum = static_cast<uint16_t>(e->sum + scale);
  m.maskedCount = count;
  return true;
}

// One byte through the model: 0 to 255, or -1 when a reference leaves the
// heap, a count is out of range or escaping runs out of contexts.
template <class Coder>
JOX_FORCEINLINE int codeSymbol(PpmCore& m, Coder& coder) {
  UnitAllocator& a = m.allocator;
  if (!a.isValid(m.currentContext) || m.matchedState == 0) return -1;
  uint8_t* c = a.at(m.currentContext);
  if (stateCountOf(c) != 1) {
    if (!a.isValid(statesOf(c)) || !codeInContext(m, coder, c)) return -1;
  } else if (!codeBinaryContext(m, coder, c)) {
    return -1;
  }
  coder.consume();
  while (m.matchedState == 0) {
    coder.normalise();
    do {
      m.orderDrop++;
      m.currentContext = shorterOf(c);
      if (!a.isValid(m.currentContext)) return -1;
      c = a.at(m.currentContext);
    } while (static_cast<int32_t>(stateCountOf(c)) == m.maskedCount);
    if (!codeAfterEscape(m, coder, c)) return -1;
    coder.consume();
  }
  uint8_t* s = a.at(m.matchedState);
  int symbol = s[0];
  uint32_t next = nextContextOf(s);
  if (m.orderDrop == 0 && next > a.textEnd) {
    m.currentContext = m.longestContext = next;
  } else {
    m.learnSymbol();
    if (m.exclusionRound == 0) m.clearExclusions();
  }
  // The next byte starts from this context: start loading it now.
  __builtin_prefetch(a.at(m.currentContext));
  coder.normalise();
  return symbol;
}

}  // namespace ppm_coding
