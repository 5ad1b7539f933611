#include "unpack/filter_records.h"

#include "archive/packed_stream.h"
#include "text/memory.h"
#include "unpack/lz_decoder.h"

namespace {

// Grows a byte array to `length`, clearing the new bytes (never left undefined).
void growZeroed(GrowableArray<uint8_t>& array, size_t length) {
  size_t old = array.length;
  if (length <= old) return;
  array.setLength(length);
  fillBytes(array.data + old, 0, length - old);
}

// Places an invocation behind the others: live entries move down over the
// null slots, keeping their order; the array never shrinks.
void placePending(GrowableArray<FilterRecord*>& pending, FilterRecord* invocation) {
  size_t nulls = 0;
  for (size_t i = 0; i < pending.length; i++) {
    if (!pending[i]) {
      nulls++;
    } else if (nulls > 0) {
      pending[i - nulls] = pending[i];
      pending[i] = nullptr;
    }
  }
  if (nulls == 0) {
    pending.append(invocation);
  } else {
    pending[pending.length - nulls] = invocation;
  }
}

// Bytes of a record body; false when the reader would come too close to the
// end of its buffer.
bool readBodyBytes(BitReader& body, uint8_t* dest, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (body.bytePosition + kFilterBodyGuard >= kInputSize) return false;
    dest[i] = static_cast<uint8_t>(body.readBits(8));
  }
  return true;
}

}  // namespace

// ---- reading records -------------------------------------------------------------

bool LzDecoder::readFilterFromBits() {
  uint32_t flags = reader.readBits(8);
  uint32_t length = (flags & 7) + 1;
  if (length == 7) {
    length = reader.readBits(8) + 7;
  } else if (length == 8) {
    length = reader.readBits(16);
  }
  filterBody.setLength(length);
  for (uint32_t i = 0; i < length; i++) {
    // The last byte is taken even when the input has ended.
    if (reader.bytePosition >= inputEnd - 1 && !refillInput() && i < length - 1) return false;
    filterBody[i] = static_cast<uint8_t>(reader.readBits(8));
  }
  return addFilter(flags, filterBody.data, length);
}

bool LzDecoder::readFilterFromPpm() {
  int flags = ppm.decodeByte();
  if (flags == -1) return false;
  uint32_t length = (static_cast<uint32_t>(flags) & 7) + 1;
  if (length >= 7) {
    int first = ppm.decodeByte();
    if (first == -1) return false;
    if (length == 7) {
      length = static_cast<uint32_t>(first) + 7;
    } else {
      int second = ppm.decodeByte();
      if (second == -1) return false;
      length = (static_cast<uint32_t>(first) << 8) | static_cast<uint32_t>(second);
    }
  }
  filterBody.setLength(length);
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm.decodeByte();
    if (b == -1) return false;
    filterBody[i] = static_cast<uint8_t>(b);
  }
  return addFilter(static_cast<uint32_t>(flags), filterBody.data, length);
}

// ---- interpreting a record -------------------------------------------------------

// The body is read from filterReader, whose buffer is zero behind the body:
// fields read past the body's end give zero bits.
bool LzDecoder::addFilter(uint32_t flags, const uint8_t* body, uint32_t size) {
  uint32_t used = size < static_cast<uint32_t>(kInputSize) ? size : static_cast<uint32_t>(kInputSize);
  filterReader.reset();
  if (used > 0) copyBytes(filterReader.buffer, body, used);
  filterMachine.ensureMemory();
  bool accepted = parseFilterRecord(flags, filterReader);
  fillBytes(filterReader.buffer, 0, used);
  return accepted;
}

// Which definition a record uses, the new invocation placed behind the
// pending ones, and its block. False refuses the record; once the invocation
// is pending it stays there (and is applied) even if the rest is refused.
bool LzDecoder::parseFilterRecord(uint32_t flags, BitReader& body) {
  uint32_t index = lastFilterIndex;
  if (flags & FilterHasNumber) {
    uint32_t number = FilterMachine::readNumber(&body);
    if (number == 0) clearFilters();
    index = number == 0 ? 0 : number - 1;
  }
  if (index > filterDefinitions.length || index > previousBlockLengths.length) return false;
  lastFilterIndex = index;
  bool isNew = index == filterDefinitions.length;
  if (isNew && index > kMaxFilterIndex) return false;

  FilterRecord* definition;
  if (isNew) {
    definition = createObjectOrFail<FilterRecord>();
    filterDefinitions.append(definition);
    previousBlockLengths.append(0);  // no earlier length: 0
  } else {
    definition = filterDefinitions[index];
    definition->useCount++;
  }
  FilterRecord* invocation = createObjectOrFail<FilterRecord>();
  invocation->definitionIndex = index;
  placePending(pendingFilters, invocation);
  invocation->useCount = definition->useCount;

  readFilterBlock(flags, body, invocation);
  readInitialRegisters(flags, body, invocation);
  if (isNew && !readFilterCode(body, definition)) return false;
  shareDefinition(definition, invocation);
  return readGlobalData(flags, body, invocation);
}

