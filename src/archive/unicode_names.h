// Unicode names of file headers. A name field with a zero byte holds the
// narrow (OEM) name, the zero, and then the Unicode name in a compact form
// that refers back to the narrow name; a field without a zero byte is the
// name in UTF-8.
#pragma once

#include "text/base.h"

// Decodes the compact form: `field` is the whole name field (`fieldSize`
// bytes, narrow name and its zero first), `encoded` the `encodedCount`
// bytes after that zero. Fills `out` with a terminated name of at most
// capacity − 1 characters. Operands past the encoded bytes and name bytes
// past the field read as 0.
void decodeEncodedName(const uint8_t* field, size_t fieldSize, const uint8_t* encoded, size_t encodedCount,
                       WideChar* out, size_t capacity);

// Decodes zero-terminated UTF-8 into a terminated name of at most
// capacity − 1 wide characters; the first malformed sequence ends the name.
void decodeUtf8Name(const char* text, WideChar* out, size_t capacity);

// The compact form of `wide` against its narrow (OEM) name, for the archive
// writer: the bytes that follow the narrow name's zero in the name field.
// Returns their count, 0 when they do not fit into `capacity`. Decoding them
// over the field "narrow, zero, these bytes" gives `wide` back exactly.
size_t encodeUnicodeName(const char* narrowOem, const WideChar* wide, uint8_t* out, size_t capacity);
