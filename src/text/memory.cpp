#include "text/memory.h"

#include "archive/error_reporter.h"
#include "platform/platform.h"

// The compiler's own block routines: these run on every byte of stored data.
// A count of 0 never touches the pointers (they may be null then).
void fillBytes(void* dest, int value, size_t count) {
  if (count) __builtin_memset(dest, value, count);
}

void copyBytes(void* dest, const void* source, size_t count) {
  if (count) __builtin_memcpy(dest, source, count);
}

void moveBytes(void* dest, const void* source, size_t count) {
  if (count) __builtin_memmove(dest, source, count);
}

void* allocBlock(size_t size) { return plat::heapAlloc(size); }

void freeBlock(void* block) {
  if (block) plat::heapFree(block);
}

void* resizeBlock(void* block, size_t size) {
  return block ? plat::heapRealloc(block, size) : plat::heapAlloc(size);
}

void* allocBlockOrFail(size_t size) {
  void* p = allocBlock(size);
  if (!p) failOutOfMemory();
  return p;
}