// Block start (relative to decodePos) and length. A block that starts at or
// beyond the free space in front of decodePos is reached only after the
// next flush, which therefore passes it by.
void LzDecoder::readFilterBlock(uint32_t flags, BitReader& body, FilterRecord* invocation) {
  uint32_t index = invocation->definitionIndex;
  uint32_t start = FilterMachine::readNumber(&body);
  if (flags & FilterStartPlus258) start += 258;
  invocation->blockStart = (start + decodePos) & kWindowMask;
  if (flags & FilterHasLength) {
    invocation->blockLength = FilterMachine::readNumber(&body);
  } else {
    invocation->blockLength = index < previousBlockLengths.length ? previousBlockLengths[index] : 0;
  }
  invocation->deferToNextFlush =
      flushedPos != decodePos && ((flushedPos - decodePos) & kWindowMask) <= start;
  if (index < previousBlockLengths.length) previousBlockLengths[index] = invocation->blockLength;
}

// R3 points at the global area, R4 holds the block length, R5 the use count;
// a mask can replace any of R0 to R6.
void LzDecoder::readInitialRegisters(uint32_t flags, BitReader& body, FilterRecord* invocation) {
  uint32_t* registers = invocation->program.initialRegisters;
  fillBytes(registers, 0, 7 * sizeof(uint32_t));
  registers[3] = kGlobalAreaAddress;
  registers[4] = invocation->blockLength;
  registers[5] = invocation->useCount;
  if (!(flags & FilterHasRegisters)) return;
  uint32_t mask = body.readBits(7);
  for (int i = 0; i < 7; i++) {
    if (mask & (1u << i)) registers[i] = FilterMachine::readNumber(&body);
  }
}

bool LzDecoder::readFilterCode(BitReader& body, FilterRecord* definition) {
  uint32_t codeSize = FilterMachine::readNumber(&body);
  if (codeSize == 0 || codeSize >= 0x10000) return false;
  filterCode.setLength(codeSize);
  if (!readBodyBytes(body, filterCode.data, codeSize)) return false;
  filterMachine.parseProgram(filterCode.data, codeSize, &definition->program);
  return true;
}

// The invocation runs the definition's instructions, gets its own copy of
// short static data, and fixed fields that mirror its registers.
void LzDecoder::shareDefinition(FilterRecord* definition, FilterRecord* invocation) {
  FilterProgram& program = invocation->program;
  program.sharedInstructions = definition->program.instructions.data;
  program.instructionCount = definition->program.instructionCount;
  size_t staticSize = definition->program.staticData.length;
  if (staticSize > 0 && staticSize < kStaticDataLimit) program.staticData.copyFrom(definition->program.staticData);

  GrowableArray<uint8_t>& global = program.globalData;
  global.setLength(kFixedFieldsSize);
  fillBytes(global.data, 0, kFixedFieldsSize);
  for (int i = 0; i < 7; i++) storeLE32(global.data + 4 * i, program.initialRegisters[i]);
  storeLE32(global.data + kFieldBlockLength, invocation->blockLength);
  storeLE32(global.data + kFieldOutputStart, 0);
  storeLE32(global.data + kFieldUseCount, invocation->useCount);
}

bool LzDecoder::readGlobalData(uint32_t flags, BitReader& body, FilterRecord* invocation) {
  if (!(flags & FilterHasGlobalData)) return true;
  if (body.bytePosition + kFilterBodyGuard >= kInputSize) return false;
  uint32_t dataSize = FilterMachine::readNumber(&body);
  if (dataSize > kMaxFilterData) return false;
  GrowableArray<uint8_t>& global = invocation->program.globalData;
  growZeroed(global, dataSize + kFixedFieldsSize);
  return readBodyBytes(body, global.data + kFixedFieldsSize, dataSize);
}

void LzDecoder::clearFilters() {
  for (size_t i = 0; i < filterDefinitions.length; i++) destroyObject(filterDefinitions[i]);
  filterDefinitions.clear();
  for (size_t i = 0; i < pendingFilters.length; i++) destroyObject(pendingFilters[i]);
  pendingFilters.clear();
  previousBlockLengths.clear();
  lastFilterIndex = 0;
}

