// The LZ encoder: parsing in segments, block decisions, table blocks and
// symbol output (see the header).
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstring>

namespace lz {
namespace {

// --- Table blocks ---------------------------------------------------------

// One code-length symbol with its extra field.
struct LengthItem {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

struct TablePlan {
  std::vector<LengthItem> items;
  uint8_t codeLengths[kCodeLengthSymbols];
  uint64_t bits;
};

uint32_t runOf(const uint8_t* lengths, int from, uint8_t value) {
  int end = from;
  while (end < kTableLengths && end - from < 138 && lengths[end] == value) ++end;
  return static_cast<uint32_t>(end - from);
}

// Bits of the twenty 4-bit code-length lengths, zero runs of 3 to 17 coded
// as 15 and a count, a real 15 as 15 and 0.
uint64_t codeLengthHeaderBits(const uint8_t* codeLengths, BitWriter* out) {
  uint64_t bits = 0;
  for (int i = 0; i < kCodeLengthSymbols;) {
    uint8_t length = codeLengths[i];
    uint32_t zeros = 0;
    while (length == 0 && i + static_cast<int>(zeros) < kCodeLengthSymbols && zeros < 17 &&
           codeLengths[i + zeros] == 0) {
      ++zeros;
    }
    if (zeros >= 3) {
      if (out) out->putBits(15, 4), out->putBits(zeros - 2, 4);
      bits += 8;
      i += static_cast<int>(zeros);
      continue;
    }
    if (out) out->putBits(length, 4);
    if (out && length == 15) out->putBits(0, 4);
    bits += length == 15 ? 8 : 4;
    ++i;
  }
  return bits;
}

// The code-length symbols for `lengths`, plainly or relative to `previous`.
TablePlan planTable(const uint8_t* lengths, const uint8_t* previous, bool delta) {
  TablePlan plan;
  for (int i = 0; i < kTableLengths;) {
    uint8_t length = lengths[i];
    uint32_t run = runOf(lengths, i, length);
    if (length == 0 && run >= 3) {
      plan.items.push_back(run >= 11 ? LengthItem{19, 7, static_cast<uint8_t>(run - 11)}
                                     : LengthItem{18, 3, static_cast<uint8_t>(run - 3)});
      i += static_cast<int>(run);
      continue;
    }
    if (i > 0 && length == lengths[i - 1] && run >= 3) {
      plan.items.push_back(run >= 11 ? LengthItem{17, 7, static_cast<uint8_t>(run - 11)}
                                     : LengthItem{16, 3, static_cast<uint8_t>(run - 3)});
      i += static_cast<int>(run);
      continue;
    }
    uint8_t base = delta ? previous[i] : 0;
    plan.items.push_back(LengthItem{static_cast<uint8_t>((length - base) & 15), 0, 0});
    ++i;
  }
  uint32_t counts[kCodeLengthSymbols] = {};
  for (const LengthItem& item : plan.items) ++counts[item.symbol];
  buildCodeLengths(counts, kCodeLengthSymbols, kMaxCodeBits, plan.codeLengths);
  plan.bits = 2 + codeLengthHeaderBits(plan.codeLengths, nullptr);
  for (const LengthItem& item : plan.items) plan.bits += plan.codeLengths[item.symbol] + item.extraBits;
  return plan;
}

}  // namespace

uint64_t tableBlockBits(const uint8_t* lengths, const uint8_t* previous) {
  return std::min(planTable(lengths, previous, false).bits, planTable(lengths, previous, true).bits);
}

bool writeTableBlock(BitWriter& out, const uint8_t* lengths, uint8_t* previous) {
  TablePlan plain = planTable(lengths, previous, false);
  TablePlan delta = planTable(lengths, previous, true);
  bool useDelta = delta.bits < plain.bits;
  const TablePlan& plan = useDelta ? delta : plain;
  out.alignToByte();
  out.putBits(0, 1);  // an LZ block
  out.putBit(useDelta);
  codeLengthHeaderBits(plan.codeLengths, &out);
  uint16_t codes[kCodeLengthSymbols];
  assignCanonicalCodes(plan.codeLengths, kCodeLengthSymbols, codes);
  for (const LengthItem& item : plan.items) {
    out.putBits(codes[item.symbol], plan.codeLengths[item.symbol]);
    out.putBits(item.extra, item.extraBits);
  }
  std::memcpy(previous, lengths, kTableLengths);
  return useDelta;
}

}  // namespace lz

using namespace lz;

namespace {

// Bytes parsed per segment: the unit of the block decisions.
constexpr uint32_t kSegmentBytes = 1u << 15;
// Bytes kept unparsed behind the data while more may follow, so that matches
// and the lazy look-ahead see their whole reach.
constexpr uint32_t kLookahead = 2 * kMaxMatchLength;
// A block never grows past this many tokens.
constexpr size_t kMaxBlockTokens = size_t{1} << 21;

// How the low four bits of a long distance are sent.
enum LowPlan : uint8_t { LowExplicit, LowRepeatStart, LowImplied };

void buildLengths(const SymbolCounts& counts, uint8_t* lengths) {
  buildCodeLengths(counts.main, kMainSymbols, kMaxCodeBits, lengths);
  buildCodeLengths(counts.distance, kDistanceSymbols, kMaxCodeBits, lengths + kMainSymbols);
  buildCodeLengths(counts.lowDistance, kLowDistanceSymbols, kMaxCodeBits, lengths + kMainSymbols + kDistanceSymbols);
  buildCodeLengths(counts.repeatLength, kRepeatLengthSymbols, kMaxCodeBits,
                   lengths + kMainSymbols + kDistanceSymbols + kLowDistanceSymbols);
}

uint64_t symbolBits(const SymbolCounts& counts, const uint8_t* lengths) {
  uint64_t parts[4] = {
      codedBits(counts.main, lengths, kMainSymbols),
      codedBits(counts.distance, lengths + kMainSymbols, kDistanceSymbols),
      codedBits(counts.lowDistance, lengths + kMainSymbols + kDistanceSymbols, kLowDistanceSymbols),
      codedBits(counts.repeatLength, lengths + kMainSymbols + kDistanceSymbols + kLowDistanceSymbols,
                kRepeatLengthSymbols)};
  uint64_t total = 0;
  for (uint64_t part : parts) {
    if (part == kNoCode) return kNoCode;
    total += part;
  }
  return total;
}

// A power of two from 64 KiB to 4 MiB: the finders index their tables by
// position modulo the window size, and the decoder reaches back 4 MiB.
uint32_t usableWindowSize(uint32_t requested) {
  uint32_t size = kMaxWindowSize;
  while (size > (1u << 16) && size > requested) size >>= 1;
  return size;
}

}  // namespace

LzEncoder::LzEncoder(int level, uint32_t windowSize)
    : level_(std::clamp(level, 1, 5)),
      window_(usableWindowSize(windowSize)),
      parser_(createParser(level_, window_.windowSize())) {
  priceCounts_.clear();
  blockCounts_.clear();
}

LzEncoder::~LzEncoder() = default;

void LzEncoder::encodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                           bool nextStartsWithTables) {
  beginFile(solid, out);
  addData(data, size);
  endFile(nextStartsWithTables);
}

