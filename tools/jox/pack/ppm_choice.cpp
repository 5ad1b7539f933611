#include "pack/ppm_choice.h"

#include <algorithm>

#include "pack/data_probe.h"
#include "pack/packer_state.h"

namespace {

// Files below this size in a solid archive take the remembered choice.
constexpr size_t kSmallFile = 64 << 10;
// Model memory in bytes per byte of data, and its bounds.
constexpr uint64_t kModelBytesPerByte = 12;
// A trial's heap: enough for a 1 MiB sample at the highest auto order.
constexpr int kTrialMemoryMb = 32;

struct PpmParameters {
  int order;
  int memoryMb;
};

size_t sampleSize(int level) { return level >= 5 ? size_t{1} << 20 : size_t{256} << 10; }

PpmParameters autoParameters(int level, uint64_t fileSize, bool solidArchive) {
  int largest = level >= 5 ? 64 : 32;
  int mb = largest;
  if (!solidArchive) {
    uint64_t want = (fileSize * kModelBytesPerByte + (1 << 20) - 1) >> 20;
    mb = static_cast<int>(std::min<uint64_t>(std::max<uint64_t>(want, 1), largest));
  }
  return {level >= 5 ? 12 : 8, mb};
}

PpmParameters parametersFor(PackerState* s, const PackRequest* r, const FileSketch& file) {
  if (r->settings.ppm == PpmUse::Forced) return {r->settings.ppmOrder, r->settings.ppmMemoryMb};
  // A solid stream keeps the model it has.
  if (r->solid && s->ppmStream.started) return {s->ppmStream.order, s->ppmStream.memoryMb};
  uint64_t size = file.headIsWhole ? file.headSize : static_cast<uint64_t>(r->sizeLimit);
  return autoParameters(r->method, size, file.solidArchive);
}

PpmBlockStart blockStartFor(PackerState* s, const PackRequest* r, const FileSketch& file, PpmParameters p) {
  const PpmStreamState& stream = s->ppmStream;
  bool reset = !r->solid || !stream.started || stream.order != p.order || stream.memoryMb != p.memoryMb;
  int escape = rarestByte(file.head, file.headSize, 2);
  // A non-solid file starts with the decoder's escape at 2, whatever the
  // encoder last used: a reset block always names it.
  bool sendEscape = reset || escape != s->ppmEncoder()->escapeSymbol();
  return {p.order, p.memoryMb, reset, sendEscape ? escape : -1};
}

// One way of packing `size` bytes of the head through FileEncoder, filters
// included; `lz` and `ppm` start afresh.
// Returns the filter kinds used (bit k for kind k) and counts the blocks.
uint32_t packWith(PackerState* s, const FileSketch& file, size_t size, LzEncoder* lz, PpmEncoder* ppm,
                  const PpmBlockStart* start, FilterRecordWriter* records, std::vector<uint8_t>* out,
                  uint32_t* blocks = nullptr) {
  bool filters = file.regions && !file.regions->empty();
  // Trials and files packed whole are never continued.
  FileEncoderParts parts = {lz, ppm, records, filters ? s->filterChooser(file.level) : nullptr, file.regions, false};
  FileEncoder encoder;
  if (!encoder.begin(parts, false, start, out)) {
    out->clear();
    return 0;
  }
  encoder.add(file.head, size);
  encoder.end();
  if (blocks) *blocks = encoder.filteredBlocks();
  return encoder.filterKinds();
}

// A sample packed both ways by the trial encoders: whether PPM is smaller.
bool ppmWinsOnSample(PackerState* s, const PackRequest* r, const FileSketch& file, const PpmBlockStart& start) {
  size_t n = std::min(file.headSize, sampleSize(r->method));
  PpmBlockStart trial = start;
  trial.memoryMb = std::min(start.memoryMb, kTrialMemoryMb);
  trial.reset = true;
  if (trial.escape < 0) trial.escape = s->ppmEncoder()->escapeSymbol();
  FilterRecordWriter records;
  std::vector<uint8_t> lzPacked, ppmPacked;
  packWith(s, file, n, s->trialLzFor(r->method), nullptr, nullptr, &records, &lzPacked);
  packWith(s, file, n, s->trialLzFor(r->method), s->trialPpmEncoder(), &trial, &records, &ppmPacked);
  return !ppmPacked.empty() && ppmPacked.size() < lzPacked.size();
}

// The whole file packed both ways with the real encoders; the smaller stays.
void packBothWays(PackerState* s, const PackRequest* r, const FileSketch& file, PpmDecision* out) {
  std::vector<uint8_t> lzPacked, ppmPacked;
  LzEncoder* lz = s->lzFor(r->method, false);
  uint32_t lzBlocks = 0, ppmBlocks = 0;
  uint32_t lzKinds = packWith(s, file, file.headSize, lz, nullptr, nullptr, &s->records, &lzPacked, &lzBlocks);
  uint32_t ppmKinds =
      packWith(s, file, file.headSize, lz, s->ppmEncoder(), &out->start, &s->records, &ppmPacked, &ppmBlocks);
  out->ready = true;
  out->usePpm = !ppmPacked.empty() && ppmPacked.size() < lzPacked.size();
  out->packed.swap(out->usePpm ? ppmPacked : lzPacked);
  out->readyFilteredBlocks = out->usePpm ? ppmBlocks : lzBlocks;
  out->readyFilterKinds = out->usePpm ? ppmKinds : lzKinds;
}

}  // namespace

PpmUse effectivePpmUse(const PackRequest* request) {
  PpmUse use = request->settings.ppm;
  if (use == PpmUse::ByMethod) use = request->method >= 4 ? PpmUse::Auto : PpmUse::Off;
  return use;
}

void decidePpm(PackerState* s, const PackRequest* r, const FileSketch& file, PpmDecision* out) {
  *out = PpmDecision();
  PpmUse use = effectivePpmUse(r);
  if (use == PpmUse::Off || file.headSize == 0) return;
  PpmParameters parameters = parametersFor(s, r, file);
  if (!validPpmParameters(parameters.order, parameters.memoryMb)) return;
  out->start = blockStartFor(s, r, file, parameters);
  if (use == PpmUse::Forced) {
    out->usePpm = true;
    return;
  }
  if (!r->solid && !file.solidArchive && file.headIsWhole) return packBothWays(s, r, file, out);
  bool text = looksLikeText(file.head, std::min(file.headSize, kProbePiece));
  int& remembered = text ? s->remembered.text : s->remembered.binary;
  if (r->solid && file.headIsWhole && file.headSize < kSmallFile && remembered >= 0) {
    out->usePpm = remembered == 1;
    return;
  }
  out->usePpm = ppmWinsOnSample(s, r, file, out->start);
  remembered = out->usePpm ? 1 : 0;
}