// ---- applying filters ------------------------------------------------------------

// Global data beyond the fixed fields travels from one use of a definition
// to the next: in from the definition before the run, back out after it.
void LzDecoder::runInvocation(FilterRecord* invocation) {
  if (invocation->definitionIndex >= filterDefinitions.length) return;
  GrowableArray<uint8_t>& kept = filterDefinitions[invocation->definitionIndex]->program.globalData;
  GrowableArray<uint8_t>& global = invocation->program.globalData;
  if (kept.length > kFixedFieldsSize) {
    growZeroed(global, kept.length);
    global.setLength(kept.length);
    copyBytes(global.data + kFixedFieldsSize, kept.data + kFixedFieldsSize, kept.length - kFixedFieldsSize);
  }
  if (global.length != 0) {
    uint64_t written = static_cast<uint64_t>(bytesWritten);
    invocation->program.initialRegisters[6] = static_cast<uint32_t>(written);
    storeLE32(global.data + kFieldWrittenLow, static_cast<uint32_t>(written));
    storeLE32(global.data + kFieldWrittenHigh, static_cast<uint32_t>(written >> 32));
    filterMachine.run(&invocation->program);
  }
  if (global.length > kFixedFieldsSize) {
    growZeroed(kept, global.length);
    copyBytes(kept.data + kFixedFieldsSize, global.data + kFixedFieldsSize, global.length - kFixedFieldsSize);
  } else {
    kept.setLength(0);
  }
}

// The block goes to machine address 0, in two pieces when it wraps.
void LzDecoder::copyBlockToMemory(uint32_t start, uint32_t length) {
  uint32_t end = (start + length) & kWindowMask;
  if (start < end || end == 0) {
    filterMachine.copyIntoMemory(0, window + start, length);
  } else {
    uint32_t first = kWindowSize - start;
    filterMachine.copyIntoMemory(0, window + start, first);
    filterMachine.copyIntoMemory(first, window, end);
  }
}

// Runs the invocation in slot i, then every directly following one that
// filters the same block's output; returns the final output. Each one is
// deleted after its run and its slot made null; i ends on the last one.
void LzDecoder::runFilterChain(size_t* i, const uint8_t** output, uint32_t* outputSize) {
  FilterRecord* invocation = pendingFilters[*i];
  copyBlockToMemory(invocation->blockStart, invocation->blockLength);
  for (;;) {
    runInvocation(invocation);
    *output = invocation->program.outputData;
    *outputSize = invocation->program.outputSize;
    uint32_t start = invocation->blockStart;
    destroyObject(invocation);
    pendingFilters[*i] = nullptr;
    if (*i + 1 >= pendingFilters.length) return;
    invocation = pendingFilters[*i + 1];
    if (!invocation || invocation->blockStart != start || invocation->blockLength != *outputSize ||
        invocation->deferToNextFlush) {
      return;
    }
    *i += 1;
    filterMachine.copyIntoMemory(0, *output, *outputSize);
  }
}

// Writes the window from flushedPos to decodePos. Pending blocks that are
// complete are filtered on the way and written unclipped; a block not yet
// complete stops the flush at its start.
void LzDecoder::flushWindow() {
  uint32_t w = flushedPos;
  uint32_t free = (decodePos - w) & kWindowMask;
  for (size_t i = 0; i < pendingFilters.length; i++) {
    FilterRecord* invocation = pendingFilters[i];
    if (!invocation) continue;
    if (invocation->deferToNextFlush) {
      invocation->deferToNextFlush = false;
      continue;
    }
    uint32_t start = invocation->blockStart;
    if (((start - w) & kWindowMask) >= free) continue;  // not decoded yet
    if (w != start) {
      writeWindowRange(w, start);
      w = start;
      free = (decodePos - w) & kWindowMask;
    }
    if (invocation->blockLength > free) {
      for (size_t j = i; j < pendingFilters.length; j++) {
        if (pendingFilters[j]) pendingFilters[j]->deferToNextFlush = false;
      }
      flushedPos = w;
      return;
    }
    uint32_t end = (start + invocation->blockLength) & kWindowMask;
    const uint8_t* output;
    uint32_t outputSize;
    runFilterChain(&i, &output, &outputSize);
    stream->writeUnpacked(output ? output : window, outputSize);
    bytesWritten += outputSize;
    w = end;
    free = (decodePos - w) & kWindowMask;
  }
  writeWindowRange(w, decodePos);
  flushedPos = decodePos;
}
