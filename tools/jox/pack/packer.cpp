#include "pack/packer.h"

#include <vector>

#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "pack/archive_writer.h"
#include "pack/data_probe.h"
#include "pack/file_encoder.h"
#include "pack/file_layout.h"
#include "pack/packer_state.h"
#include "pack/ppm_choice.h"

// ---- PackerState ---------------------------------------------------------------

LzEncoder* PackerState::lzFor(int level, bool solid) {
  if (lz && (solid || lzLevel == level)) return lz.get();
  lz.reset(new LzEncoder(level));
  lzLevel = level;
  return lz.get();
}

LzEncoder* PackerState::trialLzFor(int level) {
  if (!trialLz || trialLevel != level) trialLz.reset(new LzEncoder(level));
  trialLevel = level;
  return trialLz.get();
}

PpmEncoder* PackerState::ppmEncoder() {
  if (!ppm) ppm.reset(new PpmEncoder());
  return ppm.get();
}

PpmEncoder* PackerState::trialPpmEncoder() {
  if (!trialPpm) trialPpm.reset(new PpmEncoder());
  return trialPpm.get();
}

FilterBlockChooser* PackerState::filterChooser(int level) {
  if (!chooser) chooser.reset(new FilterBlockChooser());
  // The trials cost a level-1 pass per candidate: the fast methods try the
  // first part of each block only.
  chooser->setProbeBytes(level <= 2 ? 64 << 10 : level == 3 ? 128 << 10 : 0);
  return chooser.get();
}

namespace {

// Bytes moved per step; a multiple of the AES block, so only the last step
// of a file is ever padded.
constexpr int32_t kChunkSize = 1 << 16;
// The head: what the choices are made from.
constexpr size_t kHeadBytes = size_t{1} << 20;

// Packed bytes on their way into the archive: encrypted in whole blocks,
// the last one padded with zeros when the data ends.
struct PackedSink {
  PackedSink(PackOutput* output, AesDecryptor* c, uint8_t method) : out(output), cipher(c), written(0) {
    if (out->announce) out->announce(out->context, method);
  }

  PackOutput* out;
  AesDecryptor* cipher;  // null: plain
  std::vector<uint8_t> pending;  // packed bytes not written yet
  int64_t written;

  void add(const uint8_t* data, size_t size) { pending.insert(pending.end(), data, data + size); }
  void flush(bool final) {
    size_t ready = pending.size();
    if (cipher) {
      if (final) pending.resize((pending.size() + 15) & ~size_t(15), 0);
      ready = pending.size() & ~size_t(15);
      cipher->encryptCbc(pending.data(), static_cast<int32_t>(ready), pending.data());
    }
    if (ready) out->write(out->context, pending.data(), static_cast<uint32_t>(ready));
    written += static_cast<int64_t>(ready);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(ready));
  }
  // Moves what an encoder appended to `packed` on.
  void take(std::vector<uint8_t>* packed) {
    add(packed->data(), packed->size());
    packed->clear();
    flush(false);
  }
};

// The cipher for one pass over the data, its chain at the initial vector.
AesDecryptor* cipherFor(const PackRequest* request, AesDecryptor* cipher) {
  if (!request->password) return nullptr;
  deriveKey(cipher, request->password, request->salt, true, false, true);
  return cipher;
}

// The file's bytes in order, up to the size limit: the head kept in memory
// first, then the rest from the source. Counts them and keeps their CRC-32.
struct FileInput {
  const PackRequest* request;
  std::vector<uint8_t> head;
  size_t headGiven = 0;
  int64_t left;  // bytes the source may still give
  bool ended = false, failed = false;
  uint32_t crc = 0xFFFFFFFFu;
  int64_t total = 0;
  std::vector<uint8_t> buffer;

  explicit FileInput(const PackRequest* r) : request(r), left(r->sizeLimit) {}

  // Up to `count` bytes into `out` (appended); the number read.
  size_t fill(std::vector<uint8_t>* out, size_t count);
  void readHead() { fill(&head, kHeadBytes); }
  bool headIsWhole() const { return ended && !failed; }
  // The next piece of the file (null at the end or on failure).
  const uint8_t* next(size_t* size);
};

size_t FileInput::fill(std::vector<uint8_t>* out, size_t count) {
  size_t start = out->size();
  count = static_cast<size_t>(minOf<int64_t>(static_cast<int64_t>(count), left));
  out->resize(start + count);
  size_t got = 0;
  while (got < count) {
    int32_t want = static_cast<int32_t>(minOf<size_t>(count - got, kChunkSize));
    int32_t n = request->source->read(request->source->context, out->data() + start + got, want);
    if (n < 0) failed = true;
    if (n <= 0) break;  // the source failed or ended early (the file shrank)
    got += static_cast<size_t>(n);
  }
  out->resize(start + got);
  left -= static_cast<int64_t>(got);
  if (got < count || left == 0) ended = true;
  return got;
}

