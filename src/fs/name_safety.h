// Making archived names safe and acceptable before they become paths on
// disk: no way out of the destination, no characters the platform refuses.
#pragma once

#include "text/base.h"

// The position in `name` where its safe relative path starts: after the last
// "\..\", without drives, network prefixes and leading runs of separators and
// dots; ".." alone becomes empty. When `out` is given the safe part is copied
// into it (at most kNameCapacity − 1 characters); `out` may equal `name`.
// Single bytes are looked at, so a narrow name needs no code page.
const char* sanitizeArchivedPath(const char* name, char* out);
const WideChar* sanitizeArchivedPath(const WideChar* name, WideChar* out);

// False for an empty name, a ':' after the second character, a control
// character, a space right before a separator, and any of ? * < > | ".
bool isValidFileName(const char* name);
// Replaces by '_' in place: with `full` every ? * < > | " and control
// character, without it only ? and *; in both cases a ':' after the second
// character and a space right before a separator.
void replaceInvalidNameChars(char* name, bool full);

// The number after the last ';' of the narrow name, or when that is absent
// or 0, after the last ';' of the wide name (when given). With `cut`, each
// name ends at its last ';'.
uint32_t parseVersionSuffix(char* name, WideChar* wideName, bool cut);
