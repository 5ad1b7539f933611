// LzDecoder: turns the packed data of one file (compression versions 29 and
// 36) into its unpacked bytes through a 4 MiB circular window. LZ blocks use
// four Huffman tables; PPM blocks use the context model; either may define
// filters that transform output blocks before they are written. In a solid
// stream all state carries over from one file to the next.
#pragma once

#include "archive/growable_array.h"
#include "text/base.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"
#include "unpack/huffman_table.h"
#include "unpack/ppm_model.h"

class PackedStream;
struct FilterRecord;

constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kWindowMask = 0x3FFFFF;

enum BlockMode : int32_t { LzBlock = 0, PpmBlock = 1 };

class LzDecoder {
 public:
  explicit LzDecoder(PackedStream* stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // A caller's 4 MiB buffer (kept, not freed) or, with null, an own window.
  void prepareWindow(uint8_t* buffer);
  // Version 29 or 36 decodes; any other version does nothing. The caller
  // sets destinationSize first.
  void decode(int version, bool solid);
  bool refillInput();

  BitReader reader;
  PackedStream* stream;
  PpmModel ppm;
  int32_t ppmEscapeSymbol;
  FilterMachine filterMachine;
  GrowableArray<FilterRecord*> filterDefinitions;
  GrowableArray<FilterRecord*> pendingFilters;
  GrowableArray<uint32_t> previousBlockLengths;
  uint32_t lastFilterIndex;
  bool tablesPresent;
  HuffmanTable mainTable;
  HuffmanTable distanceTable;
  HuffmanTable lowDistanceTable;
  HuffmanTable repeatLengthTable;
  HuffmanTable codeLengthTable;
  uint32_t recentDistances[4];
  uint32_t lastMatchDistance, lastMatchLength;
  uint32_t decodePos;
  uint32_t flushedPos;
  int32_t inputEnd, inputLimit;
  uint8_t previousLengths[404];
  int32_t blockMode;
  uint8_t* window;
  bool windowIsExternal;
  int64_t destinationSize;
  int64_t bytesWritten;
  uint32_t lowDistanceCarry;
  int32_t lowDistanceRepeats;
};