const uint8_t* FileInput::next(size_t* size) {
  const uint8_t* data = nullptr;
  *size = 0;
  if (headGiven < head.size()) {
    *size = minOf<size_t>(head.size() - headGiven, kChunkSize);
    data = head.data() + headGiven;
    headGiven += *size;
  } else if (!ended) {
    buffer.clear();
    *size = fill(&buffer, kChunkSize);
    data = buffer.data();
  }
  if (*size == 0) return nullptr;
  crc = Crc32::update(crc, data, *size);
  total += static_cast<int64_t>(*size);
  return data;
}

}  // namespace

namespace {

// Compressible bytes found while storing that make packing worth a restart:
// at least this much, and an eighth of the data so far.
constexpr int64_t kRestartCompressible = 1 << 20;

struct FilePlan {
  bool store = false;
  std::vector<FilterRegion> regions;
  PpmDecision ppm;
};

// Mostly incompressible: 90 % of the head in pieces that look it.
bool headLooksIncompressible(const std::vector<uint8_t>& head, RepeatIndex* repeats) {
  if (head.size() < 4096) return false;
  return incompressibleBytes(head.data(), head.size(), repeats) * 10 >= head.size() * 9;
}

void planFile(PackerState* s, const PackRequest* r, FileInput* in, RepeatIndex* repeats, bool mayStore,
              FilePlan* plan) {
  plan->store = mayStore && headLooksIncompressible(in->head, repeats);
  if (plan->store) return;
  uint64_t size = in->headIsWhole() ? in->head.size() : static_cast<uint64_t>(r->sizeLimit);
  if (!r->settings.filtersOff) findFilterRegions(in->head.data(), in->head.size(), size, &plan->regions);
  FileSketch sketch = {in->head.data(), in->head.size(), in->headIsWhole(), &plan->regions, r->solidArchive,
                       r->method};
  decidePpm(s, r, sketch, &plan->ppm);
}

// Stores the file's bytes. With `watch`, gives up (false) as soon as enough
// of the bytes after the head turn out compressible.
bool storeFile(PackedSink* sink, FileInput* in, RepeatIndex* watch) {
  int64_t compressible = 0;
  size_t n;
  while (const uint8_t* data = in->next(&n)) {
    bool fromHead = data != in->buffer.data();
    sink->add(data, n);
    sink->flush(false);
    if (!watch || fromHead || pieceLooksIncompressible(data, n, watch)) continue;
    compressible += static_cast<int64_t>(n);
    if (compressible >= kRestartCompressible && compressible * 8 >= in->total) return false;
  }
  return true;
}

void finishStored(PackedSink* sink, FileInput* in, PackResult* result) {
  sink->flush(true);
  result->packedSize = sink->written;
  result->method = kMethodStored;
}

// The decoder skips a stored file: it holds what it held before. For a file
// that is not solid, that is a fresh state (only the first file of a solid
// archive is not solid), so the encoders start over too.
void forgetStream(PackerState* s, const PackRequest* r) {
  if (r->solid || !s->lz) return;
  std::vector<uint8_t> unused;
  s->lz->beginFile(false, unused);
  s->records.reset();
  s->ppmStream.started = false;
}

void compressFile(PackerState* s, const PackRequest* r, PackedSink* sink, FileInput* in, FilePlan* plan,
                  PackResult* result) {
  std::vector<uint8_t> packed;
  FileEncoder encoder;
  FileEncoderParts parts = {s->lzFor(r->method, r->solid), plan->ppm.usePpm ? s->ppmEncoder() : nullptr,
                            &s->records, plan->regions.empty() ? nullptr : s->filterChooser(r->method), &plan->regions,
                            r->solidArchive};
  if (!encoder.begin(parts, r->solid, &plan->ppm.start, &packed)) return;
  size_t n;
  while (const uint8_t* data = in->next(&n)) {
    encoder.add(data, n);
    sink->take(&packed);
  }
  encoder.end();
  sink->take(&packed);
  result->filteredBlocks = encoder.filteredBlocks();
  result->filterKinds = encoder.filterKinds();
}

void noteStreamState(PackerState* s, const PackRequest* r, const FilePlan& plan, PackResult* result) {
  if (!r->solid) s->ppmStream.started = false;
  result->usedPpm = plan.ppm.usePpm;
  if (!plan.ppm.usePpm) return;
  s->ppmStream = {true, plan.ppm.start.order, plan.ppm.start.memoryMb};
}

void packCompressed(PackerState* s, const PackRequest* r, PackedSink* sink, FileInput* in, FilePlan* plan,
                    PackResult* result) {
  if (plan->ppm.ready) {
    // Packed whole already: the input only runs through for its checksum.
    sink->add(plan->ppm.packed.data(), plan->ppm.packed.size());
    result->filteredBlocks = plan->ppm.readyFilteredBlocks;
    result->filterKinds = plan->ppm.readyFilterKinds;
    size_t n;
    while (in->next(&n)) continue;
  } else {
    compressFile(s, r, sink, in, plan, result);
  }
  sink->flush(true);
  noteStreamState(s, r, *plan, result);
  result->packedSize = sink->written;
  result->method = static_cast<uint8_t>(kMethodStored + r->method);
}

void takeInput(const FileInput& in, PackResult* result) {
  result->unpackedSize = in.total;
  result->crc = ~in.crc;
  result->readFailed = in.failed;
}

bool canRestart(const PackRequest* r, PackOutput* out) { return r->source->rewind && out->restart; }

// Back to the start of the data and of the output; false when the output
// cannot go back (then nothing changed).
bool restartBoth(const PackRequest* r, PackOutput* out, PackResult* result) {
  if (!out->restart(out->context)) return false;
  if (!r->source->rewind(r->source->context)) result->readFailed = true;
  return true;
}

// Stores the file, or packs it after all when it turned out compressible;
// false when it is to be packed from the start.
bool packAsStored(PackerState* s, const PackRequest* r, PackOutput* out, FileInput* in, RepeatIndex* repeats,
                  PackResult* result) {
  AesDecryptor cipher;
  PackedSink sink(out, cipherFor(r, &cipher), kMethodStored);
  bool watch = canRestart(r, out) && r->method > 0;
  if (!storeFile(&sink, in, watch ? repeats : nullptr)) {
    if (restartBoth(r, out, result)) return false;
    storeFile(&sink, in, nullptr);  // the output cannot go back: stored it stays
  }
  finishStored(&sink, in, result);
  takeInput(*in, result);
  forgetStream(s, r);
  return true;
}

// One pass over the data; false when it has to start over (stored data
// that turned out compressible).
bool packOnce(PackerState* s, const PackRequest* r, PackOutput* out, bool mayStore, PackResult* result) {
  FileInput in(r);
  in.readHead();
  RepeatIndex repeats;
  FilePlan plan;
  if (!in.failed) planFile(s, r, &in, &repeats, mayStore, &plan);
  if (in.failed || plan.store) return packAsStored(s, r, out, &in, &repeats, result);
  AesDecryptor cipher;
  PackedSink sink(out, cipherFor(r, &cipher), static_cast<uint8_t>(kMethodStored + r->method));
  packCompressed(s, r, &sink, &in, &plan, result);
  takeInput(in, result);
  return true;
}

}  // namespace

