// UnitAllocator: the PPM model's heap. One byte array of fixed size, counted
// in units of 12 bytes. The bottom is the text area (the decoded symbols, in
// order); above it lies the units area, where state arrays are cut from the
// bottom of the never-used gap and contexts from its top. Freed blocks go on
// one of 38 free lists by size class.
//
// References are 32-bit offsets from the heap start, so they order like
// addresses and 0 never denotes an object (the text area starts at offset 0,
// but nothing ever points at its first byte).
#pragma once

#include "text/base.h"

constexpr uint32_t kUnitSize = 12;
constexpr int kClassCount = 38;
// Zeroed bytes behind the heap: the merge step reads a stamp just past the
// units area, and a damaged state array near the top may be read a little past
// heapEnd before its count is checked.
constexpr uint32_t kHeapSlack = 256 * 6 + 64;

// Units per size class: 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, then 28 to
// 128 in steps of 4.
extern const uint8_t kClassUnits[kClassCount];
// For n units (index n - 1), the smallest class holding at least n units.
extern const uint8_t kUnitsToClass[128];

struct UnitAllocator {
  uint8_t* base = nullptr;  // heap start; references are offsets from here
  uint32_t heapSize = 0;    // configured size in bytes; 0 while no heap exists
  uint32_t heapEnd = 0;     // offset of the last valid 12-byte object
  uint32_t textEnd = 0;     // end of the text area (next symbol goes here)
  uint32_t textLimit = 0;   // the text area may not grow past this
  uint32_t unitsStart = 0;  // moves down when units are borrowed from text
  uint32_t lowFree = 0;     // the never-used gap: [lowFree, highFree)
  uint32_t highFree = 0;
  uint32_t freeLists[kClassCount] = {};
  uint64_t listsInUse = 0;     // bit c set: freeLists[c] holds a block
  uint8_t mergeCountdown = 0;  // free blocks are merged when it reaches 0
  uint32_t mergeCount = 0;     // merges so far (diagnostics and tests)

  UnitAllocator() = default;
  ~UnitAllocator() { releaseHeap(); }
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // A heap of mb MiB (kept when one of that size exists); failure to get the
  // memory is the fatal out-of-memory error.
  void startHeap(uint32_t mb);
  void releaseHeap();
  // Empties the heap: all free lists empty, text and units areas as new.
  void resetHeap();

  JOX_FORCEINLINE uint8_t* at(uint32_t ref) const { return base + ref; }
  JOX_FORCEINLINE uint32_t refOf(const uint8_t* p) const { return static_cast<uint32_t>(p - base); }
  // A context or state array: above the text and not above heapEnd.
  JOX_FORCEINLINE bool isValid(uint32_t ref) const { return ref > textEnd && ref <= heapEnd; }

  // Each returns 0 when the heap is full. The common cases (the gap, a free
  // block of the class) are inline; the rest is allocateFromRest.
  JOX_FORCEINLINE uint32_t allocateContext() {
    if (highFree != lowFree) return highFree -= kUnitSize;
    if (freeLists[0]) return popFree(0);
    return allocateFromRest(0);
  }
  JOX_FORCEINLINE uint32_t allocateUnits(uint32_t n) {
    int cls = kUnitsToClass[n - 1];
    if (freeLists[cls]) return popFree(cls);
    uint32_t bytes = kClassUnits[cls] * kUnitSize;
    if (highFree - lowFree < bytes) return allocateFromRest(cls);
    uint32_t block = lowFree;
    lowFree += bytes;
    return block;
  }
  // n units to n + 1; the old block is freed when the data moves.
  JOX_FORCEINLINE uint32_t growStates(uint32_t states, uint32_t n) {
    return kUnitsToClass[n - 1] == kUnitsToClass[n] ? states : moveToLargerClass(states, n);
  }
  // from units to fewer units; never fails.
  uint32_t shrinkStates(uint32_t states, uint32_t from, uint32_t to);
  void freeStates(uint32_t states, uint32_t n) { pushFree(states, kUnitsToClass[n - 1]); }

 private:
  JOX_FORCEINLINE void pushFree(uint32_t block, int cls) {
    storeLE32(base + block, freeLists[cls]);
    freeLists[cls] = block;
    listsInUse |= uint64_t(1) << cls;
  }
  JOX_FORCEINLINE uint32_t popFree(int cls) {
    uint32_t block = freeLists[cls];
    uint32_t next = loadLE32(base + block);
    freeLists[cls] = next;
    if (!next) listsInUse &= ~(uint64_t(1) << cls);
    return block;
  }
  uint32_t allocateFromRest(int cls);
  uint32_t moveToLargerClass(uint32_t states, uint32_t n);
  void splitBlock(uint32_t block, int from, int to);
  void mergeFreeBlocks();
  uint32_t collectFreeBlocks();
  void redistribute(uint32_t list);
};