void LzEncoder::beginFile(bool solid, std::vector<uint8_t>& out) {
  writer_.reset(new BitWriter(out));
  fileBytes_ = 0;
  if (solid) return;
  // The decoder forgets everything but its window contents, which no match
  // of the new file may reach.
  window_.startNewHistory();
  history_ = segmentHistory_ = MatchHistory();
  decoderHasTables_ = false;
  std::memset(previousLengths_, 0, sizeof(previousLengths_));
  lowCarry_ = 0;
}

void LzEncoder::addData(const uint8_t* data, size_t size) {
  fileBytes_ += size;
  while (size) {
    if (!window_.room()) slideWindow();
    uint32_t taken = window_.append(data, size);
    data += taken;
    size -= taken;
    parseAvailable(false);
  }
}

void LzEncoder::slideWindow() {
  uint32_t shift = window_.slide();
  parser_->rebase(shift);
  parsed_ -= shift;
}

void LzEncoder::parseAvailable(bool toTheEnd) {
  uint32_t end = window_.end();
  uint32_t limit = toTheEnd ? end : (end > kLookahead ? end - kLookahead : 0);
  while (parsed_ < limit) {
    uint32_t stop = limit - parsed_ > kSegmentBytes ? parsed_ + kSegmentBytes : limit;
    ParseInput input = {&prices_, &priceCounts_};
    parsed_ = parser_->parse(window_, parsed_, stop, history_, input, segment_);
    finishSegment();
  }
}

