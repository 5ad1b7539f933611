#include "unpack/ppm_allocator.h"

#include "archive/error_reporter.h"
#include "text/memory.h"

const uint8_t kClassUnits[kClassCount] = {1,  2,  3,  4,  6,  8,  10,  12,  15,  18,  21,  24,  28,
                                          32, 36, 40, 44, 48, 52, 56,  60,  64,  68,  72,  76,  80,
                                          84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

const uint8_t kUnitsToClass[128] = {
    0,  1,  2,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  8,  9,
    9,  9,  10, 10, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13,
    14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17,
    18, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21,
    22, 22, 22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 25, 25, 25, 25,
    26, 26, 26, 26, 27, 27, 27, 27, 28, 28, 28, 28, 29, 29, 29, 29,
    30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 33, 33, 33, 33,
    34, 34, 34, 34, 35, 35, 35, 35, 36, 36, 36, 36, 37, 37, 37, 37,
};

namespace {

// Layout of a free block while blocks are merged (byte offsets).
constexpr uint32_t kStampAt = 0;  // 16-bit kFreeStamp
constexpr uint32_t kSizeAt = 2;   // 16-bit size in units
constexpr uint32_t kNextAt = 4;   // merge list links
constexpr uint32_t kPrevAt = 8;
constexpr uint16_t kFreeStamp = 0xFFFF;

// Most state arrays are a few units long: a unit at a time (8 + 4 bytes)
// beats a library call. The blocks never overlap.
void copyUnits(uint8_t* to, const uint8_t* from, uint32_t units) {
  for (uint8_t* end = to + units * kUnitSize; to != end; to += kUnitSize, from += kUnitSize) {
    uint64_t head;
    uint32_t tail;
    __builtin_memcpy(&head, from, 8);
    __builtin_memcpy(&tail, from + 8, 4);
    __builtin_memcpy(to, &head, 8);
    __builtin_memcpy(to + 8, &tail, 4);
  }
}

}  // namespace

void UnitAllocator::startHeap(uint32_t mb) {
  uint32_t size = mb << 20;
  if (base && heapSize == size) return;
  releaseHeap();
  uint32_t allocated = size / kUnitSize * kUnitSize + kUnitSize;
  base = static_cast<uint8_t*>(allocBlock(allocated + kHeapSlack));
  if (!base) failOutOfMemory();
  heapSize = size;
  heapEnd = allocated - kUnitSize;
  // Nothing past the units area may look like a free block.
  fillBytes(base + size, 0, allocated + kHeapSlack - size);
}

void UnitAllocator::releaseHeap() {
  freeBlock(base);
  base = nullptr;
  heapSize = 0;
  heapEnd = textEnd = 0;
}

void UnitAllocator::resetHeap() {
  for (uint32_t& list : freeLists) list = 0;
  listsInUse = 0;
  textEnd = 0;
  uint32_t unitsSize = 7 * kUnitSize * (heapSize / 8 / kUnitSize);
  uint32_t textSize = heapSize - unitsSize;
  unitsStart = lowFree = textLimit = textSize;
  highFree = lowFree + unitsSize;
  mergeCountdown = 0;
}

uint32_t UnitAllocator::allocateFromRest(int cls) {
  if (mergeCountdown == 0) {
    mergeCountdown = 255;
    mergeCount++;
    mergeFreeBlocks();
    if (freeLists[cls]) return popFree(cls);
  }
  // The smallest larger class with a free block.
  uint64_t larger = listsInUse & (~uint64_t(0) << (cls + 1));
  if (larger) {
    int from = __builtin_ctzll(larger);
    uint32_t block = popFree(from);
    splitBlock(block, from, cls);
    return block;
  }
  // Last resort: borrow units from the top of the text area.
  mergeCountdown--;
  uint32_t bytes = kClassUnits[cls] * kUnitSize;
  if (textLimit - textEnd > bytes) {
    textLimit -= bytes;
    unitsStart -= bytes;
    return unitsStart;
  }
  return 0;
}

void UnitAllocator::splitBlock(uint32_t block, int from, int to) {
  uint32_t rest = block + kClassUnits[to] * kUnitSize;
  uint32_t units = kClassUnits[from] - kClassUnits[to];
  int cls = kUnitsToClass[units - 1];
  if (kClassUnits[cls] != units) {
    // No class of exactly that size: give the next smaller class its share.
    cls--;
    pushFree(rest, cls);
    rest += kClassUnits[cls] * kUnitSize;
    units -= kClassUnits[cls];
  }
  pushFree(rest, kUnitsToClass[units - 1]);
}

uint32_t UnitAllocator::moveToLargerClass(uint32_t states, uint32_t n) {
  uint32_t block = allocateUnits(n + 1);
  if (block) {
    copyUnits(base + block, base + states, n);
    pushFree(states, kUnitsToClass[n - 1]);
  }
  return block;
}

uint32_t UnitAllocator::shrinkStates(uint32_t states, uint32_t from, uint32_t to) {
  int oldClass = kUnitsToClass[from - 1];
  int newClass = kUnitsToClass[to - 1];
  if (oldClass == newClass) return states;
  if (freeLists[newClass]) {
    uint32_t block = popFree(newClass);
    copyUnits(base + block, base + states, to);
    pushFree(states, oldClass);
    return block;
  }
  splitBlock(states, oldClass, newClass);
  return states;
}

// Joins neighbouring free blocks and sorts the results back onto the free
// lists, so that requests for larger classes can be met again.
void UnitAllocator::mergeFreeBlocks() {
  if (lowFree != highFree) base[lowFree] = 0;  // the gap never merges
  uint32_t head = collectFreeBlocks();
  for (uint32_t p = head; p; p = loadLE32(base + p + kNextAt)) {
    uint32_t units = loadLE16(base + p + kSizeAt);
    for (;;) {
      uint32_t q = p + units * kUnitSize;
      if (loadLE16(base + q + kStampAt) != kFreeStamp) break;
      uint32_t more = loadLE16(base + q + kSizeAt);
      if (units + more >= 0x10000) break;
      // Unlink q from the merge list.
      uint32_t next = loadLE32(base + q + kNextAt);
      uint32_t prev = loadLE32(base + q + kPrevAt);
      if (prev) storeLE32(base + prev + kNextAt, next); else head = next;
      if (next) storeLE32(base + next + kPrevAt, prev);
      units += more;
      storeLE16(base + p + kSizeAt, static_cast<uint16_t>(units));
    }
  }
  redistribute(head);
}

// Moves every free block, class by class, to the front of one doubly linked
// merge list, stamped with its size. Returns the list head.
uint32_t UnitAllocator::collectFreeBlocks() {
  uint32_t head = 0;
  for (int cls = 0; cls < kClassCount; cls++) {
    while (freeLists[cls]) {
      uint32_t block = popFree(cls);
      uint8_t* b = base + block;
      storeLE16(b + kStampAt, kFreeStamp);
      storeLE16(b + kSizeAt, kClassUnits[cls]);
      storeLE32(b + kNextAt, head);
      storeLE32(b + kPrevAt, 0);
      if (head) storeLE32(base + head + kPrevAt, block);
      head = block;
    }
  }
  return head;
}

// Puts the merged blocks back on the free lists: 128-unit pieces first, then
// the remainder as one class, or as two when no class has its exact size.
void UnitAllocator::redistribute(uint32_t list) {
  while (list) {
    uint32_t block = list;
    uint32_t units = loadLE16(base + block + kSizeAt);
    list = loadLE32(base + block + kNextAt);
    for (; units > 128; units -= 128, block += 128 * kUnitSize) pushFree(block, kClassCount - 1);
    int cls = kUnitsToClass[units - 1];
    if (kClassUnits[cls] != units) {
      cls--;
      uint32_t tail = units - kClassUnits[cls];
      pushFree(block + (units - tail) * kUnitSize, static_cast<int>(tail) - 1);
    }
    pushFree(block, cls);
  }
}
