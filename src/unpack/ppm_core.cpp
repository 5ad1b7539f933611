/*
 * The PPM model's core: table setup, reset to a single root context, frequency halving, and
 * learning that grows the context tree after each coded symbol. initModel fills the lookup tables
 * and calls resetModel, which empties the heap and builds a root holding all 256 symbols. After a
 * symbol is coded, learnSymbol raises it in the shorter context, then either builds new contexts
 * from the text (extendContexts) or appends the symbol to each longer context
 * (addToLongerContexts). When the heap or text area runs out, it calls restart. All steps share
 * currentContext, longestContext, matchedState, orderDrop and the allocator's textEnd.
 */
#include "unpack/ppm_core.h"

namespace {

const uint16_t kInitialBinaryEscapes[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                           0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmCore::PpmCore() {
  fixedEstimator = {0, 0, 0};
  for (uint8_t& s : exclusionStamp) s = 0;
}

void PpmCore::initModel(int32_t order) {
  // A stamp equal to exclusionRound marks an excluded symbol; starting at 1 while every stamp is 0
  // means nothing is excluded.
  exclusionRound = 1;
  modelOrder = order;
  resetModel();
  for (int i = 0; i < 256; i++) {
    int n = i + 1;
    // By state count n: 1 gives column 0, 2 gives 2, 3 to 11 give 4, more give 6; added into the
    // binaryProbability column index.
    countToBinaryColumn[i] = static_cast<uint8_t>(n == 1 ? 0 : n == 2 ? 2 : n <= 11 ? 4 : 6);
    highSymbolTable[i] = i < 0x40 ? 0 : 8;
  }
  // 0, 1, 2, then each row index repeated one time more than the one before.
  int row = 3, left = 1, run = 1;
  // Trace: i = 3 gives row 3 once, then row 4 twice, row 5 three times; 3 + (1 + ... + 22) = 256,
  // so the last row is 24, within the 25 estimator rows.
  for (int i = 0; i < 256; i++) {
    if (i < 3) {
      countToEstimatorRow[i] = static_cast<uint8_t>(i);
      continue;
    }
    countToEstimatorRow[i] = static_cast<uint8_t>(row);
    if (--left == 0) {
      left = ++run;
      row++;
    }
  }
  // With shift already at kAdaptationBits, the adaptation step in codeAfterEscape never runs for
  // this estimator.
  fixedEstimator.shift = kAdaptationBits;
}

void PpmCore::resetModel() {
  for (uint8_t& s : exclusionStamp) s = 0;
  allocator.resetHeap();
  // Stored as a wrapped negative: order 6 gives -7. While successRun stays negative, bit 31 adds
  // 32 to the binary column; after 7 hits it reaches 0 and the offset drops.
  successRunStart = static_cast<uint32_t>(-minOf(modelOrder, 12) - 1);

  // Shorter 0 marks the root, where every walk down the shorter links stops.
  uint32_t root = allocator.allocateContext();
  currentContext = longestContext = root;
  uint8_t* c = allocator.at(root);
  setShorter(c, 0);
  orderDrop = modelOrder;
  setStateCount(c, 256);
  // 256 states of frequency 1, plus 1.
  setFrequencySum(c, 257);
  // Two states per unit, as the (count + 1) >> 1 unit counts elsewhere assume, so 128 units hold
  // 256 states.
  uint32_t states = allocator.allocateUnits(128);
  setStates(c, states);
  // A non-zero matchedState lets codeSymbol's first check pass.
  matchedState = states;
  uint8_t* s = allocator.at(states);
  for (int i = 0; i < 256; i++, s += kStateSize) {
    s[0] = static_cast<uint8_t>(i);
    s[1] = 1;
    setNextContext(s, 0);
  }
  successRun = successRunStart;
  lastWasHit = 0;

  for (int i = 0; i < 128; i++) {
    for (int k = 0; k < 8; k++) {
      // Probabilities out of 16384; each of the 8 base columns is copied to offsets 0, 8, ..., 56.
      uint16_t p = static_cast<uint16_t>(16384 - kInitialBinaryEscapes[k] / (i + 2));
      for (int m = 0; m < 64; m += 8) binaryProbability[i][k + m] = p;
    }
  }
  for (int i = 0; i < 25; i++) {
    // Row 0 starts with sum 80 and shift 3, so its first escape estimate is 80 >> 3 = 10.
    for (int k = 0; k < 16; k++) escapeEstimators[i][k] = {static_cast<uint16_t>((5 * i + 10) << 3), 3, 4};
  }
}

void PpmCore::halveFrequencies(uint8_t* c) {
  uint32_t statesRef = statesOf(c);
  uint8_t* states = allocator.at(statesRef);
  uint32_t oldCount = stateCountOf(c);
  // The matched state goes to the front, keeping the others in order.
  for (uint8_t* p = allocator.at(matchedState); p != states; p -= kStateSize) swapStates(p, p - kStateSize);
  states[1] = static_cast<uint8_t>(states[1] + 4);
  // The share of the sum held by no state; each old frequency is subtracted in the loop below.
  int32_t escape = static_cast<int32_t>(static_cast<uint16_t>(frequencySumOf(c) + 4)) - states[1];
  // With adder 0 (full order), a frequency of 1 halves to 0 and that state is dropped below.
  uint32_t adder = orderDrop != 0;
  states[1] = static_cast<uint8_t>((states[1] + adder) >> 1);
  uint32_t sum = states[1];
  for (uint32_t i = 1; i < oldCount; i++) {
    uint8_t* p = states + i * kStateSize;
    escape -= p[1];
    p[1] = static_cast<uint8_t>((p[1] + adder) >> 1);
    sum += p[1];
    if (p[1] > p[1 - kStateSize]) {
      // Insertion: keep the array sorted by decreasing frequency.
      uint8_t moved[kStateSize];
      copyState(moved, p);
      uint8_t* q = p;
      do {
        copyState(q, q - kStateSize);
        q -= kStateSize;
      } while (q != states && moved[1] > q[1 - kStateSize]);
      copyState(q, moved);
    }
  }
  uint32_t newCount = oldCount;
  // Sorted by decreasing frequency, so zeros sit at the end; each dropped state adds 1 to the
  // escape.
  if (states[(oldCount - 1) * kStateSize + 1] == 0) {
    uint32_t zeros = 0;
    while (states[(oldCount - 1 - zeros) * kStateSize + 1] == 0) zeros++;
    escape += static_cast<int32_t>(zeros);
    newCount = oldCount - zeros;
    setStateCount(c, newCount);
    // Trace: frequency 40, escape 6 gives 20 and 3, then 10 and 1, and stops at 10. The array is
    // freed and the state moves into the context itself.
    if (newCount == 1) {
      uint8_t only[kStateSize];
      copyState(only, states);
      do {
        only[1] = static_cast<uint8_t>(only[1] - (only[1] >> 1));
        escape >>= 1;
      } while (escape > 1);
      allocator.freeStates(statesRef, (oldCount + 1) >> 1);
      copyState(singleStateOf(c), only);
      matchedState = allocator.refOf(singleStateOf(c));
      return;
    }
  }
  // Escape halved rounding up: 7 adds 4.
  setFrequencySum(c, sum + static_cast<uint32_t>(escape - (escape >> 1)));
  uint32_t oldUnits = (oldCount + 1) >> 1, newUnits = (newCount + 1) >> 1;
  // Only a change in units moves data: 5 states use 3 units, 3 states use 2.
  if (oldUnits != newUnits) setStates(c, allocator.shrinkStates(statesRef, oldUnits, newUnits));
  matchedState = statesOf(c);
}

// Step one of learning: the symbol gains weight in the shorter context pc.
// Returns its state there, or null when pc was not touched.
JOX_FORCEINLINE uint8_t* PpmCore::raiseInShorter(uint8_t* pc, uint8_t symbol) {
  if (stateCountOf(pc) == 1) {
    uint8_t* p = singleStateOf(pc);
    // A single state gains 1, capped at 32.
    p[1] = static_cast<uint8_t>(p[1] + (p[1] < 32));
    return p;
  }
  uint8_t* states = allocator.at(statesOf(pc));
  uint8_t* p = findState(states, stateCountOf(pc), symbol);
  if (!p) return nullptr;  // cannot happen in a sound tree
  // One swap at most, so the order is only partly restored.
  if (p != states && p[1] >= p[1 - kStateSize]) {
    swapStates(p, p - kStateSize);
    p -= kStateSize;
  }
  if (p[1] < kMaxFrequency - 9) {
    p[1] = static_cast<uint8_t>(p[1] + 2);
    setFrequencySum(pc, frequencySumOf(pc) + 2);
  }
  return p;
}

// Adds the symbol to every context from longestContext down to (not
// including) currentContext, whose successor for it is `target`.
JOX_FORCEINLINE bool PpmCore::addToLongerContexts(uint8_t symbol, uint32_t frequency, uint32_t target) {
  UnitAllocator& a = allocator;
  uint8_t* base = a.base;
  uint32_t stop = currentContext;
  uint8_t* current = base + stop;
  uint32_t ns = stateCountOf(current);
  // For a one-state context this reads the state's symbol and frequency
  // bytes as the 16-bit sum, as the format has always done.
  uint32_t s0 = frequencySumOf(current) - ns - (frequency - 1u);
  // One more when the current context has over 3 states.
  uint32_t newContextEscape = static_cast<uint32_t>(escapeInit) + (ns > 3);
  for (uint32_t ref = longestContext; ref != stop;) {
    uint8_t* pc = base + ref;
    uint32_t k = stateCountOf(pc);
    uint32_t states, sum;
    if (k != 1) {
      states = statesOf(pc);
      // An even count fills its units exactly (4 states in 2 units), so a fifth state needs a
      // larger block first.
      if ((k & 1) == 0) {
        states = a.growStates(states, k >> 1);
        if (!states) return false;
        setStates(pc, states);
      }
      sum = frequencySumOf(pc);
      sum = static_cast<uint16_t>(sum + (2 * k < ns) + 2 * ((4 * k <= ns) & (sum <= 8 * k)));
    } else {
      states = a.allocateUnits(1);
      if (!states) return false;
      uint8_t* s = base + states;
      copyState(s, singleStateOf(pc));
      setStates(pc, states);
      // The old single state becomes a one-unit array, its frequency doubled or set to
      // kMaxFrequency - 4 when large.
      s[1] = static_cast<uint8_t>(s[1] < kMaxFrequency / 4 - 1 ? s[1] * 2 : kMaxFrequency - 4);
      sum = static_cast<uint16_t>(s[1] + newContextEscape);
    }
    uint32_t cf = 2 * frequency * (sum + 6);
    uint32_t sf = s0 + sum;
    // Example: frequency 1, sum 10, s0 20: cf = 32, sf = 30; 32 < 180, so cf = 1 + 1 + 0 = 2 and
    // sum becomes 13.
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      sum += 3;
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      sum += cf;
    }
    setFrequencySum(pc, sum);
    uint8_t* s = base + states + k * kStateSize;
    s[0] = symbol;
    s[1] = static_cast<uint8_t>(cf);
    setNextContext(s, target);
    setStateCount(pc, k + 1);
    ref = shorterOf(pc);
  }
  return true;
}

void PpmCore::learnSymbol() {
  UnitAllocator& a = allocator;
  uint8_t* base = a.base;
  uint8_t* found = base + matchedState;
  uint8_t symbol = found[0];
  uint32_t frequency = found[1];
  uint32_t next = nextContextOf(found);
  uint32_t shorter = shorterOf(base + currentContext);
  uint8_t* p = nullptr;
  // Only low-frequency symbols with a shorter context are raised.
  if (frequency < kMaxFrequency / 4 && shorter != 0) p = raiseInShorter(base + shorter, symbol);

  if (orderDrop == 0) {
    uint32_t context = extendContexts(true, p);
    setNextContext(found, context);
    currentContext = longestContext = context;
    if (!context) restart();
    return;
  }
  uint32_t textEnd = a.textEnd;
  // The symbol joins the text; target, the position after it, serves as a successor pointing into
  // the text.
  base[textEnd++] = symbol;
  a.textEnd = textEnd;
  uint32_t target = textEnd;
  if (textEnd >= a.textLimit) return restart();
  if (next) {
    // A successor not above textEnd is still a text position, so real contexts are built from it.
    if (next <= textEnd) {
      next = extendContexts(false, p);
      if (!next) return restart();
    }
    if (--orderDrop == 0) {
      target = next;
      if (longestContext != currentContext) a.textEnd = textEnd - 1;
    }
  } else {
    // No successor yet: it points at the text just after the symbol, and the next byte starts from
    // this context.
    setNextContext(found, target);
    next = currentContext;
  }
  __builtin_prefetch(base + next);  // the next byte's context, loaded while the tree grows
  if (!addToLongerContexts(symbol, frequency, target)) return restart();
  longestContext = currentContext = next;
}

// Creates the missing contexts between the matched state's text position and
// the shorter contexts that already lead there. Returns the longest new (or
// found) context, or 0 when the heap is full or the tree is unsound.
uint32_t PpmCore::extendContexts(bool skip, uint8_t* shorterState) {
  UnitAllocator& a = allocator;
  uint8_t* pc = a.at(currentContext);
  uint8_t* found = a.at(matchedState);
  uint8_t symbol = found[0];
  uint32_t up = nextContextOf(found);
  uint8_t* list[kMaxModelOrder];
  int count = 0;
  // The list holds states whose successor must become a new context.
  if (!skip) list[count++] = found;
  uint8_t* p = shorterState;
  while (shorterOf(pc) != 0) {
    pc = a.at(shorterOf(pc));
    if (!p) p = stateCountOf(pc) == 1 ? singleStateOf(pc) : findState(a.at(statesOf(pc)), stateCountOf(pc), symbol);
    if (!p) return 0;
    // The first shorter context whose state leads elsewhere gives the context to build under.
    if (nextContextOf(p) != up) {
      pc = a.at(nextContextOf(p));
      break;
    }
    if (count == kMaxModelOrder) return 0;
    list[count++] = p;
    p = nullptr;
  }
  if (count == 0) return a.refOf(pc);
  // up must be a text position inside the heap.
  if (up == 0 || up >= a.heapSize) return 0;

  uint8_t upSymbol = a.base[up];
  uint8_t upFrequency;
  if (stateCountOf(pc) != 1) {
    if (a.refOf(pc) <= a.textEnd) return 0;
    uint8_t* s = findState(a.at(statesOf(pc)), stateCountOf(pc), upSymbol);
    if (!s) return 0;
    uint32_t cf = s[1] - 1u;
    uint32_t s0 = frequencySumOf(pc) - stateCountOf(pc) - cf;
    uint32_t twice = s0 ? 2 * s0 : 1;  // s0 is never 0 in a sound tree
    // Example: s[1] = 4, sum 20, 5 states: cf = 3, s0 = 12; 6 <= 12, so 1 + (15 > 12) = 2.
    upFrequency = static_cast<uint8_t>(1 + (2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / twice));
  } else {
    upFrequency = singleStateOf(pc)[1];
  }
  // Built from the shortest listed state up; each child's successor up + 1 is the next text byte.
  for (int i = count - 1; i >= 0; i--) {
    uint32_t child = a.allocateContext();
    if (!child) return 0;
    uint8_t* c = a.at(child);
    setStateCount(c, 1);
    uint8_t* s = singleStateOf(c);
    s[0] = upSymbol;
    s[1] = upFrequency;
    setNextContext(s, up + 1);
    setShorter(c, a.refOf(pc));
    setNextContext(list[i], child);
    pc = c;
  }
  return a.refOf(pc);
}
