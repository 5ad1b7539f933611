#include "archive/unicode_names.h"

namespace {

// The compact form is a byte `high`, then groups of a flag byte and up to
// four operations; each operation takes two flag bits, highest first:
//   0  one byte b: the character b
//   1  one byte b: the character b + high * 256
//   2  two bytes b0 b1: the character b0 + b1 * 256
//   3  a byte n; with bit 0x80 a correction byte c follows and
//      (n & 0x7F) + 2 characters (name byte + c) & 0xFF + high * 256 are
//      produced, otherwise n + 2 characters copy the name bytes; the name
//      byte is the one of the field at the output position.
enum : unsigned { OpByte = 0, OpHighByte = 1, OpWord = 2, OpCopyName = 3 };
constexpr unsigned kCorrected = 0x80;
constexpr size_t kLongestRun = 0x7F + 2;

struct EncodedReader {
  const uint8_t* bytes;
  size_t count;
  size_t at;
  // Past the end an operand counts as 0; the position still moves on.
  uint8_t next() {
    uint8_t b = at < count ? bytes[at] : 0;
    at++;
    return b;
  }
};

uint8_t nameByte(const uint8_t* field, size_t fieldSize, size_t at) { return at < fieldSize ? field[at] : 0; }

// Operation 3: copies name bytes, corrected or not, while there is room.
size_t copyNameRun(EncodedReader* in, const uint8_t* field, size_t fieldSize, unsigned high, WideChar* out,
                   size_t at, size_t capacity) {
  unsigned n = in->next();
  bool corrected = (n & kCorrected) != 0;
  unsigned correction = corrected ? in->next() : 0;
  unsigned length = (n & 0x7F) + 2;
  for (unsigned i = 0; i < length && at < capacity; i++, at++) {
    unsigned b = nameByte(field, fieldSize, at);
    out[at] = static_cast<WideChar>(corrected ? ((b + correction) & 0xFF) + (high << 8) : b);
  }
  return at;
}

}  // namespace