void LzEncoder::addFilterRecord(const uint8_t* record, size_t size) {
  parseAvailable(true);
  segment_.push_back(Token::filter(static_cast<uint32_t>(filterRecords_.size())));
  filterRecords_.emplace_back(record, record + size);
  finishSegment();
}

void LzEncoder::endFile(bool nextStartsWithTables) {
  parseAvailable(true);
  finishSegment();
  emitBlock();
  if (!decoderHasTables_) {
    // Nothing coded since the last table change: a table with symbol 256.
    SymbolCounts counts;
    counts.clear();
    counts.main[kEndOfBlockSymbol] = 1;
    writeTables(counts);
  }
  endSymbol(false);
  writer_->putBit(nextStartsWithTables);
  writer_->flush();
  decoderHasTables_ = !nextStartsWithTables;
  filterRecords_.clear();
}

void LzEncoder::endForPpm() {
  parseAvailable(true);
  finishSegment();
  emitBlock();
  if (decoderHasTables_) endSymbol(true);
  writer_->flush();
  decoderHasTables_ = false;
  filterRecords_.clear();
}

void LzEncoder::addDecodedHistory(const uint8_t* data, size_t size) {
  fileBytes_ += size;
  while (size) {
    if (!window_.room()) slideWindow();
    uint32_t from = window_.end();
    uint32_t taken = window_.append(data, size);
    data += taken;
    size -= taken;
    parser_->enter(window_, from, window_.end());
    parsed_ = window_.end();
  }
}

void LzEncoder::endFileInPpm() {
  writer_->flush();
  filterRecords_.clear();
}

// Symbol 256 followed by the bit that says whether a table block follows.
void LzEncoder::endSymbol(bool newTables) {
  mainCode_.write(*writer_, kEndOfBlockSymbol);
  writer_->putBit(newTables);
}

// --- Block decisions --------------------------------------------------------

// Whether the decoder's current tables can code `counts` more cheaply than
// a switch to tables of their own (which cost `ownBits`).
bool LzEncoder::reuseCurrentTables(const SymbolCounts& counts, uint64_t ownBits) const {
  if (!decoderHasTables_) return false;
  uint64_t reused = symbolBits(counts, previousLengths_);
  return reused != kNoCode && reused <= ownBits + switchBits();
}

// Symbol bits of `counts` with tables built for them, plus their table block.
uint64_t LzEncoder::ownTablesBits(const SymbolCounts& counts) const {
  uint8_t lengths[kTableLengths];
  buildLengths(counts, lengths);
  return symbolBits(counts, lengths) + tableBlockBits(lengths, previousLengths_);
}

// Symbol 256, the new-table bit and on average half a byte of alignment.
uint64_t LzEncoder::switchBits() const { return mainCode_.lengths[kEndOfBlockSymbol] + 1 + 4; }

