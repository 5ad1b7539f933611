// The decoder's length and distance tables, rebuilt here from the same rules
// so that the encoder picks exactly the codes the decoder expects.
#include "pack/lz_parser_tokens.h"

namespace lz {
namespace {

constexpr SymbolTables buildSymbolTables() {
  SymbolTables t = {};
  constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                          24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  for (int i = 0; i < 28; ++i) {
    t.lengthBase[i] = kLengthBase[i];
    t.lengthExtraBits[i] = static_cast<uint8_t>(i < 8 ? 0 : (i - 8) / 4 + 1);
  }
  for (int slot = 0; slot < 28; ++slot) {
    int end = slot == 27 ? 256 : t.lengthBase[slot + 1];
    for (int v = t.lengthBase[slot]; v < end; ++v) t.lengthSlotOf[v] = static_cast<uint8_t>(slot);
  }
  // Slots per extra-bit count 0 to 18.
  constexpr uint8_t kSlotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  uint32_t base = 0;
  int slot = 0;
  for (int bits = 0; bits < 19; ++bits) {
    for (int n = 0; n < kSlotsPerBits[bits]; ++n, ++slot) {
      t.distanceBase[slot] = base;
      t.distanceExtraBits[slot] = static_cast<uint8_t>(bits);
      base += 1u << bits;
    }
  }
  constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  for (int i = 0; i < 8; ++i) {
    t.shortBase[i] = kShortBase[i];
    t.shortExtraBits[i] = kShortBits[i];
  }
  return t;
}

}  // namespace

// Built by the compiler: no start-up order to worry about.
constexpr SymbolTables kSymbolTables = buildSymbolTables();
const SymbolTables& symbolTables() { return kSymbolTables; }

uint32_t lowDistanceBits(uint32_t distance) {
  uint32_t value = distance - 1;
  return (value - symbolTables().distanceBase[distanceSlot(value)]) & 15;
}

}  // namespace lz
