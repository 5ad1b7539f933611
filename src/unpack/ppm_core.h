// PpmCore: the state of the PPM model (variant H) and the operations that
// change it apart from coding: initialisation, learning a symbol, growing the
// context tree and halving frequencies. The decoder (PpmModel) and the
// packer's encoder both drive this one record through the coding steps of
// ppm_coding.h, so the two sides cannot drift apart.
#pragma once

#include "text/base.h"
#include "unpack/ppm_allocator.h"
#include "unpack/ppm_records.h"

constexpr uint32_t kMaxFrequency = 124;
constexpr int32_t kMaxModelOrder = 64;
constexpr uint32_t kBinaryScaleBits = 14;  // one-state contexts code out of 16384
constexpr uint32_t kAdaptationBits = 7;

// Secondary escape estimation: an adaptive mean of escape frequencies.
struct EscapeEstimator {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

struct PpmCore {
  UnitAllocator allocator;
  EscapeEstimator escapeEstimators[25][16];
  EscapeEstimator fixedEstimator;  // the 256-symbol contexts
  uint32_t currentContext = 0;     // the context being coded from
  uint32_t longestContext = 0;     // the longest context of this position
  uint32_t matchedState = 0;       // state of the last byte; 0 after an escape
  int32_t maskedCount = 0;         // symbols excluded after escapes
  int32_t escapeInit = 0;          // escape frequency for new contexts
  int32_t orderDrop = 0;           // how far currentContext is below modelOrder
  int32_t modelOrder = 0;
  // Raised by hits in the first context tried; kept unsigned because its sign
  // bit is read as a flag and a long run wraps.
  uint32_t successRun = 0;
  uint32_t successRunStart = 0;
  uint8_t exclusionStamp[256];  // == exclusionRound: excluded
  uint8_t countToEstimatorRow[256];
  uint8_t countToBinaryColumn[256];
  uint8_t highSymbolTable[256];
  uint8_t exclusionRound = 0;
  uint8_t lastWasHit = 0;
  uint8_t highSymbolFlag = 0;
  uint16_t binaryProbability[128][64];
  uint32_t restartCount = 0;  // full heaps so far (diagnostics and tests)

  PpmCore();

  // Fresh model of the given order in the current heap (which must exist).
  void initModel(int32_t order);
  // Throws the statistics away and starts over in an empty heap.
  void resetModel();
  // After a byte was coded outside the deterministic fast path.
  void learnSymbol();
  void halveFrequencies(uint8_t* context);
  void clearExclusions() {
    exclusionRound = 1;
    for (uint8_t& s : exclusionStamp) s = 0;
  }

 private:
  uint32_t extendContexts(bool skip, uint8_t* shorterState);
  uint8_t* raiseInShorter(uint8_t* shorter, uint8_t symbol);
  bool addToLongerContexts(uint8_t symbol, uint32_t frequency, uint32_t target);
  void restart() {
    restartCount++;
    resetModel();
    exclusionRound = 0;  // the caller clears the stamps before the next byte
  }
};

// The state of `symbol` among the n states at `states`, or null. Two states
// a step: this search is the inner loop of learning.
JOX_FORCEINLINE uint8_t* findState(uint8_t* states, uint32_t n, uint8_t symbol) {
  uint8_t* end = states + n * kStateSize;
  for (; states + kStateSize < end; states += 2 * kStateSize) {
    if (states[0] == symbol) return states;
    if (states[kStateSize] == symbol) return states + kStateSize;
  }
  return states != end && states[0] == symbol ? states : nullptr;
}
