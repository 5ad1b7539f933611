#include "text/memory.h"

#include "archive/error_reporter.h"
#include "platform/platform.h"

void fillBytes(void* dest, int value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  for (size_t i = 0; i < count; i++) d[i] = static_cast<uint8_t>(value);
}

void copyBytes(void* dest, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; i++) d[i] = s[i];
}

void moveBytes(void* dest, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (s > d) {
    for (size_t i = 0; i < count; i++) d[i] = s[i];
  } else {
    for (size_t i = count; i > 0; i--) d[i - 1] = s[i - 1];
  }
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
