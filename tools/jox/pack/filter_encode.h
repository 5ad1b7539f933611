// Forward transforms for the standard filters: each produces the block that
// the decoder's standard filter turns back into the input exactly. Blocks
// and parameters the decoder's filter would not undo are refused (false).
#pragma once

#include <cstdint>
#include <vector>

// Call addresses (and with `jumpsToo` jump addresses) after the marker bytes
// 0xE8 (and 0xE9) become absolute, relative to `fileOffset` (the file
// position of the block, low 32 bits). In place. Blocks shorter than 4 bytes
// or of 0x3C000 bytes and more stay as they are (the filter leaves them).
// False, with the block unchanged, when an address cannot be coded at its
// position (only possible at file positions of 2 GiB and more).
bool encodeX86(std::vector<uint8_t>* block, uint32_t fileOffset, bool jumpsToo);

// `channels` interleaved byte channels become one run of byte differences per
// channel. Needs channels >= 1 and a block shorter than 0x1E000 bytes.
bool encodeDelta(const std::vector<uint8_t>& block, uint32_t channels, std::vector<uint8_t>* out);

// Three-byte pixels in rows of `width` bytes: green is taken from red and
// blue for pixels from `start` on, then each byte is predicted from its left,
// upper and upper-left neighbours. Needs width a multiple of 3 and at least 6
// (the upper row must be decoded before it is used), start below 2^31 and a
// block shorter than 0x1E000 bytes.
bool encodeRgb(const std::vector<uint8_t>& block, uint32_t width, uint32_t start,
               std::vector<uint8_t>* out);

// `channels` interleaved 8-bit sample channels, each predicted by the
// adaptive three-weight predictor of the audio filter. Needs channels >= 1
// and a block shorter than 0x1E000 bytes.
bool encodeAudio(const std::vector<uint8_t>& block, uint32_t channels, std::vector<uint8_t>* out);
