/*
 * Decides for one block whether a standard filter packs smaller. The block, or only its first
 * probeBytes_ bytes, is packed plainly by the level-1 probe encoder, and then through each
 * candidate filter with its record's bytes added. The smallest result that beats the plain size
 * wins and is then applied to the whole block. The buffers packed_, trial_ and probeBlock_ are
 * reused from call to call.
 */
#include "pack/filter_block_chooser.h"

#include "pack/filter_encode.h"
#include "pack/lz_encoder.h"
#include "unpack/filter_machine.h"

namespace {

// The probe's window: the longest block, rounded up to a power of two.
constexpr uint32_t kProbeWindow = 1u << 18;
// A record after the first: flags, length, and a few numbers.
constexpr size_t kRecordBytes = 6;

// Bytes of the record that would announce `kind` now.
size_t recordCost(int kind, const FilterRecordWriter& records) {
  // When the decoder already holds the definition, only the record is paid for; otherwise the
  // filter's code bytes are added.
  if (records.defines(kind)) return kRecordBytes;
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.kind == kind) return kRecordBytes + s.codeLength;
  }
  return kRecordBytes;
}

}  // namespace

bool applyCandidate(const FilterCandidate& c, const std::vector<uint8_t>& block, uint64_t position,
                    std::vector<uint8_t>* out, FilterInvocation* invocation) {
  *invocation = FilterInvocation{c.kind, 0, static_cast<uint32_t>(block.size()), 0, {}};
  switch (c.kind) {
    case StandardFilterX86Call:
    case StandardFilterX86CallJump:
      // The decoder passes the low 32 bits of the file position.
      *out = block;
      // The x86 filters set no registers (registerMask stays 0); the decoder supplies the position
      // itself.
      return encodeX86(out, static_cast<uint32_t>(position), c.kind == StandardFilterX86CallJump);
    case StandardFilterDelta:
      invocation->registerMask = 1;
      invocation->registers[0] = c.channels;
      return encodeDelta(block, c.channels, out);
    case StandardFilterAudio:
      invocation->registerMask = 1;
      invocation->registers[0] = c.channels;
      return encodeAudio(block, c.channels, out);
    case StandardFilterRgb:
      // Mask 3 sets registers 0 and 1: width, then start.
      invocation->registerMask = 3;
      invocation->registers[0] = c.channels;
      invocation->registers[1] = c.start;
      return encodeRgb(block, c.channels, c.start, out);
    default:
      return false;
  }
}

FilterBlockChooser::FilterBlockChooser() : probe_(new LzEncoder(1, kProbeWindow)) {}
FilterBlockChooser::~FilterBlockChooser() = default;

size_t FilterBlockChooser::packedSize(const std::vector<uint8_t>& data) {
  packed_.clear();
  probe_->encodeFile(data.data(), data.size(), false, packed_);
  return packed_.size();
}

void FilterBlockChooser::choose(const std::vector<uint8_t>& block, uint64_t position, const FilterRegion& region,
                                const FilterRecordWriter& records, FilteredBlock* out) {
  out->filtered = false;
  out->data = block;
  // Blocks under 64 bytes are left unfiltered.
  if (block.size() < 64) return;
  // probeBytes_ of 0, or at least the block size, probes the whole block; 4096 with a 10000-byte
  // block probes bytes 0 to 4095.
  bool part = probeBytes_ && probeBytes_ < block.size();
  if (part) probeBlock_.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(probeBytes_));
  const std::vector<uint8_t>& probed = part ? probeBlock_ : block;
  size_t best = packedSize(probed);
  const FilterCandidate* winner = nullptr;
  for (int i = 0; i < region.candidateCount; i++) {
    const FilterCandidate& c = region.candidates[i];
    FilterInvocation invocation;
    if (!applyCandidate(c, probed, position, &trial_, &invocation)) continue;
    size_t size = packedSize(trial_) + recordCost(c.kind, records);
    // Ties keep the earlier result, so the plain block wins when sizes are equal.
    if (size >= best) continue;
    best = size;
    winner = &c;
  }
  // The winner is applied again because trial_ may hold only the probed part; if this fails, out
  // keeps the unfiltered copy.
  if (winner && applyCandidate(*winner, block, position, &trial_, &out->invocation)) {
    out->filtered = true;
    out->data.swap(trial_);
  }
}
