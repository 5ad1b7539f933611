#include "unpack/lz_decoder.h"

#include "archive/error_reporter.h"
#include "archive/packed_stream.h"
#include "text/memory.h"
#include "unpack/filter_records.h"

namespace {

// ---- static tables ------------------------------------------------------------

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: 4 with no extra bits, 2 each with 1 to 15 bits, 14 with 16
// bits, 12 with 18 bits; each base follows the previous slot's range.
struct DistanceSlots {
  uint32_t base[kDistanceSymbols];
  uint8_t extraBits[kDistanceSymbols];
};
constexpr DistanceSlots makeDistanceSlots() {
  constexpr uint8_t kSlotsPerBitCount[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots slots{};
  uint32_t slot = 0, base = 0;
  for (uint32_t bits = 0; bits < 19; bits++) {
    for (uint32_t k = 0; k < kSlotsPerBitCount[bits]; k++, slot++) {
      slots.base[slot] = base;
      slots.extraBits[slot] = static_cast<uint8_t>(bits);
      base += 1u << bits;
    }
  }
  return slots;
}
constexpr DistanceSlots kDistanceSlots = makeDistanceSlots();
static_assert(kDistanceSlots.base[4] == 4 && kDistanceSlots.extraBits[4] == 1, "slot 4");
static_assert(kDistanceSlots.base[10] == 32 && kDistanceSlots.extraBits[10] == 4, "slot 10");
static_assert(kDistanceSlots.base[34] == 131072 && kDistanceSlots.extraBits[34] == 16, "slot 34");
static_assert(kDistanceSlots.base[47] == 983040 && kDistanceSlots.extraBits[47] == 16, "slot 47");
static_assert(kDistanceSlots.base[48] == 1048576 && kDistanceSlots.extraBits[48] == 18, "slot 48");
static_assert(kDistanceSlots.base[59] == 3932160 && kDistanceSlots.extraBits[59] == 18, "slot 59");
static_assert(kDistanceSlots.base[59] + (1u << 18) == kWindowSize, "the largest distance is the window");

// ---- margins ------------------------------------------------------------------

// Longest match of an LZ block: length code 27 with 5 extra bits, 3 added, and
// 2 more for a distance of 262144 or more.
constexpr uint32_t kMaxLzMatch = kLengthBase[27] + 3 + 31 + 2;
static_assert(kMaxLzMatch == kFlushMargin, "a match never reaches bytes not yet written out");
static_assert(kLengthBase[27] + 2 + 31 <= kMaxLzMatch, "repeat-length matches are shorter");

// Bits one LZ symbol can take: main code, length bits, distance code, direct
// distance bits and the low-distance code.
constexpr int32_t kMaxSymbolBits = 15 + 5 + 15 + 14 + 15;
// The fast bit buffer holds 56 bits after a refill. A match refills once more
// after its distance code, so each half must fit into 56 bits.
static_assert(15 + 5 + 15 <= 56 && 14 + 15 <= 56, "one refill per half of a match");
// A literal and then any symbol up to its distance code fit one refill too.
static_assert(15 + 15 + 5 + 15 <= 56 && 15 + 15 + 15 + 5 <= 56, "a literal, then a match");
// Within the input margin the fast loop may be 8 bytes into a symbol and load
// 8 more bytes ahead of that, and the reference reader peeks 3 bytes.
static_assert((kMaxSymbolBits + 7) / 8 + 8 + 8 <= kInputMargin, "input margin");

// ---- match copies ---------------------------------------------------------------

JOX_FORCEINLINE void copy16(uint8_t* d, const uint8_t* s) { __builtin_memcpy(d, s, 16); }
JOX_FORCEINLINE void copy8(uint8_t* d, const uint8_t* s) { __builtin_memcpy(d, s, 8); }
JOX_FORCEINLINE void copy4(uint8_t* d, const uint8_t* s) { __builtin_memcpy(d, s, 4); }
JOX_FORCEINLINE void copy2(uint8_t* d, const uint8_t* s) { __builtin_memcpy(d, s, 2); }

// Copies chunks of `chunk` bytes (at most the distance) from the front, the
// last one ending exactly at `length` (it may overlap the one before). Every
// chunk reads only bytes that are already final, so the result is that of a
// byte-by-byte copy, and nothing behind the match is touched.
template <uint32_t kChunk>
JOX_FORCEINLINE void copyChunks(uint8_t* dst, const uint8_t* src, uint32_t length) {
  uint32_t i = 0;
  for (; length - i > kChunk; i += kChunk) {
    if (kChunk == 16) copy16(dst + i, src + i); else copy8(dst + i, src + i);
  }
  if (kChunk == 16) copy16(dst + length - 16, src + length - 16);
  else copy8(dst + length - 8, src + length - 8);
}

// Byte-by-byte result of copying `length` bytes from `distance` bytes back
// (the source starts inside the window, neither range crosses its end).
JOX_FORCEINLINE void copyForward(uint8_t* dst, uint32_t distance, uint32_t length) {
  const uint8_t* src = dst - distance;
  if (distance >= 16 && length >= 16) return copyChunks<16>(dst, src, length);
  if (distance >= 8 && length >= 8) return copyChunks<8>(dst, src, length);
  if (distance >= length && length >= 4) {
    copy4(dst, src);
    copy4(dst + length - 4, src + length - 4);
    return;
  }
  if (distance >= length && length >= 2) {
    copy2(dst, src);
    copy2(dst + length - 2, src + length - 2);
    return;
  }
  for (uint32_t i = 0; i < length; i++) dst[i] = src[i];
}

// The general case: source or destination wraps at the window end.
JOX_NOINLINE void copyWrapping(uint8_t* window, uint32_t dest, uint32_t distance, uint32_t length) {
  uint32_t src = dest - distance;
  for (uint32_t i = 0; i < length; i++) window[(dest + i) & kWindowMask] = window[(src + i) & kWindowMask];
}

// ---- bit sources ----------------------------------------------------------------

// The careful source: the decoder's reader itself, three bytes per peek.
struct ReaderBits {
  BitReader& reader;
  uint32_t peek16() const { return reader.peek16(); }
  void skip(int32_t n) { reader.skip(n); }
  uint32_t readBits(int32_t n) { return reader.readBits(n); }
  void refill() {}
};

JOX_FORCEINLINE uint64_t loadBigEndian64(const uint8_t* p) {
  uint64_t v;
  __builtin_memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The fast source: a 64-bit buffer over the same bytes, refilled without a
// branch. `bits` holds the unread bits with the next one in bit 63; `count`
// of them are valid (56 to 63 right after a refill). The bits below `count`
// are zero or already the right bits of the byte at `next`, so OR-ing that
// byte in again is harmless. The read position of the reader is
// (next - start) * 8 - count bits from the buffer start.
struct FastBits {
  uint64_t bits;
  uint32_t count;
  const uint8_t* next;
  const uint8_t* start;

  explicit FastBits(const BitReader& r) : bits(0), count(0), next(r.buffer + r.bytePosition), start(r.buffer) {
    refill();
    skip(r.bitOffset);
  }
  JOX_FORCEINLINE void refill() {
    bits |= loadBigEndian64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  JOX_FORCEINLINE uint32_t peek16() const { return static_cast<uint32_t>(bits >> 48); }
  JOX_FORCEINLINE void skip(int32_t n) {
    bits <<= n;
    count -= static_cast<uint32_t>(n);
  }
  JOX_FORCEINLINE uint32_t readBits(int32_t n) {
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }
  int32_t bitPosition() const { return static_cast<int32_t>(next - start) * 8 - static_cast<int32_t>(count); }
  void store(BitReader& r) const {
    int32_t p = bitPosition();
    r.bytePosition = p >> 3;
    r.bitOffset = p & 7;
  }
};

}  // namespace

LzDecoder::LzDecoder(PackedStream* streamArg)
    : stream(streamArg),
      ppmEscapeSymbol(2),
      lastFilterIndex(0),
      tablesPresent(false),
      lastMatchDistance(0),
      lastMatchLength(0),
      decodePos(0),
      flushedPos(0),
      inputEnd(0),
      inputLimit(0),
      blockMode(LzBlock),
      window(nullptr),
      windowIsExternal(false),
      destinationSize(0),
      bytesWritten(0),
      lowDistanceCarry(0),
      lowDistanceRepeats(0) {
  mainTable.clear();
  distanceTable.clear();
  lowDistanceTable.clear();
  repeatLengthTable.clear();
  codeLengthTable.clear();
  fillBytes(recentDistances, 0, sizeof(recentDistances));
  fillBytes(previousLengths, 0, sizeof(previousLengths));
}

LzDecoder::~LzDecoder() {
  if (window && !windowIsExternal) freeBlock(window);
  clearFilters();
  ppm.releaseHeap();
}

// An own window starts zeroed, so matches that reach before the first byte of
// a damaged stream copy zeros rather than stray heap contents.
void LzDecoder::prepareWindow(uint8_t* buffer) {
  if (window && !windowIsExternal) freeBlock(window);
  if (buffer) {
    window = buffer;
    windowIsExternal = true;
  } else {
    window = static_cast<uint8_t*>(allocBlock(kWindowSize));
    if (!window) failOutOfMemory();
    windowIsExternal = false;
    __builtin_memset(window, 0, kWindowSize);
  }
  resetState(false);
}

void LzDecoder::decode(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (!window) return;  // prepareWindow was never called: nothing to decode into
  decodeBlocks(solid);
}

void LzDecoder::resetState(bool solid) {
  if (!solid) {
    tablesPresent = false;
    fillBytes(recentDistances, 0, sizeof(recentDistances));
    lastMatchDistance = lastMatchLength = 0;
    fillBytes(previousLengths, 0, sizeof(previousLengths));
    mainTable.clear();
    distanceTable.clear();
    lowDistanceTable.clear();
    repeatLengthTable.clear();
    codeLengthTable.clear();
    decodePos = flushedPos = 0;
    ppmEscapeSymbol = 2;
    blockMode = LzBlock;
    clearFilters();
  }
  reader.reset();
  bytesWritten = 0;
  inputEnd = inputLimit = 0;
}

// Keeps the unread bytes, moving them to the front once more than half the
// buffer is used, and asks for whole 16-byte units (decryption works on them).
bool LzDecoder::refillInput() {
  int32_t unread = inputEnd - reader.bytePosition;
  if (unread < 0) return false;
  if (reader.bytePosition > kInputSize / 2) {
    if (unread > 0) __builtin_memmove(reader.buffer, reader.buffer + reader.bytePosition, unread);
    reader.bytePosition = 0;
    inputEnd = unread;
  }
  int32_t request = (kInputSize - inputEnd) & ~15;
  if (readChunkLimit > 0 && request > readChunkLimit) request = readChunkLimit & ~15;
  int32_t got = stream->readPacked(reader.buffer + inputEnd, request);
  if (got > 0) inputEnd += got;
  inputLimit = inputEnd - kInputMargin;
  return got != -1;
}

void LzDecoder::decodeBlocks(bool solid) {
  resetState(solid);
  if (!refillInput()) return;
  if ((!solid || !tablesPresent) && !loadCodeTables()) return;
  for (;;) {
    decodePos &= kWindowMask;
    if (reader.bytePosition > inputLimit && !refillInput()) break;
    if (flushedPos != decodePos && ((flushedPos - decodePos) & kWindowMask) < kFlushMargin) {
      flushWindow();
      if (bytesWritten > destinationSize) return;
    }
    bool more = blockMode == PpmBlock ? decodePpmStep() : decodeLzStep();
    if (!more) break;
  }
  flushWindow();
}

// Symbol 256: either new tables follow at once, or this file's data ends
// (bit 14 then says whether the next solid file starts with tables).
bool LzDecoder::handleBlockEnd() {
  uint32_t next = reader.peek16();
  if (next & 0x8000) {
    reader.skip(1);
    tablesPresent = false;
    return loadCodeTables();
  }
  reader.skip(2);
  tablesPresent = (next & 0x4000) == 0;
  return false;
}

void LzDecoder::copyMatch(uint32_t length, uint32_t distance) {
  uint32_t dest = decodePos;
  if (distance <= dest && dest + length <= kWindowSize) {
    copyForward(window + dest, distance, length);
  } else {
    copyWrapping(window, dest, distance, length);
  }
  decodePos = (dest + length) & kWindowMask;
}

// A PPM match can be longer than the flush margin (up to 255 + 32 bytes).
// Copying it over bytes that were not yet written out would lose them, so the
// window is flushed first whenever the match would reach them.
void LzDecoder::copyPpmMatch(uint32_t length, uint32_t distance) {
  if (flushedPos != decodePos && ((flushedPos - decodePos) & kWindowMask) < length) flushWindow();
  copyMatch(length, distance);
}

void LzDecoder::writeWindowRange(uint32_t from, uint32_t to) {
  if (to >= from) {
    writeOutput(window + from, to - from);
  } else {
    writeOutput(window + from, kWindowSize - from);
    writeOutput(window, to);
  }
}

// Plain window bytes are clipped at the file's size; every byte still counts,
// so that a stream longer than its file stops decoding at the next flush.
void LzDecoder::writeOutput(const uint8_t* data, size_t size) {
  if (bytesWritten >= destinationSize) return;
  uint64_t room = static_cast<uint64_t>(destinationSize - bytesWritten);
  stream->writeUnpacked(data, size < room ? size : static_cast<size_t>(room));
  bytesWritten += static_cast<int64_t>(size);
}

// ---- table blocks -----------------------------------------------------------------

bool LzDecoder::loadCodeTables() {
  if (reader.bytePosition > inputEnd - 25 && !refillInput()) return false;
  reader.alignToByte();
  uint32_t next = reader.peek16();
  if (next & 0x8000) {
    blockMode = PpmBlock;
    return ppm.readParameters(this, &ppmEscapeSymbol);
  }
  blockMode = LzBlock;
  lowDistanceCarry = 0;
  lowDistanceRepeats = 0;
  if (!(next & 0x4000)) fillBytes(previousLengths, 0, sizeof(previousLengths));
  reader.skip(2);

  uint8_t codeLengths[kCodeLengthSymbols];
  readCodeLengthLengths(codeLengths);
  codeLengthTable.build(codeLengths, kCodeLengthSymbols);

  uint8_t lengths[kTableLengths];
  if (!readTableLengths(lengths)) return false;
  tablesPresent = true;
  if (reader.bytePosition > inputEnd) return false;  // the tables ran past the data

  mainTable.build(lengths, kMainSymbols);
  distanceTable.build(lengths + kMainSymbols, kDistanceSymbols);
  lowDistanceTable.build(lengths + kMainSymbols + kDistanceSymbols, kLowDistanceSymbols);
  repeatLengthTable.build(lengths + kMainSymbols + kDistanceSymbols + kLowDistanceSymbols,
                          kRepeatLengthSymbols);
  copyBytes(previousLengths, lengths, sizeof(previousLengths));
  return true;
}

// Twenty 4-bit lengths; 15 is followed by a 4-bit Z: 0 means length 15,
// anything else Z + 2 zero lengths. The 25 bytes checked by the caller cover
// the at most 20 bytes read here.
bool LzDecoder::readCodeLengthLengths(uint8_t* lengths) {
  uint32_t i = 0;
  while (i < kCodeLengthSymbols) {
    uint32_t length = reader.readBits(4);
    if (length != 15) {
      lengths[i++] = static_cast<uint8_t>(length);
      continue;
    }
    uint32_t zeros = reader.readBits(4);
    if (zeros == 0) {
      lengths[i++] = 15;
      continue;
    }
    for (uint32_t k = 0; k < zeros + 2 && i < kCodeLengthSymbols; k++) lengths[i++] = 0;
  }
  return true;
}

// The 404 lengths, delta-coded against previousLengths, with runs of the
// preceding length (16, 17) and of zeros (18, 19). A run at the very first
// position repeats 0.
bool LzDecoder::readTableLengths(uint8_t* lengths) {
  uint32_t i = 0;
  while (i < kTableLengths) {
    if (reader.bytePosition > inputEnd - 5 && !refillInput()) return false;
    uint32_t symbol = codeLengthTable.decode(reader);
    if (symbol < 16) {
      lengths[i] = static_cast<uint8_t>((symbol + previousLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t run;
    if (symbol == 16 || symbol == 18) {
      run = reader.readBits(3) + 3;
    } else {
      run = reader.readBits(7) + 11;
    }
    uint8_t value = (symbol < 18 && i > 0) ? lengths[i - 1] : 0;
    for (; run > 0 && i < kTableLengths; run--) lengths[i++] = value;
  }
  return true;
}

// ---- LZ symbols ---------------------------------------------------------------------

void LzDecoder::pushDistance(uint32_t distance) {
  recentDistances[3] = recentDistances[2];
  recentDistances[2] = recentDistances[1];
  recentDistances[1] = recentDistances[0];
  recentDistances[0] = distance;
}

// Slots of 10 and more code their low four bits with the low-distance table,
// whose symbol 16 reuses the carried value for this and the next 15 distances.
template <typename Bits>
JOX_FORCEINLINE uint32_t LzDecoder::readLongDistance(uint32_t slot, Bits& bits) {
  uint32_t distance = kDistanceSlots.base[slot] + 1;
  int32_t extra = kDistanceSlots.extraBits[slot];
  if (extra == 0) return distance;
  if (slot <= 9) return distance + bits.readBits(extra);
  if (extra > 4) distance += bits.readBits(extra - 4) << 4;
  if (lowDistanceRepeats > 0) {
    lowDistanceRepeats--;
    return distance + lowDistanceCarry;
  }
  uint32_t low = lowDistanceTable.decode(bits);
  if (low == 16) {
    lowDistanceRepeats = 15;
    return distance + lowDistanceCarry;
  }
  lowDistanceCarry = low;
  return distance + low;
}

// Symbols 258 to 298: the match's length and distance, with the recent
// distances and the last match updated. False for a repeat before any match.
template <typename Bits>
JOX_FORCEINLINE bool LzDecoder::decodeMatch(uint32_t symbol, Bits& bits, uint32_t* length,
                                            uint32_t* distance) {
  uint32_t len, dist;
  if (symbol >= 271) {
    uint32_t k = symbol - 271;
    len = kLengthBase[k] + 3 + bits.readBits(kLengthExtraBits[k]);
    uint32_t slot = distanceTable.decode(bits);
    bits.refill();
    dist = readLongDistance(slot, bits);
    if (dist >= 0x2000) len += dist >= 0x40000 ? 2 : 1;
    pushDistance(dist);
  } else if (symbol >= 263) {
    uint32_t k = symbol - 263;
    len = 2;
    dist = kShortDistanceBase[k] + 1 + bits.readBits(kShortDistanceExtraBits[k]);
    pushDistance(dist);
  } else if (symbol >= 259) {
    uint32_t k = symbol - 259;
    dist = recentDistances[k];
    for (; k > 0; k--) recentDistances[k] = recentDistances[k - 1];
    recentDistances[0] = dist;
    uint32_t n = repeatLengthTable.decode(bits);
    len = kLengthBase[n] + 2 + bits.readBits(kLengthExtraBits[n]);
  } else {
    if (lastMatchLength == 0) return false;
    *length = lastMatchLength;
    *distance = lastMatchDistance;
    return true;
  }
  lastMatchDistance = *distance = dist;
  lastMatchLength = *length = len;
  return true;
}

// One LZ symbol through the reader (near the input end, near the window end).
bool LzDecoder::decodeOneLzSymbol() {
  ReaderBits bits{reader};
  uint32_t symbol = mainTable.decode(bits);
  if (symbol < 256) {
    window[decodePos++] = static_cast<uint8_t>(symbol);
    return true;
  }
  if (symbol == 256) return handleBlockEnd();
  if (symbol == 257) return readFilterFromBits();
  uint32_t length, distance;
  if (decodeMatch(symbol, bits, &length, &distance)) copyMatch(length, distance);
  return true;
}

// The fast loop. It runs while the checks made before every symbol cannot
// fire: the read position stays within inputLimit (so no refill is due and
// no load leaves the valid input), and the write position stays at or below
// `outputEnd`, from where a whole match neither reaches the flush margin nor
// crosses the window end. Symbols 256 and 257 end it with the reader synced.
LzDecoder::FastStop LzDecoder::decodeLzFast(uint32_t outputEnd) {
  FastBits bits(reader);
  const int32_t bitLimit = inputLimit * 8 + 7;
  uint8_t* const out = window;
  uint32_t pos = decodePos;
  FastStop stop = FastStop::Limit;
  while (pos <= outputEnd && bits.bitPosition() <= bitLimit) {
    bits.refill();
    uint32_t symbol = mainTable.decode(bits);
    if (symbol < 256) {
      // A second symbol from the same refill, after the same checks.
      out[pos++] = static_cast<uint8_t>(symbol);
      if (pos > outputEnd || bits.bitPosition() > bitLimit) break;
      symbol = mainTable.decode(bits);
      if (symbol < 256) {
        out[pos++] = static_cast<uint8_t>(symbol);
        continue;
      }
    }
    if (symbol < 258) {
      stop = symbol == 256 ? FastStop::BlockEnd : FastStop::FilterRecord;
      break;
    }
    uint32_t length, distance;
    if (!decodeMatch(symbol, bits, &length, &distance)) continue;
    if (JOX_LIKELY(distance <= pos)) {
      copyForward(out + pos, distance, length);
    } else {
      copyWrapping(out, pos, distance, length);
    }
    pos += length;
  }
  // Only a match ends exactly at the window end, and a match wraps its end.
  decodePos = pos & kWindowMask;
  bits.store(reader);
  return stop;
}

bool LzDecoder::decodeLzStep() {
  uint32_t ahead = (flushedPos - decodePos) & kWindowMask;
  if (ahead == 0) ahead = kWindowSize;  // all written out: the whole window is free
  int64_t end = static_cast<int64_t>(decodePos) + ahead - kFlushMargin;
  if (end > static_cast<int64_t>(kWindowSize - kMaxLzMatch)) end = kWindowSize - kMaxLzMatch;
  if (!fastLoopEnabled || end < static_cast<int64_t>(decodePos) || reader.bytePosition > inputLimit) {
    return decodeOneLzSymbol();
  }
  switch (decodeLzFast(static_cast<uint32_t>(end))) {
    case FastStop::BlockEnd:
      return handleBlockEnd();
    case FastStop::FilterRecord:
      return readFilterFromBits();
    default:
      return true;
  }
}

// ---- PPM symbols ------------------------------------------------------------------

namespace {

// How many bytes the PPM model may write before the loop's checks could
// fire: the flush check (fewer than kFlushMargin bytes free ahead) and the
// window end. 0 when the next byte must be checked on its own.
uint32_t ppmRunRoom(uint32_t flushedPos, uint32_t decodePos) {
  uint32_t ahead = (flushedPos - decodePos) & kWindowMask;
  if (ahead == 0) ahead = kWindowSize;  // all written out: the whole window is free
  if (ahead < kFlushMargin) return 0;
  return minOf(ahead - kFlushMargin + 1, kWindowSize - decodePos);
}

}  // namespace

// A run of literal bytes, or one byte or command of a PPM block. A damaged
// byte restarts the model.
bool LzDecoder::decodePpmStep() {
  int symbol;
  uint32_t room = fastLoopEnabled ? ppmRunRoom(flushedPos, decodePos) : 0;
  if (room > 0) {
    decodePos += static_cast<uint32_t>(
        ppm.decodeBytes(window + decodePos, static_cast<int32_t>(room), ppmEscapeSymbol, inputLimit, &symbol));
    if (symbol == kPpmRunOpen) return true;  // the loop refills or flushes
  } else {
    symbol = ppm.decodeByte();
  }
  if (symbol == -1) {
    ppm.resetToDefaults();
    blockMode = LzBlock;
    return false;
  }
  if (symbol != ppmEscapeSymbol) {
    window[decodePos++] = static_cast<uint8_t>(symbol);
    return true;
  }
  int command = ppm.decodeByte();
  switch (command) {
    case 0:
      return loadCodeTables();
    case -1:
    case 2:
      return false;
    case 3:
      return readFilterFromPpm();
    case 4: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        int b = ppm.decodeByte();
        if (b == -1) return false;
        distance = (distance << 8) | static_cast<uint32_t>(b);
      }
      int length = ppm.decodeByte();
      if (length == -1) return false;
      copyPpmMatch(static_cast<uint32_t>(length) + 32, distance + 2);
      return true;
    }
    case 5: {
      int length = ppm.decodeByte();
      if (length == -1) return false;
      copyPpmMatch(static_cast<uint32_t>(length) + 4, 1);
      return true;
    }
    default:
      window[decodePos++] = static_cast<uint8_t>(symbol);
      return true;
  }
}
