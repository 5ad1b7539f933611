#include "extract/masks.h"

#include "fs/name_safety.h"
#include "fs/paths.h"
#include "platform/platform.h"
#include "text/comparisons.h"
#include "text/string_routines.h"

namespace {

// Walks the narrow strings of a list without touching its read cursors, so
// that the lists can be matched while they are only read.
const char* nextString(const NameList* list, size_t* offset) {
  if (*offset >= list->narrowText.length) return nullptr;
  const char* text = list->narrowText.data + *offset;
  *offset += stringLength(text) + 1;
  return text;
}

bool isSeparatorOrEnd(char c) { return c == 0 || isPathSeparator(c); }

// Steps 4 and 5 of the mask rules: how the folder parts decide, when they do.
// Returns 1 or 0 for a decision, -1 to go on with the name parts.
int compareFolders(const char* mask, const char* name, const char* maskFolder, const char* nameFolder) {
  if (hasWildcards(maskFolder, nullptr)) return matchWildcards(mask, name) ? 1 : 0;
  if (hasWildcards(mask, nullptr)) {
    size_t length = stringLength(maskFolder);
    if (length > 0 && compareNoCaseN(nameFolder, maskFolder, length) != 0) return 0;
  } else if (compareNoCase(maskFolder, nameFolder) != 0) {
    return 0;
  }
  return -1;
}

// '*' followed by '.': the special forms "*.*", "*." and "*.ext". Returns 1
// or 0 for a decision, -1 to go on at *name.
int matchStarDot(const char* mask, const char** name) {
  if (mask[1] == '*' && mask[2] == 0) return 1;
  const char* dot = findChar(*name, '.');
  if (mask[1] == 0) return !dot || dot[1] == 0 ? 1 : 0;
  if (!dot) return -1;
  *name = dot;
  if (!findAnyOf(mask, "*?") && !findChar(dot + 1, '.')) return compareNoCase(mask + 1, dot + 1) == 0 ? 1 : 0;
  return -1;
}

// `mask` is the rest after a '*'.
bool matchStar(const char* mask, const char* name) {
  if (*mask == 0) return true;
  if (*mask == '.') {
    int decided = matchStarDot(mask, &name);
    if (decided >= 0) return decided == 1;
  }
  for (const char* p = name; *p; p++) {
    if (matchWildcards(mask, p)) return true;
  }
  return false;
}

}  // namespace

int matchFileMasks(const NameList* fileMasks, const NameList* exclusions, const NameList* inclusions,
                   const char* name, bool* exact) {
  if (isExcludedByMasks(exclusions, inclusions, name)) return 0;
  size_t offset = 0;
  for (int index = 1;; index++) {
    const char* mask = nextString(fileMasks, &offset);
    if (!mask) return 0;
    if (matchMaskPath(mask, name)) {
      if (exact) *exact = compareNoCase(mask, name) == 0;
      return index;
    }
  }
}

bool isExcludedByMasks(const NameList* exclusions, const NameList* inclusions, const char* name) {
  if (exclusions && matchesAnyMask(exclusions, name)) return true;
  if (!inclusions || inclusions->count == 0) return false;
  return !matchesAnyMask(inclusions, name);
}

bool matchesAnyMask(const NameList* list, const char* name) {
  const char* safeName = sanitizeArchivedPath(name, nullptr);
  size_t offset = 0;
  while (const char* mask = nextString(list, &offset)) {
    if (matchMaskPath(sanitizeArchivedPath(mask, nullptr), safeName)) return true;
  }
  return false;
}

bool matchMaskPath(const char* mask, const char* name) {
  size_t maskLength = stringLength(mask);
  if (compareNoCaseN(name, mask, maskLength) == 0 && stringLength(name) >= maskLength &&
      isSeparatorOrEnd(name[maskLength])) {
    return true;
  }
  char maskFolder[kNameCapacity];
  char nameFolder[kNameCapacity];
  folderPart(mask, maskFolder, kNameCapacity);
  folderPart(name, nameFolder, kNameCapacity);
  if (compareNoCase(mask, nameFolder) == 0) return true;
  int decided = compareFolders(mask, name, maskFolder, nameFolder);
  if (decided >= 0) return decided == 1;
  const char* namePartOfName = namePart(name);
  if (compareNoCaseN(namePartOfName, "__jox_", 6) == 0) return false;
  return matchWildcards(namePart(mask), namePartOfName);
}

bool matchWildcards(const char* mask, const char* name) {
  for (;;) {
    char c = plat::upperChar(*name);
    char k = plat::upperChar(*mask++);
    if (k == 0) return c == 0;
    if (k == '*') return matchStar(mask, name);
    if (k == '?') {
      if (c == 0) return false;
      name++;
    } else if (k == c) {
      name++;
    } else {
      // A mask's trailing ".*" or "." also matches a name without a dot.
      return k == '.' && c == 0 && matchWildcards(mask, name);
    }
  }
}

bool hasWildcards(const char* name, const WideChar* wideName) {
  if (wideName && wideName[0]) return findAnyOf(wideName, u"*?") != nullptr;
  return name && findAnyOf(name, "*?") != nullptr;
}
