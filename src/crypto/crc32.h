// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320). `update` neither
// inverts the start value nor the result: callers start with 0xFFFFFFFF and
// complement the final value.
#pragma once

#include "text/base.h"

struct Crc32 {
  static void buildTable();
  static uint32_t update(uint32_t crc, const void* data, size_t length);
};