void initPacker(Packer* packer) {
  Crc32::buildTable();
  packer->state = new PackerState();
}

void releasePacker(Packer* packer) {
  delete packer->state;
  packer->state = nullptr;
}

bool validPpmParameters(int order, int memoryMb) {
  return PpmEncoder::orderCode(order) >= 0 && memoryMb >= 1 && memoryMb <= 256;
}

int64_t storedPackedSize(int64_t size, bool encrypted) { return encrypted ? (size + 15) & ~int64_t(15) : size; }

int64_t packedSizeBound(int64_t size, bool encrypted) {
  // Huffman-coded literals of incompressible data stay below 9.2 bits a
  // byte, and PPM blocks below 8.2; tables, records and PPM parameters add
  // a few hundred bytes per block.
  return storedPackedSize(size + size / 4 + 65536, encrypted);
}

void packData(Packer* packer, const PackRequest* request, PackOutput* out, PackResult* result) {
  fillBytes(result, 0, sizeof(*result));
  PackerState* s = packer->state;
  if (request->method <= 0) {
    FileInput in(request);
    packAsStored(s, request, out, &in, nullptr, result);
    return;
  }
  if (!packOnce(s, request, out, true, result)) {
    bool failed = result->readFailed;
    fillBytes(result, 0, sizeof(*result));
    result->readFailed = failed;
    if (failed) return;
    packOnce(s, request, out, false, result);
  }
  bool storedIsSmaller = result->packedSize > storedPackedSize(result->unpackedSize, request->password != nullptr);
  // In a solid archive the next file continues what the encoders have seen,
  // so the data stays compressed even when that is larger. The source goes
  // back first: a failed restart of the output then leaves the compressed
  // data in place.
  if (result->method == kMethodStored || result->readFailed || !storedIsSmaller || request->solid ||
      !canRestart(request, out) || !request->source->rewind(request->source->context) ||
      !out->restart(out->context)) {
    return;
  }
  fillBytes(result, 0, sizeof(*result));
  FileInput in(request);
  packAsStored(s, request, out, &in, nullptr, result);
}
