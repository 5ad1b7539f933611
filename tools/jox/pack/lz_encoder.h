// LzEncoder: packs files into the LZ stream that LzDecoder reads (compression
// version 29): blocks of symbols coded with four Huffman tables, each block
// introduced by a table block, over a window of up to 4 MiB.
//
// Levels: 1 greedy parsing over a small hash table (fastest); 2 and 3 lazy
// parsing over hash buckets; 4 and 5 near-optimal parsing over binary trees,
// level 5 with two pricing passes per segment. Every level codes recent
// distances (259-262), the repeat of the last match (258), length-2 matches
// at short distances (263-270) and the low-distance repeat symbol, and
// chooses by price. New tables are sent when the statistics have changed
// enough to pay for them: the input is parsed in segments, and each segment
// either joins the block being collected or starts a new one, whichever
// costs fewer bits, tables included. Table blocks are coded relative to the
// previous tables when that is shorter.
//
// Memory: the history buffer takes twice the window (8 MiB); the finders add
// about 1 MiB at level 1, 3 to 9 MiB at levels 2 and 3 and 34 MiB at levels 4
// and 5, all allocated when the encoder is built. Build one encoder per
// archive and pass every file through it; a non-solid file only resets the
// state, nothing is cleared or reallocated.
//
// Whole files:
//
//   LzEncoder encoder(3);
//   std::vector<uint8_t> packed;
//   encoder.encodeFile(data, size, /*solid=*/false, packed);   // first file
//   encoder.encodeFile(data2, size2, /*solid=*/true, packed2); // continues it
//
// A solid file continues the window, the tables, the recent distances, the
// last match and the low-distance state exactly as the decoder keeps them
// (the file header's solid flag, 0x10, must say so). Each file's data ends
// with symbol 256 and the end-of-file bit, then zero bits to a byte
// boundary; the new-tables bit is set when `nextStartsWithTables` asks the
// next solid file to begin with its own table block (otherwise a solid file
// begins with symbols and switches tables, if it needs to, with 256).
//
// Step by step (what the packer drives): beginFile, then addData and
// addFilterRecord in stream order, then endFile. A filter record goes into
// the stream after every byte added before it: symbol 257 followed by the
// record's bytes (flags, length, body) as 8-bit fields. The record's block
// start is relative to the decoder's position there, which is
// fileBytes() at the time of the call.
//
// Switching to a PPM block: endForPpm() closes the LZ part (symbol 256 with
// the new-table bit, when the decoder holds tables) and leaves the output at
// a byte boundary, where the caller appends the PPM block (its first byte has
// the top bit set). The bytes the PPM block decodes go to addDecodedHistory(),
// so later matches may refer to them. When the PPM block ends with its
// table-block command, LZ coding goes on with addData (the next block starts
// with a table block, no 256 before it); when it ends the file, call
// endFileInPpm() instead of endFile().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"
#include "pack/lz_parser.h"

namespace lz {

// Writes a table block for the 404 code lengths (main, distance, low
// distance, repeat length), coded relative to `previous` when that is
// shorter; `previous` becomes `lengths`, as in the decoder. Starts at a byte
// boundary (the writer is aligned first). Returns whether it coded relative
// to `previous`.
bool writeTableBlock(BitWriter& out, const uint8_t* lengths, uint8_t* previous);
// Bits that writeTableBlock would write after the alignment.
uint64_t tableBlockBits(const uint8_t* lengths, const uint8_t* previous);

}  // namespace lz

// What the encoder has written so far, for tests and reports.
struct LzEncoderStats {
  uint64_t tableBlocks = 0;
  uint64_t deltaTableBlocks = 0;   // coded relative to the previous tables
  uint64_t literals = 0;
  uint64_t longMatches = 0;        // new distances with a length code
  uint64_t shortMatches = 0;       // length 2 at a short distance
  uint64_t recentMatches = 0;      // at one of the four recent distances
  uint64_t repeatLastMatches = 0;  // symbol 258
  uint64_t lowRepeatSymbols = 0;   // low-distance symbol 16
  uint64_t filterRecords = 0;
};

class LzEncoder {
 public:
  // level 1 to 5 (values outside are clamped); windowSize the largest
  // distance used, taken down to a power of two from 64 KiB to 4 MiB.
  explicit LzEncoder(int level, uint32_t windowSize = lz::kMaxWindowSize);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Appends one file's packed bytes to `out`.
  void encodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                  bool nextStartsWithTables = false);

  // A non-solid file resets the encoder to the decoder's fresh state.
  void beginFile(bool solid, std::vector<uint8_t>& out);
  void addData(const uint8_t* data, size_t size);
  void addFilterRecord(const uint8_t* record, size_t size);
  void endFile(bool nextStartsWithTables = false);

  void endForPpm();
  void addDecodedHistory(const uint8_t* data, size_t size);
  void endFileInPpm();

  // Bytes of the current file so far (added data and decoded history).
  uint64_t fileBytes() const { return fileBytes_; }
  // The output as a bit writer, for callers that write fields of their own
  // between the encoder's (after endForPpm it is byte-aligned).
  BitWriter& writer() { return *writer_; }
  const LzEncoderStats& stats() const { return stats_; }

 private:
  void parseAvailable(bool toTheEnd);
  void slideWindow();
  void finishSegment();
  void useRepeatLast();
  bool reuseCurrentTables(const lz::SymbolCounts& counts, uint64_t ownBits) const;
  uint64_t ownTablesBits(const lz::SymbolCounts& counts) const;
  uint64_t switchBits() const;
  void emitBlock();
  uint32_t planLowDistances(bool allowRepeat, uint32_t carry);
  lz::SymbolCounts countBlock() const;
  void writeToken(const lz::Token& token, uint8_t lowPlan);
  void writeTables(const lz::SymbolCounts& counts);
  void endSymbol(bool newTables);

  int level_;
  lz::LzWindow window_;
  std::unique_ptr<lz::Parser> parser_;
  uint32_t parsed_ = 0;          // window position where parsing goes on
  uint64_t fileBytes_ = 0;
  lz::MatchHistory history_;     // after every token parsed so far
  lz::MatchHistory segmentHistory_;  // before the tokens of segment_
  lz::PriceModel prices_;
  lz::SymbolCounts priceCounts_;
  std::vector<lz::Token> segment_;
  std::vector<std::vector<uint8_t>> filterRecords_;

  // The block being collected: its tokens, their counts, and whether it is
  // coded with the tables the decoder holds already.
  std::vector<lz::Token> block_;
  lz::SymbolCounts blockCounts_;
  uint64_t blockBits_ = 0;        // its cost with tables of its own
  bool blockReusesTables_ = false;
  std::vector<uint8_t> lowPlan_;  // per token: how its low distance bits go

  // What the decoder holds.
  bool decoderHasTables_ = false;
  uint8_t previousLengths_[lz::kTableLengths] = {};
  lz::HuffmanCode mainCode_, distanceCode_, lowCode_, repeatCode_;
  uint32_t lowCarry_ = 0;

  std::unique_ptr<BitWriter> writer_;
  LzEncoderStats stats_;
};