// Each segment joins the block being collected when one set of tables for
// both costs no more than two; otherwise the block is written out and the
// segment begins the next one.
void LzEncoder::finishSegment() {
  if (segment_.empty()) return;
  useRepeatLast();
  SymbolCounts counts;
  counts.clear();
  for (const Token& token : segment_) counts.addToken(token);
  counts.main[kEndOfBlockSymbol] = 1;  // every block ends with 256
  uint64_t segmentBits = ownTablesBits(counts);
  bool join = false;
  uint64_t joinedBits = 0;
  if (!block_.empty() && block_.size() + segment_.size() <= kMaxBlockTokens) {
    if (blockReusesTables_) {
      join = reuseCurrentTables(counts, segmentBits);
    } else {
      SymbolCounts merged = blockCounts_;
      merged.add(counts);
      merged.main[kEndOfBlockSymbol] = 1;
      joinedBits = ownTablesBits(merged);
      join = joinedBits <= blockBits_ + segmentBits;
    }
  }
  if (join) {
    blockCounts_.add(counts);
    blockCounts_.main[kEndOfBlockSymbol] = 1;
    blockBits_ = joinedBits;
  } else {
    emitBlock();
    blockReusesTables_ = reuseCurrentTables(counts, segmentBits);
    blockCounts_ = counts;
    blockBits_ = segmentBits;
  }
  block_.insert(block_.end(), segment_.begin(), segment_.end());
  segment_.clear();
  priceCounts_ = blockCounts_;
  prices_.setFromCounts(priceCounts_);
}

// A match at the most recent distance with the last match's length is the
// last match again: symbol 258 says so without a length code, and leaves the
// decoder in the same state.
void LzEncoder::useRepeatLast() {
  MatchHistory state = segmentHistory_;
  for (Token& token : segment_) {
    if (token.kind == RecentToken && token.recentIndex == 0 && token.length == state.lastLength &&
        token.value == state.lastDistance) {
      token.kind = RepeatLastToken;
    }
    state.apply(token);
  }
  segmentHistory_ = state;
}

// --- Block output -----------------------------------------------------------

// Decides for every long distance how its low four bits go: the repeat
// symbol covers sixteen distances whose low bits all equal the carried
// value, so it is used only where the next sixteen within this block do.
// Blocks thus never end inside a repeat. Returns the carried value after
// the block.
uint32_t LzEncoder::planLowDistances(bool allowRepeat, uint32_t carry) {
  lowPlan_.assign(block_.size(), LowExplicit);
  std::vector<uint32_t> indexes;
  std::vector<uint8_t> lows;
  for (size_t i = 0; i < block_.size(); ++i) {
    const Token& token = block_[i];
    if (token.kind == MatchToken && hasLowDistanceCode(token)) {
      indexes.push_back(static_cast<uint32_t>(i));
      lows.push_back(static_cast<uint8_t>(lowDistanceBits(token.value)));
    }
  }
  size_t count = lows.size();
  std::vector<uint32_t> run(count, 0);  // equal values from here on
  for (size_t j = count; j-- > 0;) run[j] = (j + 1 < count && lows[j + 1] == lows[j]) ? run[j + 1] + 1 : 1;
  for (size_t j = 0; j < count;) {
    if (allowRepeat && lows[j] == carry && run[j] >= kLowRepeatCount + 1) {
      lowPlan_[indexes[j]] = LowRepeatStart;
      for (int k = 1; k <= kLowRepeatCount; ++k) lowPlan_[indexes[j + k]] = LowImplied;
      j += kLowRepeatCount + 1;
      continue;
    }
    carry = lows[j++];
  }
  return carry;
}

// The block's symbol counts as planned, the repeat symbol included.
SymbolCounts LzEncoder::countBlock() const {
  SymbolCounts counts;
  counts.clear();
  for (size_t i = 0; i < block_.size(); ++i) {
    counts.addToken(block_[i]);
    if (lowPlan_[i] == LowExplicit) continue;
    --counts.lowDistance[lowDistanceBits(block_[i].value)];
    if (lowPlan_[i] == LowRepeatStart) ++counts.lowDistance[kLowRepeatSymbol];
  }
  counts.main[kEndOfBlockSymbol] = 1;
  return counts;
}

