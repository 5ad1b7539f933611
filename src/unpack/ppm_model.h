// The PPM context model (variant H) with its range decoder and unit
// allocator. It lives inside the LZ decoder and reads its bytes from the
// decoder's input buffer.
#pragma once

#include "text/base.h"
#include "unpack/ppm_core.h"
#include "unpack/range_decoder.h"

class LzDecoder;

// The first byte of a PPM block's parameters: its top bit is the table
// block's PPM marker.
constexpr uint8_t kPpmResetFlag = 0x20;       // a memory byte follows; new model
constexpr uint8_t kPpmEscapeFlag = 0x40;      // a new escape symbol byte follows
constexpr uint8_t kPpmOrderMask = 0x1F;
// decodeBytes stopped for room or input, not for a symbol.
constexpr int kPpmRunOpen = 256;

class PpmModel {
 public:
  PpmModel() = default;
  ~PpmModel() = default;
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPM block's parameters (the first byte is the one whose top bit
  // announced the block), sets up the model and the range decoder. A new
  // escape symbol, when the block gives one, goes to *escapeSymbol.
  bool readParameters(LzDecoder* decoder, int32_t* escapeSymbol);
  // The same over any input with the LZ decoder's buffer rules (tools, tests).
  bool readParametersFrom(const PpmInput& input, int32_t* escapeSymbol);
  // 0 to 255, or -1 for damaged data.
  int decodeByte();
  // A run of bytes into out[0, room), room > 0: it stops at the escape
  // symbol (not stored), at damaged data, when room is used up, or before a
  // byte after the first when the input position has passed inputLimit (the
  // caller checks its input before every call, as before every symbol).
  // Returns the bytes stored; *stop is the escape symbol or -1 when that
  // ended the run, else kPpmRunOpen.
  int32_t decodeBytes(uint8_t* out, int32_t room, int32_t escapeSymbol, int32_t inputLimit, int* stop);
  // Releases the heap, starts a 1 MiB heap and an order-2 model.
  void resetToDefaults();
  void releaseHeap();

  // Model order code (bits 0-4 of the first parameter byte) to model order.
  static int32_t orderFromCode(uint32_t code);

  PpmCore core;
  RangeDecoder coder;
};