void decodeEncodedName(const uint8_t* field, size_t fieldSize, const uint8_t* encoded, size_t encodedCount,
                       WideChar* out, size_t capacity) {
  if (capacity == 0) return;
  EncodedReader in = {encoded, encodedCount, 0};
  unsigned high = in.next();
  unsigned flags = 0;
  int flagBits = 0;
  size_t at = 0;
  while (in.at < encodedCount && at < capacity) {
    if (flagBits == 0) {
      flags = in.next();
      flagBits = 8;
    }
    switch (flags >> 6) {
      case OpByte:
        out[at++] = in.next();
        break;
      case OpHighByte:
        out[at++] = static_cast<WideChar>(in.next() + (high << 8));
        break;
      case OpWord: {
        unsigned low = in.next();
        out[at++] = static_cast<WideChar>(low + (in.next() << 8));
        break;
      }
      default:
        at = copyNameRun(&in, field, fieldSize, high, out, at, capacity);
        break;
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  if (at >= capacity) at = capacity - 1;
  out[at] = 0;
}

// ---- UTF-8 --------------------------------------------------------------------

namespace {

// The code point of the sequence at `p`; 0 bytes used when it is malformed.
size_t decodeUtf8Char(const uint8_t* p, uint32_t* code) {
  uint8_t c = p[0];
  size_t extra;
  uint32_t value;
  if (c < 0x80) {
    *code = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1, value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, value = c & 0x07;
  } else {
    return 0;
  }
  // Checking each byte before the next is read never passes the terminator.
  for (size_t i = 1; i <= extra; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  *code = value;
  return extra + 1;
}

}  // namespace

void decodeUtf8Name(const char* text, WideChar* out, size_t capacity) {
  if (capacity == 0) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t room = capacity - 1;
  size_t at = 0;
  while (*p) {
    uint32_t code;
    size_t used = decodeUtf8Char(p, &code);
    if (used == 0 || room == 0) break;
    room--;
    if (code > 0xFFFF) {
      if (room == 0 || code > 0x10FFFF) break;
      room--;
      out[at++] = static_cast<WideChar>(0xD800 + ((code - 0x10000) >> 10));
      out[at++] = static_cast<WideChar>(0xDC00 + (code & 0x3FF));
    } else {
      out[at++] = static_cast<WideChar>(code);
    }
    p += used;
  }
  out[at] = 0;
}

// ---- the compact form, for writing ----------------------------------------------

namespace {

// Writes operations with their flag bytes: a flag byte is reserved when a
// group of four operations begins, and each operation sets its two bits.
struct EncodedWriter {
  uint8_t* out;
  size_t capacity;
  size_t at;
  size_t flagAt;
  int flagBits;

  void put(unsigned b) {
    if (at < capacity) out[at] = static_cast<uint8_t>(b);
    at++;
  }
  void operation(unsigned code) {
    if (flagBits == 0) {
      flagAt = at;
      put(0);
      flagBits = 8;
    }
    flagBits -= 2;
    if (flagAt < capacity) out[flagAt] = static_cast<uint8_t>(out[flagAt] | (code << flagBits));
  }
};

struct NamePair {
  const uint8_t* narrow;
  size_t narrowLength;
  const WideChar* wide;
  size_t wideLength;
};

// The high byte most characters share, so that operation 1 serves them.
unsigned commonHighByte(const WideChar* wide, size_t length) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < length; i++) counts[wide[i] >> 8]++;
  unsigned best = 0;
  uint32_t bestCount = 0;
  for (unsigned h = 1; h < 256; h++) {
    if (counts[h] > bestCount) {
      best = h;
      bestCount = counts[h];
    }
  }
  return best;
}

// Characters from `i` on that equal their narrow byte.
size_t plainRun(const NamePair& name, size_t i) {
  size_t j = i;
  while (j < name.narrowLength && j < name.wideLength && j - i < kLongestRun && name.wide[j] == name.narrow[j]) j++;
  return j - i;
}

// Characters from `i` on that are their narrow byte plus one correction, with
// the high byte `high`.
size_t correctedRun(const NamePair& name, size_t i, unsigned high, unsigned* correction) {
  if (i >= name.narrowLength || (name.wide[i] >> 8) != high) return 0;
  *correction = (name.wide[i] - name.narrow[i]) & 0xFF;
  size_t j = i;
  while (j < name.narrowLength && j < name.wideLength && j - i < kLongestRun && (name.wide[j] >> 8) == high &&
         ((name.narrow[j] + *correction) & 0xFF) == (name.wide[j] & 0xFFu)) {
    j++;
  }
  return j - i;
}

// One step of the encoding at character `i`; returns the characters it covered.
size_t encodeStep(const NamePair& name, size_t i, unsigned high, EncodedWriter* out) {
  size_t run = plainRun(name, i);
  if (run >= 2) {  // one byte for two or more characters
    out->operation(OpCopyName);
    out->put(static_cast<unsigned>(run - 2));
    return run;
  }
  unsigned correction = 0;
  run = correctedRun(name, i, high, &correction);
  if (run >= 3) {  // two bytes for three or more characters
    out->operation(OpCopyName);
    out->put(kCorrected | static_cast<unsigned>(run - 2));
    out->put(correction);
    return run;
  }
  unsigned c = name.wide[i];
  if ((c >> 8) == 0) {
    out->operation(OpByte);
    out->put(c);
  } else if ((c >> 8) == high) {
    out->operation(OpHighByte);
    out->put(c & 0xFF);
  } else {
    out->operation(OpWord);
    out->put(c & 0xFF);
    out->put(c >> 8);
  }
  return 1;
}

}  // namespace

size_t encodeUnicodeName(const char* narrowOem, const WideChar* wide, uint8_t* out, size_t capacity) {
  NamePair name = {reinterpret_cast<const uint8_t*>(narrowOem), 0, wide, 0};
  while (narrowOem[name.narrowLength]) name.narrowLength++;
  while (wide[name.wideLength]) name.wideLength++;
  unsigned high = commonHighByte(wide, name.wideLength);
  EncodedWriter writer = {out, capacity, 0, 0, 0};
  writer.put(high);
  for (size_t i = 0; i < name.wideLength;) i += encodeStep(name, i, high, &writer);
  return writer.at <= capacity ? writer.at : 0;
}