// Writes 256 (when the decoder holds tables) and a table block.
void LzEncoder::writeTables(const SymbolCounts& counts) {
  uint8_t lengths[kTableLengths];
  buildLengths(counts, lengths);
  if (decoderHasTables_) endSymbol(true);
  ++stats_.tableBlocks;
  if (writeTableBlock(*writer_, lengths, previousLengths_)) ++stats_.deltaTableBlocks;
  mainCode_.setLengths(lengths, kMainSymbols);
  distanceCode_.setLengths(lengths + kMainSymbols, kDistanceSymbols);
  lowCode_.setLengths(lengths + kMainSymbols + kDistanceSymbols, kLowDistanceSymbols);
  repeatCode_.setLengths(lengths + kMainSymbols + kDistanceSymbols + kLowDistanceSymbols, kRepeatLengthSymbols);
  decoderHasTables_ = true;
}

void LzEncoder::emitBlock() {
  if (block_.empty()) return;
  if (blockReusesTables_) {
    lowCarry_ = planLowDistances(lowCode_.lengths[kLowRepeatSymbol] != 0, lowCarry_);
  } else {
    // An LZ table block clears the decoder's low-distance state.
    lowCarry_ = planLowDistances(true, 0);
    writeTables(countBlock());
  }
  for (size_t i = 0; i < block_.size(); ++i) writeToken(block_[i], lowPlan_[i]);
  block_.clear();
  blockCounts_.clear();
}

void LzEncoder::writeToken(const Token& token, uint8_t lowPlan) {
  const SymbolTables& t = symbolTables();
  BitWriter& out = *writer_;
  switch (token.kind) {
    case LiteralToken:
      ++stats_.literals;
      mainCode_.write(out, static_cast<int>(token.value));
      return;
    case RepeatLastToken:
      ++stats_.repeatLastMatches;
      mainCode_.write(out, kRepeatLastSymbol);
      return;
    case FilterToken: {
      ++stats_.filterRecords;
      mainCode_.write(out, kFilterSymbol);
      for (uint8_t byte : filterRecords_[token.value]) out.putByteField(byte);
      return;
    }
    case RecentToken: {
      uint32_t value = token.length - 2u;
      int slot = lengthSlot(value);
      ++stats_.recentMatches;
      mainCode_.write(out, kRecentSymbol + token.recentIndex);
      repeatCode_.write(out, slot);
      out.putBits(value - t.lengthBase[slot], t.lengthExtraBits[slot]);
      return;
    }
    default: break;
  }
  uint32_t distanceValue = token.value - 1;
  if (token.length == 2) {
    ++stats_.shortMatches;
    int slot = shortSlot(distanceValue);
    mainCode_.write(out, kShortSymbol + slot);
    out.putBits(distanceValue - t.shortBase[slot], t.shortExtraBits[slot]);
    return;
  }
  ++stats_.longMatches;
  uint32_t lengthValue = token.length - lengthBonus(token.value) - kMinLongLength;
  int lengthCode = lengthSlot(lengthValue);
  mainCode_.write(out, kLengthSymbol + lengthCode);
  out.putBits(lengthValue - t.lengthBase[lengthCode], t.lengthExtraBits[lengthCode]);
  int slot = distanceSlot(distanceValue);
  distanceCode_.write(out, slot);
  uint32_t offset = distanceValue - t.distanceBase[slot];
  int bits = t.distanceExtraBits[slot];
  if (!slotHasLowCode(slot)) {
    out.putBits(offset, bits);
    return;
  }
  out.putBits(offset >> 4, bits - 4);
  if (lowPlan == LowExplicit) lowCode_.write(out, static_cast<int>(offset & 15));
  if (lowPlan == LowRepeatStart) {
    ++stats_.lowRepeatSymbols;
    lowCode_.write(out, kLowRepeatSymbol);
  }
}
