// The PPM context model (variant H) with its range decoder and unit
// allocator. It lives inside the LZ decoder and reads its bytes from the
// decoder's input buffer.
#pragma once

#include "text/base.h"

class LzDecoder;

class PpmModel {
 public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPM block's parameters (the first byte is the one whose top bit
  // announced the block), sets up the model and the range decoder. A new
  // escape symbol, when the block gives one, goes to *escapeSymbol.
  bool readParameters(LzDecoder* decoder, int32_t* escapeSymbol);
  // 0 to 255, or -1 for damaged data.
  int decodeByte();
  // Releases the heap, starts a 1 MiB heap and an order-2 model.
  void resetToDefaults();
  void releaseHeap();

 private:
  LzDecoder* decoder_ = nullptr;
};
