// Test helper: builds archive bytes block by block, with correct or deliberately
// wrong header checksums, so that reader and extraction tests can show exactly
// the layout they exercise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/crc32.h"

namespace testarchive {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline uint32_t crc32Of(const uint8_t* p, size_t n) { return ~Crc32::update(0xFFFFFFFFu, p, n); }
inline uint32_t crc32Of(const Bytes& b) { return crc32Of(b.data(), b.size()); }

// Fills in headSize (offset 5) and headCrc (offset 0) of a header whose
// checksum covers `crcEnd` bytes (all by default).
inline void sealHeader(Bytes& h, size_t crcEnd = 0) {
  h[5] = static_cast<uint8_t>(h.size());
  h[6] = static_cast<uint8_t>(h.size() >> 8);
  size_t end = crcEnd ? crcEnd : h.size();
  uint32_t crc = crc32Of(h.data() + 2, end - 2);
  h[0] = static_cast<uint8_t>(crc);
  h[1] = static_cast<uint8_t>(crc >> 8);
}

inline Bytes marker() { return Bytes{'J', 'o', 'x', '!', 0x1A, 0x07, 0x00}; }

inline Bytes mainHeader(uint16_t flags = 0, int encryptVersion = -1) {
  Bytes h = {0, 0, 0x73};
  put16(h, flags | (encryptVersion >= 0 ? 0x200 : 0));
  put16(h, 0);
  put16(h, 0);  // highPosAv
  put32(h, 0);  // posAv
  if (encryptVersion >= 0) h.push_back(static_cast<uint8_t>(encryptVersion));
  sealHeader(h);
  return h;
}

struct FileEntry {
  std::string name;  // as stored (OEM bytes)
  Bytes data;        // the data area (packed bytes)
  uint32_t unpSize = 0;
  uint32_t fileCrc = 0;
  uint16_t flags = 0x8000;
  uint8_t hostOs = 2;
  uint32_t fileTime = 0x5A2B6C3D;  // a valid DOS date and time
  uint8_t unpVersion = 29;
  uint8_t method = 0x30;
  uint32_t attributes = 0x20;
  uint8_t type = 0x74;
  Bytes extra;          // bytes after the name (sub-block data, salt, times)
  bool breakCrc = false;
  uint32_t highPackSize = 0, highUnpSize = 0;  // with flag 0x0100
  int64_t packSizeOverride = -1;
};

// A stored file entry with its CRC-32 and sizes filled in.
inline FileEntry storedFile(const std::string& name, const std::string& content) {
  FileEntry e;
  e.name = name;
  e.data.assign(content.begin(), content.end());
  e.unpSize = static_cast<uint32_t>(content.size());
  e.fileCrc = crc32Of(e.data);
  return e;
}

inline Bytes fileBlock(const FileEntry& e) {
  Bytes h = {0, 0, e.type};
  put16(h, e.flags);
  put16(h, 0);
  put32(h, e.packSizeOverride >= 0 ? static_cast<uint32_t>(e.packSizeOverride) : static_cast<uint32_t>(e.data.size()));
  put32(h, e.unpSize);
  h.push_back(e.hostOs);
  put32(h, e.fileCrc);
  put32(h, e.fileTime);
  h.push_back(e.unpVersion);
  h.push_back(e.method);
  put16(h, static_cast<uint32_t>(e.name.size()));
  put32(h, e.attributes);
  if (e.flags & 0x0100) {
    put32(h, e.highPackSize);
    put32(h, e.highUnpSize);
  }
  h.insert(h.end(), e.name.begin(), e.name.end());
  h.insert(h.end(), e.extra.begin(), e.extra.end());
  sealHeader(h);
  if (e.breakCrc) h[0] ^= 0x55;
  Bytes block = h;
  block.insert(block.end(), e.data.begin(), e.data.end());
  return block;
}

inline Bytes endBlock(uint16_t flags = 0) {
  Bytes h = {0, 0, 0x7B};
  put16(h, flags);
  put16(h, 0);
  sealHeader(h);
  return h;
}

// marker + main header + the given blocks + end block.
inline Bytes archive(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0, bool withEnd = true) {
  Bytes a = marker();
  Bytes m = mainHeader(mainFlags);
  a.insert(a.end(), m.begin(), m.end());
  for (const Bytes& b : blocks) a.insert(a.end(), b.begin(), b.end());
  if (withEnd) {
    Bytes e = endBlock();
    a.insert(a.end(), e.begin(), e.end());
  }
  return a;
}

inline bool writeBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return n == bytes.size();
}

}  // namespace testarchive
