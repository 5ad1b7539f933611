// GrowableArray: data, length and capacity. Growing past the capacity takes
// the larger of the needed length and capacity + capacity / 4 + 32; a failed
// allocation is fatal. Elements are plain data and are not initialised.
#pragma once

#include "archive/error_reporter.h"
#include "text/memory.h"

template <typename T>
struct GrowableArray {
  T* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  GrowableArray() = default;
  explicit GrowableArray(size_t n) { allocate(n); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { clear(); }

  // Length and capacity n.
  void allocate(size_t n) {
    clear();
    if (n) data = static_cast<T*>(allocBlockOrFail(n * sizeof(T)));
    length = capacity = n;
  }
  void addElements(size_t n) {
    length += n;
    if (length > capacity) {
      size_t grown = capacity + capacity / 4 + 32;
      size_t newCapacity = length > grown ? length : grown;
      T* p = static_cast<T*>(resizeBlock(data, newCapacity * sizeof(T)));
      if (!p) failOutOfMemory();
      data = p;
      capacity = newCapacity;
    }
  }
  void setLength(size_t n) {
    if (n > capacity) {
      addElements(n - length);
    } else {
      length = n;
    }
  }
  void append(const T& item) {
    addElements(1);
    data[length - 1] = item;
  }
  void copyFrom(const GrowableArray& other) {
    setLength(other.length);
    if (other.length) copyBytes(data, other.data, other.length * sizeof(T));
  }
  void clear() {
    freeBlock(data);
    data = nullptr;
    length = capacity = 0;
  }
  T& operator[](size_t i) { return data[i]; }
  const T& operator[](size_t i) const { return data[i]; }
};
