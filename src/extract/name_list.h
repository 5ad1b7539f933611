// NameList: an ordered list of narrow strings, each with an optional wide
// twin. It holds the masks and the archive names of an extraction.
#pragma once

#include "archive/growable_array.h"
#include "text/base.h"

struct NameList {
  NameList() = default;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
  ~NameList() { clearList(); }

  // Appends `narrow` (and `wide` when given and not empty); returns the
  // offset of the new string in the narrow text.
  int32_t addName(const char* narrow, const WideChar* wide);
  // The next string and its twin (null when it has none); false, with
  // *narrow null, once the list is exhausted. `wide` may be null.
  bool nextName(const char** narrow, const WideChar** wide);
  // nextName copied into the buffers (the wide one may be null; it gets an
  // empty string for a name without twin), each cut to capacity − 1
  // characters. False without copying when exhausted or `narrow` is null.
  bool nextNameInto(char* narrow, WideChar* wide, size_t capacity);
  void rewind();
  // Rewinds, frees the text and empties the list.
  void clearList();

  GrowableArray<char> narrowText;  // the strings, each with its terminator
  GrowableArray<WideChar> wideText;  // the twins, each with its terminator
  GrowableArray<int32_t> twinIndex;  // narrow offsets of the strings with a twin
  int32_t count = 0;
  int32_t narrowCursor = 0;
  int32_t wideCursor = 0;
  int32_t twinCursor = 0;
};
