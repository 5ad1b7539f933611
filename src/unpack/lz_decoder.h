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

// The window is flushed when fewer than this many bytes are free in front of
// the write position: the longest match of an LZ block is 224 + 3 + 31 + 2.
constexpr uint32_t kFlushMargin = 260;
// The decoder refills its input before a symbol once fewer than this many
// valid bytes lie ahead of the read position (one LZ symbol takes at most 8).
constexpr int32_t kInputMargin = 30;

// The table block carries this many code lengths: 299 main, 60 distance,
// 17 low-distance and 28 repeat-length symbols.
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistanceSymbols = 60;
constexpr uint32_t kLowDistanceSymbols = 17;
constexpr uint32_t kRepeatLengthSymbols = 28;
constexpr uint32_t kCodeLengthSymbols = 20;
constexpr uint32_t kTableLengths =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;
static_assert(kTableLengths == 404, "the table block holds 404 lengths");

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

  // ---- steps of decoding (lz_decoder.cpp) ----
  void resetState(bool solid);
  bool loadCodeTables();
  void decodeBlocks(bool solid);
  bool handleBlockEnd();
  void copyMatch(uint32_t length, uint32_t distance);
  // A match from a PPM block; it may be longer than the flush margin.
  void copyPpmMatch(uint32_t length, uint32_t distance);
  void writeWindowRange(uint32_t from, uint32_t to);
  void writeOutput(const uint8_t* data, size_t size);

  // ---- filter records and filtered output (filter_records.cpp) ----
  bool readFilterFromBits();
  bool readFilterFromPpm();
  bool addFilter(uint32_t flags, const uint8_t* body, uint32_t size);
  void clearFilters();
  void flushWindow();
  void runInvocation(FilterRecord* invocation);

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

  // Reads the body of one filter record; its buffer stays zero beyond the
  // bytes of the current record, so reads past the body give zero bits.
  BitReader filterReader;
  GrowableArray<uint8_t> filterBody;  // record bytes as read from the stream
  GrowableArray<uint8_t> filterCode;  // code bytes of a new definition

  // Test hooks: tests and fuzzers turn the fast loop off to compare it with
  // the careful one, and cap each refill request (a multiple of 16; 0 = no
  // cap) so that input arrives in small pieces.
  bool fastLoopEnabled = true;
  int32_t readChunkLimit = 0;

 private:
  enum class FastStop { Limit, BlockEnd, FilterRecord };
  bool readCodeLengthLengths(uint8_t* lengths);
  bool readTableLengths(uint8_t* lengths);
  bool decodeLzStep();
  FastStop decodeLzFast(uint32_t outputEnd);
  bool decodeOneLzSymbol();
  bool decodePpmStep();
  template <typename Bits>
  bool decodeMatch(uint32_t symbol, Bits& bits, uint32_t* length, uint32_t* distance);
  template <typename Bits>
  uint32_t readLongDistance(uint32_t slot, Bits& bits);
  void pushDistance(uint32_t distance);
  bool parseFilterRecord(uint32_t flags, BitReader& body);
  void readFilterBlock(uint32_t flags, BitReader& body, FilterRecord* invocation);
  void readInitialRegisters(uint32_t flags, BitReader& body, FilterRecord* invocation);
  bool readFilterCode(BitReader& body, FilterRecord* definition);
  void shareDefinition(FilterRecord* definition, FilterRecord* invocation);
  bool readGlobalData(uint32_t flags, BitReader& body, FilterRecord* invocation);
  void copyBlockToMemory(uint32_t start, uint32_t length);
  void runFilterChain(size_t* i, const uint8_t** output, uint32_t* outputSize);
};
