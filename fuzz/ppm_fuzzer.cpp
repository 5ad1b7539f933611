// Fuzzes the PPM model as the LZ decoder drives it: the input is a PPM block
// (its first byte the parameter flags), decoded until damage, the end command
// or 64 KiB of output. Command 0 reads another parameter block from the same
// input, so blocks that keep the model run too. Heaps are kept to 1-4 MiB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/ppm_memory_input.h"
#include "unpack/ppm_model.h"

namespace {

constexpr size_t kOutputLimit = 1 << 16;

// A reset block's memory byte above 3 would make the heap large and slow.
bool heapTooLarge(const PpmMemoryInput& in) {
  const uint8_t* p = in.buffer.data() + in.position;
  return (p[0] & kPpmResetFlag) && p[1] > 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  bytes[0] |= 0x80;
  if (bytes[0] & kPpmResetFlag) bytes[1] &= 3;
  static PpmModel model;  // kept across inputs, like the decoder across files
  PpmMemoryInput in(bytes);
  int32_t escape = 2;
  if (!model.readParametersFrom(in.input(), &escape)) return 0;
  for (size_t produced = 0; produced < kOutputLimit; produced++) {
    if (!in.refillIfLow()) break;
    int b = model.decodeByte();
    if (b < 0) {
      model.resetToDefaults();
      break;
    }
    if (b != escape) continue;
    int command = model.decodeByte();
    if (command == 2 || command < 0) break;
    if (command == 0) {
      if (!in.refillIfLow() || heapTooLarge(in)) break;
      if (!model.readParametersFrom(in.input(), &escape)) break;
    }
  }
  return 0;
}
