// What the packer keeps across the files of one archive (behind Packer):
// the encoders whose state a solid file continues, what the decoder will
// hold of the PPM model and the filter definitions, and the encoders used
// only to try a choice out.
#pragma once

#include <memory>

#include "pack/filter_block_chooser.h"
#include "pack/filter_record_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

// The PPM model as the decoder holds it after the files so far.
struct PpmStreamState {
  bool started = false;  // a PPM block of this stream set up the model
  int order = 0;
  int memoryMb = 0;
};

// Auto choices remembered for small files of a solid archive, by kind of
// data: -1 none yet, 0 LZ, 1 PPM.
struct RememberedChoice {
  int text = -1;
  int binary = -1;
};

struct PackerState {
  std::unique_ptr<LzEncoder> lz;
  int lzLevel = 0;
  std::unique_ptr<PpmEncoder> ppm;
  PpmStreamState ppmStream;
  FilterRecordWriter records;
  std::unique_ptr<FilterBlockChooser> chooser;
  // Trials beside a solid stream, which the real encoders must not see.
  std::unique_ptr<LzEncoder> trialLz;
  int trialLevel = 0;
  std::unique_ptr<PpmEncoder> trialPpm;
  RememberedChoice remembered;

  // The encoder for a file at `level`: a solid file continues the one it
  // follows, whatever the level.
  LzEncoder* lzFor(int level, bool solid);
  LzEncoder* trialLzFor(int level);
  PpmEncoder* ppmEncoder();
  PpmEncoder* trialPpmEncoder();
  // The filter chooser, its trials set for the method.
  FilterBlockChooser* filterChooser(int level);
};
