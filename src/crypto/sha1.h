// SHA-1 with the compatibility mode that version-29 archives need: with
// `standardHash` false, every whole 64-byte block that `update` takes straight
// from the caller's buffer is overwritten with message-schedule words.
#pragma once

#include "text/base.h"

struct Sha1 {
  uint32_t state[5];
  uint32_t bitCountLow, bitCountHigh;
  uint8_t block[64];

  void init();
  // `data` is not const: in compatibility mode whole blocks are rewritten.
  void update(uint8_t* data, size_t length, bool standardHash);
  // Pads, writes the five state words to `digest` and wipes the context.
  void finish(uint32_t digest[5], bool standardHash);
};
