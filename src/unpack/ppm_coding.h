// The coding steps of the PPM model, written once for both directions. A
// Coder supplies the arithmetic side:
//   bool countFor(uint32_t scale)   the decoder computes its count (false when
//                                   the count is not below the scale); the
//                                   encoder just notes the scale
//   void countBinary()              the same for one-state contexts (scale 2^14)
//   bool hit(uint32_t high, int symbol)
//                                   is the coded symbol the one whose interval
//                                   ends at `high` (decoder: count < high;
//                                   encoder: symbol == the byte being coded;
//                                   symbol -1 stands for an excluded state)
//   bool mayHit(uint32_t high)      can a state below `high` be the coded one
//                                   (decoder: count < high; encoder: true)
//   lowCount, highCount             the interval of the coded event
//   void consume()                  code the interval
//   void normalise()                shift bytes in (decoder) or out (encoder)
// The model walks its states in the same order either way, so a decoder and
// an encoder driving the same PpmCore stay in step.
//
// Speed: the steps read the model fields they need before they write to the
// heap. Every heap store may alias the model (the core is built without
// strict aliasing), so a field read after a store is loaded again.
#pragma once

#include "unpack/ppm_core.h"

namespace ppm_coding {

// The heap as one coding step sees it. Only learning, which comes last,
// moves textEnd, so the bounds of a valid reference are read once.
struct HeapView {
  uint8_t* base;
  uint32_t lowest;  // textEnd + 1
  uint32_t span;    // heapEnd - textEnd

