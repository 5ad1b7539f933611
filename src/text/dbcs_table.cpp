/*
 * Fills the lead-byte table once per byte value and steps through text with it. The searches
 * advance by nextChar, so a trail byte equal to `c` is skipped rather than matched.
 */
#include "text/dbcs_table.h"

#include "platform/platform.h"

DbcsTable dbcsTable;

void initDbcsTable(DbcsTable* table) {
  table->multiByte = plat::ansiMaxCharSize() > 1;
  for (int b = 0; b < 256; b++) table->leadByte[b] = plat::isDbcsLeadByte(static_cast<uint8_t>(b));
}

const char* nextChar(const DbcsTable* table, const char* p) {
  // Checking p[1] keeps a lead byte just before the terminator from stepping past it.
  if (table->leadByte[static_cast<uint8_t>(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}

const char* findCharDbcs(const DbcsTable* table, const char* s, char c) {
  for (const char* p = s; *p; p = nextChar(table, p)) {
    // A lead byte itself never matches, even when it equals `c`.
    if (!table->leadByte[static_cast<uint8_t>(*p)] && *p == c) return p;
  }
  return nullptr;
}

const char* findLastCharDbcs(const DbcsTable* table, const char* s, char c) {
  const char* found = nullptr;
  for (const char* p = s; *p; p = nextChar(table, p)) {
    if (!table->leadByte[static_cast<uint8_t>(*p)] && *p == c) found = p;
  }
  return found;
}
