// Forward transforms of the standard filters. Each mirrors the decoder's
// routine step by step, so the decoder's state is known at every byte.
#include "pack/filter_encode.h"

#include <cstdlib>

namespace {

constexpr size_t kMaxInPlaceBlock = 0x3C000;
constexpr size_t kMaxCopyingBlock = 0x1E000;
constexpr uint32_t kX86AddressRange = 0x1000000;

uint32_t load32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// What the decoder makes of a stored address a at position o.
uint32_t decodeAddress(uint32_t a, uint32_t o) {
  if (static_cast<int32_t>(a) < 0) {
    return static_cast<int32_t>(a + o) >= 0 ? a + kX86AddressRange : a;
  }
  return a < kX86AddressRange ? a - o : a;
}

// The stored form of displacement r: the absolute address when the decoder
// takes it back, else whichever of the other two forms it maps onto r.
bool encodeAddress(uint32_t r, uint32_t o, uint32_t* a) {
  const uint32_t candidates[3] = {r + o, r - kX86AddressRange, r};
  for (uint32_t c : candidates) {
    if (decodeAddress(c, o) == r) {
      *a = c;
      return true;
    }
  }
  return false;
}

}  // namespace

// The decoder finds markers in bytes it does not change, so scanning the
// input with its loop visits the same positions.
bool encodeX86(std::vector<uint8_t>* block, uint32_t fileOffset, bool jumpsToo) {
  size_t n = block->size();
  if (n < 4 || n >= kMaxInPlaceBlock) return true;
  std::vector<uint8_t> out = *block;
  uint8_t second = jumpsToo ? 0xE9 : 0xE8;
  for (size_t i = 0; i + 4 < n;) {
    uint8_t b = out[i++];
    if (b != 0xE8 && b != second) continue;
    uint32_t a;
    if (!encodeAddress(load32(&out[i]), static_cast<uint32_t>(i) + fileOffset, &a)) return false;
    store32(&out[i], a);
    i += 4;
  }
  block->swap(out);
  return true;
}

bool encodeDelta(const std::vector<uint8_t>& block, uint32_t channels, std::vector<uint8_t>* out) {
  size_t n = block.size();
  if (channels == 0 || channels > 0x7FFFFFFF || n >= kMaxCopyingBlock) return false;
  out->clear();
  out->reserve(n);
  for (size_t k = 0; k < channels && k < n; k++) {
    uint8_t p = 0;
    for (size_t pos = k; pos < n; pos += channels) {
      out->push_back(static_cast<uint8_t>(p - block[pos]));
      p = block[pos];
    }
  }
  return true;
}

namespace {

uint8_t predictPixel(int p, int u, int ul) {
  int da = std::abs(u - ul), db = std::abs(p - ul), dc = std::abs(p + u - 2 * ul);
  if (da <= db && da <= dc) return static_cast<uint8_t>(p);
  return static_cast<uint8_t>(db <= dc ? u : ul);
}

}  // namespace

// `t` is what the decoder holds before its last pass adds green back.
bool encodeRgb(const std::vector<uint8_t>& block, uint32_t width, uint32_t start,
               std::vector<uint8_t>* out) {
  size_t n = block.size();
  if (width < 6 || width % 3 != 0 || start > 0x7FFFFFFF || n >= kMaxCopyingBlock) return false;
  std::vector<uint8_t> t = block;
  for (size_t i = start; i + 2 < n; i += 3) {
    t[i] = static_cast<uint8_t>(t[i] - t[i + 1]);
    t[i + 2] = static_cast<uint8_t>(t[i + 2] - t[i + 1]);
  }
  size_t w = width - 3;
  out->clear();
  out->reserve(n);
  for (size_t k = 0; k < 3; k++) {
    uint8_t p = 0;
    for (size_t i = k; i < n; i += 3) {
      uint8_t predicted = p;
      if (i >= w + 3) predicted = predictPixel(p, t[i - w], t[i - w - 3]);
      out->push_back(static_cast<uint8_t>(predicted - t[i]));
      p = t[i];
    }
  }
  return true;
}

namespace {

// The decoder's per-channel predictor state, advanced with each coded byte.
struct AudioPredictor {
  int previous = 0, previousDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
  unsigned errors[7] = {};
  unsigned count = 0;

  uint8_t encode(uint8_t v) {
    d3 = d2;
    d2 = previousDelta - d1;
    d1 = previousDelta;
    int predicted = ((8 * previous + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
    uint8_t b = static_cast<uint8_t>(predicted - v);
    previousDelta = static_cast<int8_t>(static_cast<uint8_t>(v - previous));
    previous = v;
    int d = static_cast<int8_t>(b) * 8;
    const int guesses[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
    for (int j = 0; j < 7; j++) errors[j] += static_cast<unsigned>(std::abs(guesses[j]));
    if ((count & 31) == 0) adapt();
    count++;
    return b;
  }

  void adapt() {
    int best = 0;
    for (int j = 1; j < 7; j++) {
      if (errors[j] < errors[best]) best = j;
    }
    for (unsigned& e : errors) e = 0;
    int* weight = best <= 2 ? &k1 : best <= 4 ? &k2 : &k3;
    if (best == 0) return;
    if (best & 1) {
      if (*weight >= -16) --*weight;
    } else if (*weight < 16) {
      ++*weight;
    }
  }
};

}  // namespace

bool encodeAudio(const std::vector<uint8_t>& block, uint32_t channels, std::vector<uint8_t>* out) {
  size_t n = block.size();
  if (channels == 0 || channels > 0x7FFFFFFF || n >= kMaxCopyingBlock) return false;
  out->clear();
  out->reserve(n);
  for (size_t k = 0; k < channels && k < n; k++) {
    AudioPredictor predictor;
    for (size_t i = k; i < n; i += channels) out->push_back(predictor.encode(block[i]));
  }
  return true;
}
