/*
 * Stores names as terminated strings placed back to back in one narrow array. Wide twins go in a
 * second array, and the narrow offsets of names that have a twin go in a third. nextName walks the
 * narrow text by a cursor. It takes the next twin only when the next recorded offset equals the
 * current narrow offset. This keeps the arrays in step because twins are appended in the same
 * order as their names.
 */
#include "extract/name_list.h"

#include "text/string_routines.h"

namespace {

template <typename C>
void appendText(GrowableArray<C>* array, const C* text) {
  // The length includes the terminator, so each string ends with its own zero and the next one
  // starts right after it.
  size_t length = stringLength(text) + 1;
  size_t at = array->length;
  array->addElements(length);
  copyBytes(array->data + at, text, length * sizeof(C));
}

template <typename C>
void copyCut(C* dest, const C* source, size_t capacity) {
  size_t i = 0;
  // The i + 1 < capacity test keeps one slot for the terminator, so capacity must be at least 1;
  // nextNameInto checks this.
  for (; source[i] && i + 1 < capacity; i++) dest[i] = source[i];
  dest[i] = 0;
}

}  // namespace

int32_t NameList::addName(const char* narrow, const WideChar* wide) {
  int32_t offset = static_cast<int32_t>(narrowText.length);
  // A null narrow name is stored as an empty string, so every entry keeps a narrow part and an
  // offset.
  appendText(&narrowText, narrow ? narrow : "");
  if (wide && wide[0]) {
    twinIndex.append(offset);
    appendText(&wideText, wide);
  }
  count++;
  return offset;
}

bool NameList::nextName(const char** narrow, const WideChar** wide) {
  if (wide) *wide = nullptr;
  if (static_cast<size_t>(narrowCursor) >= narrowText.length) {
    *narrow = nullptr;
    return false;
  }
  const char* text = narrowText.data + narrowCursor;
  *narrow = text;
  if (static_cast<size_t>(twinCursor) < twinIndex.length && twinIndex[twinCursor] == narrowCursor) {
    const WideChar* twin = wideText.data + wideCursor;
    if (wide) *wide = twin;
    wideCursor += static_cast<int32_t>(stringLength(twin) + 1);
    twinCursor++;
  }
  narrowCursor += static_cast<int32_t>(stringLength(text) + 1);
  return true;
}

bool NameList::nextNameInto(char* narrow, WideChar* wide, size_t capacity) {
  const char* name;
  const WideChar* twin;
  if (!narrow || capacity == 0 || !nextName(&name, &twin)) return false;
  copyCut(narrow, name, capacity);
  static const WideChar kEmpty[1] = {0};
  if (wide) copyCut(wide, twin ? twin : kEmpty, capacity);
  return true;
}

void NameList::rewind() { narrowCursor = wideCursor = twinCursor = 0; }

void NameList::clearList() {
  rewind();
  narrowText.clear();
  wideText.clear();
  twinIndex.clear();
  count = 0;
}
