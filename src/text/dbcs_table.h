// The lead-byte table of the ANSI code page: which bytes start a double-byte
// character. Filled once at start-up and only read afterwards. Callers step
// by character with these routines only when the page is multi-byte and use
// the plain byte routines otherwise.
#pragma once

#include "text/base.h"

struct DbcsTable {
  bool leadByte[256];
  bool multiByte;  // the ANSI code page has characters of more than one byte
};

// The process-wide table, filled by initDbcsTable at start-up.
extern DbcsTable dbcsTable;

void initDbcsTable(DbcsTable* table);

// The position after the character at `p`: two bytes on for a lead byte,
// one otherwise; a lead byte followed by the terminator ends at the terminator.
const char* nextChar(const DbcsTable* table, const char* p);
inline char* nextChar(const DbcsTable* table, char* p) {
  return const_cast<char*>(nextChar(table, static_cast<const char*>(p)));
}

// The first (last) single-byte character equal to `c`; the bytes of a
// double-byte character never match. Null when there is none.
const char* findCharDbcs(const DbcsTable* table, const char* s, char c);
const char* findLastCharDbcs(const DbcsTable* table, const char* s, char c);
inline char* findCharDbcs(const DbcsTable* table, char* s, char c) {
  return const_cast<char*>(findCharDbcs(table, static_cast<const char*>(s), c));
}
inline char* findLastCharDbcs(const DbcsTable* table, char* s, char c) {
  return const_cast<char*>(findLastCharDbcs(table, static_cast<const char*>(s), c));
}