  explicit HeapView(const UnitAllocator& a)
      : base(a.base), lowest(a.textEnd + 1), span(a.heapEnd - a.textEnd) {}
  // ref > textEnd && ref <= heapEnd, with one comparison.
  JOX_FORCEINLINE bool valid(uint32_t ref) const { return ref - lowest < span; }
  JOX_FORCEINLINE uint8_t* at(uint32_t ref) const { return base + ref; }
  JOX_FORCEINLINE uint32_t refOf(const uint8_t* p) const { return static_cast<uint32_t>(p - base); }
};

constexpr uint8_t kEscapeInit[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// A context with a single state: coded as hit or escape with an adaptive
// probability out of 16384.
template <class Coder>
JOX_FORCEINLINE bool codeBinaryContext(PpmCore& m, Coder& coder, const HeapView& h, uint8_t* c) {
  uint8_t* r = singleStateOf(c);
  // Most one-state contexts predict right: start loading the next context.
  __builtin_prefetch(h.at(nextContextOf(r)));
  uint32_t symbol = r[0], frequency = r[1];
  uint32_t shorter = shorterOf(c);
  if (!h.valid(shorter) || frequency - 1 > 127) return false;
  uint8_t* shorterContext = h.at(shorter);
  uint32_t shorterCount = stateCountOf(shorterContext);
  if (shorterCount - 1 > 255) return false;
  // An escape or learning reads the shorter context's states next.
  __builtin_prefetch(h.at(statesOf(shorterContext)));
  uint32_t highFlag = m.highSymbolTable[h.at(m.matchedState)[0]];
  m.highSymbolFlag = static_cast<uint8_t>(highFlag);
  uint16_t* p = &m.binaryProbability[frequency - 1][m.countToBinaryColumn[shorterCount - 1] + m.lastWasHit +
                                                    highFlag + 2 * m.highSymbolTable[symbol] +
                                                    ((m.successRun >> 26) & 32)];
  uint32_t probability = *p;
  coder.countBinary();
  if (coder.hit(probability, static_cast<int>(symbol))) {
    *p = static_cast<uint16_t>(probability + 128 - ((probability + 32) >> kAdaptationBits));
    m.matchedState = h.refOf(r);
    m.lastWasHit = 1;
    m.successRun++;
    r[1] = static_cast<uint8_t>(frequency + (frequency < 128));
    coder.lowCount = 0;
    coder.highCount = probability;
    return true;
  }
  uint32_t lowered = probability - ((probability + 32) >> kAdaptationBits);
  *p = static_cast<uint16_t>(lowered);
  m.escapeInit = kEscapeInit[lowered >> 10];
  m.maskedCount = 1;
  m.lastWasHit = 0;
  m.matchedState = 0;
  m.exclusionStamp[symbol] = m.exclusionRound;
  coder.lowCount = probability;
  coder.highCount = 1u << kBinaryScaleBits;
  return true;
}

// A state other than the first was coded in the first context tried.
JOX_FORCEINLINE void raiseState(PpmCore& m, const HeapView& h, uint8_t* c, uint8_t* p) {
  uint32_t frequency = static_cast<uint8_t>(p[1] + 4);
  p[1] = static_cast<uint8_t>(frequency);
  setFrequencySum(c, frequencySumOf(c) + 4);
  if (frequency <= p[1 - kStateSize]) {
    m.matchedState = h.refOf(p);
    return;
  }
  swapStates(p, p - kStateSize);
  m.matchedState = h.refOf(p - kStateSize);
  if (frequency > kMaxFrequency) m.halveFrequencies(c);
}

// The first context tried, with several states and nothing excluded.
template <class Coder>
JOX_FORCEINLINE bool codeInContext(PpmCore& m, Coder& coder, const HeapView& h, uint8_t* c) {
  uint32_t states = statesOf(c);
  uint32_t count = stateCountOf(c);
  uint32_t scale = frequencySumOf(c);
  if (!h.valid(states) || count > 256 || !coder.countFor(scale)) return false;
  uint8_t* p = h.at(states);
  __builtin_prefetch(h.at(nextContextOf(p)));  // the likeliest next context
  __builtin_prefetch(h.at(shorterOf(c)));      // read by escapes and learning
  uint32_t high = p[1];
  if (coder.hit(high, p[0])) {
    uint32_t wasHit = 2 * high > scale;
    m.lastWasHit = static_cast<uint8_t>(wasHit);
    m.successRun += wasHit;
    m.matchedState = states;
    p[1] = static_cast<uint8_t>(high + 4);
    setFrequencySum(c, scale + 4);
    coder.lowCount = 0;
    coder.highCount = high;
    if (high + 4 > kMaxFrequency) m.halveFrequencies(c);
    return true;
  }
  m.lastWasHit = 0;
  for (uint8_t* end = p + count * kStateSize; (p += kStateSize) != end;) {
    high += p[1];
    if (coder.hit(high, p[0])) {
      coder.lowCount = high - p[1];
      coder.highCount = high;
      raiseState(m, h, c, p);
      return true;
    }
  }
  // Escape: every symbol of this context is excluded further down, where
  // the shorter context's states are read next.
  if (h.valid(shorterOf(c))) __builtin_prefetch(h.at(statesOf(h.at(shorterOf(c)))));
  m.highSymbolFlag = m.highSymbolTable[h.at(m.matchedState)[0]];
  m.maskedCount = static_cast<int32_t>(count);
  m.matchedState = 0;
  const uint8_t round = m.exclusionRound;
  uint8_t* stamps = m.exclusionStamp;
  for (uint8_t* s = h.at(states), *end = s + count * kStateSize; s != end; s += kStateSize) stamps[s[0]] = round;
  coder.lowCount = high;
  coder.highCount = scale;
  return true;
}

// The estimator and escape frequency for a context entered after escapes.
JOX_FORCEINLINE EscapeEstimator* chooseEstimator(PpmCore& m, const HeapView& h, uint8_t* c, int32_t unmasked,
                                                 uint32_t* escape) {
  int32_t count = static_cast<int32_t>(stateCountOf(c));
  if (count == 256) {
    *escape = 1;
    return &m.fixedEstimator;
  }
  uint8_t* shorter = h.at(shorterOf(c));
  int32_t shorterCount = static_cast<int32_t>(stateCountOf(shorter));
  __builtin_prefetch(h.at(statesOf(shorter)));  // read next if this context escapes too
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
JOX_FORCEINLINE bool codeAfterEscape(PpmCore& m, Coder& coder, const HeapView& h, uint8_t* c) {
  int32_t count = static_cast<int32_t>(stateCountOf(c));
  int32_t unmasked = count - m.maskedCount;
  if (count > 256 || unmasked <= 0 || !h.valid(statesOf(c))) return false;
  if (count != 256 && !h.valid(shorterOf(c))) return false;
  uint32_t escape;
  EscapeEstimator* e = chooseEstimator(m, h, c, unmasked, &escape);

  // First pass, without branches: the total frequency of the states not
  // excluded, two states a step. (A sound tree has exactly `unmasked` of
  // them; the passes stay within the array whatever the stamps say.)
  const uint8_t round = m.exclusionRound;
  uint8_t* stamps = m.exclusionStamp;
  uint8_t* first = h.at(statesOf(c));
  uint8_t* end = first + count * kStateSize;
  uint32_t total = 0, odd = 0;
  uint8_t* s = first;
  if (count & 1) {
    total = s[1] & (0u - (stamps[s[0]] != round));
    s += kStateSize;
  }
  for (; s != end; s += 2 * kStateSize) {
    total += s[1] & (0u - (stamps[s[0]] != round));
    odd += s[kStateSize + 1] & (0u - (stamps[s[kStateSize]] != round));
  }
  total += odd;
  uint32_t scale = escape + total;
  if (!coder.countFor(scale)) return false;

  // Second pass: the coded state. An excluded state adds nothing to the
  // running sum, so it can never be the one the count falls into.
  uint32_t high = 0;
  for (uint8_t* p = coder.mayHit(total) ? first : end; p != end; p += kStateSize) {
    uint32_t open = stamps[p[0]] != round;
    high += p[1] & (0u - open);
    if (!coder.hit(high, open ? p[0] : -1)) continue;
    coder.lowCount = high - p[1];
    coder.highCount = high;
    if (e->shift < kAdaptationBits && --e->count == 0) {
      e->sum = static_cast<uint16_t>(e->sum * 2);
      e->count = static_cast<uint8_t>(3 << e->shift++);
    }
    m.matchedState = h.refOf(p);
    m.exclusionRound = static_cast<uint8_t>(round + 1);
    m.successRun = m.successRunStart;
    p[1] = static_cast<uint8_t>(p[1] + 4);
    setFrequencySum(c, frequencySumOf(c) + 4);
    if (p[1] > kMaxFrequency) m.halveFrequencies(c);
    return true;
  }
  coder.lowCount = total;
  coder.highCount = scale;
  // Stamping the excluded states again changes nothing.
  for (uint8_t* s = first; s != end; s += kStateSize) stamps[s[0]] = round;
  e->sum = static_cast<uint16_t>(e->sum + scale);
  m.maskedCount = count;
  return true;
}

// After an escape: shorter contexts until a symbol is coded. False when
// escaping runs out of contexts or meets damage.
template <class Coder>
JOX_FORCEINLINE bool codeAfterEscapes(PpmCore& m, Coder& coder, const HeapView& h, uint8_t* c) {
  do {
    coder.normalise();
    do {
      m.orderDrop++;
      m.currentContext = shorterOf(c);
      if (!h.valid(m.currentContext)) return false;
      c = h.at(m.currentContext);
    } while (static_cast<int32_t>(stateCountOf(c)) == m.maskedCount);
    if (!codeAfterEscape(m, coder, h, c)) return false;
    coder.consume();
  } while (m.matchedState == 0);
  return true;
}

// One byte through the model: 0 to 255, or -1 when a reference leaves the
// heap, a count is out of range or escaping runs out of contexts.
template <class Coder>
JOX_FORCEINLINE int codeSymbol(PpmCore& m, Coder& coder) {
  const HeapView h(m.allocator);
  uint32_t context = m.currentContext;
  if (!h.valid(context) || m.matchedState == 0) return -1;
  uint8_t* c = h.at(context);
  bool coded = stateCountOf(c) == 1 ? codeBinaryContext(m, coder, h, c) : codeInContext(m, coder, h, c);
  if (!coded) return -1;
  coder.consume();
  if (m.matchedState == 0 && !codeAfterEscapes(m, coder, h, c)) return -1;
  uint8_t* s = h.at(m.matchedState);
  int symbol = s[0];
  uint32_t next = nextContextOf(s);
  if (m.orderDrop == 0 && next >= h.lowest) {
    m.currentContext = m.longestContext = next;
  } else {
    m.learnSymbol();
    if (m.exclusionRound == 0) m.clearExclusions();
  }
  // The next byte starts from this context: start loading it now.
  __builtin_prefetch(h.at(m.currentContext));
  coder.normalise();
  return symbol;
}

}  // namespace ppm_coding
