// Tables of the two code pages of the POSIX platform layer, written by
// make_code_page_tables.py: 1251 is the ANSI code page, 866 the OEM one.
#pragma once

#include "text/base.h"

namespace plat {
namespace posix {

struct CodePageReverse {
  uint16_t unicode;
  uint8_t byte;
};

// Unicode of the bytes 0x80..0xFF (the lower half is ASCII in both pages).
extern const uint16_t kCp1251High[128];
extern const uint16_t kCp866High[128];
// The same 128 pairs sorted by Unicode, searched when converting back.
extern const CodePageReverse kCp1251Reverse[128];
extern const CodePageReverse kCp866Reverse[128];
// Upper case of every 1251 byte; bytes without an upper-case form map to themselves.
extern const uint8_t kCp1251Upper[256];

}  // namespace posix
}  // namespace plat
