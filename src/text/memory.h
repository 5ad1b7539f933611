// Memory routines: plain byte loops and blocks from the process heap. Objects
// of the system are created and destroyed through allocBlock and freeBlock.
#pragma once

#include <new>

#include "text/base.h"

void fillBytes(void* dest, int value, size_t count);
void copyBytes(void* dest, const void* source, size_t count);
// Overlapping areas are safe.
void moveBytes(void* dest, const void* source, size_t count);

// HeapAlloc on the process heap; not cleared; null on failure.
void* allocBlock(size_t size);
// HeapFree; a null block is ignored.
void freeBlock(void* block);
// allocBlock when `block` is null, else HeapReAlloc; null on failure, the old
// block then stays valid.
void* resizeBlock(void* block, size_t size);

// Like allocBlock, but a failure is fatal (failOutOfMemory).
void* allocBlockOrFail(size_t size);

// Construct and destroy objects on the process heap. createObject returns null
// when memory is short; createObjectOrFail ends the run instead.
template <typename T, typename... Args>
T* createObject(Args&&... args) {
  void* p = allocBlock(sizeof(T));
  return p ? new (p) T(static_cast<Args&&>(args)...) : nullptr;
}
template <typename T, typename... Args>
T* createObjectOrFail(Args&&... args) {
  return new (allocBlockOrFail(sizeof(T))) T(static_cast<Args&&>(args)...);
}
template <typename T>
void destroyObject(T* object) {
  if (object) {
    object->~T();
    freeBlock(object);
  }
}
