#include "unpack/ppm_model.h"

// Placeholder until the model lands: every PPM block is refused, which the
// LZ decoder treats as damaged data (the file then fails its CRC check).
PpmModel::PpmModel() {}
PpmModel::~PpmModel() {}
bool PpmModel::readParameters(LzDecoder* decoder, int32_t*) {
  decoder_ = decoder;
  return false;
}
int PpmModel::decodeByte() { return -1; }
void PpmModel::resetToDefaults() {}
void PpmModel::releaseHeap() {}
