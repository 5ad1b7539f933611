// The choice between PPM and LZ blocks for one file, and the PPM block's
// parameters.
//
// Auto: a sample from the file's head is packed both ways (filters
// included) and PPM is taken when it comes out smaller. A file that fits in the head
// of an archive that is not solid is packed whole both ways with the real
// encoders, and the smaller result is kept as it is. Small files of a solid
// archive (below 64 KiB) take the choice last made for their kind of data
// (text or not) instead of a trial of their own, so a run of them stays with
// one model.
//
// Parameters on auto: order 8 at -m4 and 12 at -m5, with a heap that grows
// with the file (about 12 times its size, as a model of that order fills
// it on text) up to 32 MiB at -m4 and 64 MiB at -m5; a solid archive takes
// the largest heap at once, since the files that follow share it. The
// model of a solid stream carries on (no reset) while the parameters stay
// the same. The command escape is the rarest byte of the head (2, the
// decoder's start value, unless another byte is rarer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/file_encoder.h"
#include "pack/packer.h"

struct PackerState;

struct PpmDecision {
  bool usePpm = false;
  PpmBlockStart start = {};
  bool ready = false;          // `packed` holds the whole file's packed data
  std::vector<uint8_t> packed;
  uint32_t readyFilteredBlocks = 0;
  uint32_t readyFilterKinds = 0;
};

// What one file knows before packing.
struct FileSketch {
  const uint8_t* head;
  size_t headSize;
  bool headIsWhole;   // the head holds the whole file
  const std::vector<FilterRegion>* regions;  // where filters may pay; may be empty
  bool solidArchive;  // later files may continue this one's state
  int level;          // the method, 1 to 5
};

void decidePpm(PackerState* state, const PackRequest* request, const FileSketch& file, PpmDecision* out);

// The PPM use a request asks for, with ByMethod resolved.
PpmUse effectivePpmUse(const PackRequest* request);
