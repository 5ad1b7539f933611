// Binds the PPM model to the LZ decoder's input buffer. Kept apart from the
// model so that tools and tests can run the model over other inputs without
// the LZ decoder.
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"

namespace {

bool refillDecoderInput(void* owner) { return static_cast<LzDecoder*>(owner)->refillInput(); }

}  // namespace

bool PpmModel::readParameters(LzDecoder* decoder, int32_t* escapeSymbol) {
  PpmInput input;
  input.buffer = decoder->reader.buffer;
  input.bytePosition = &decoder->reader.bytePosition;
  input.refill = refillDecoderInput;
  input.owner = decoder;
  return readParametersFrom(input, escapeSymbol);
}
