// Selecting archived files by masks: the file masks, exclusion and
// inclusion lists, the matching of one mask against one archived path, and
// '*' and '?' wildcard matching. Every comparison ignores letter case. No
// wildcard mask selects a name whose name part begins with "__jox_".
#pragma once

#include "extract/name_list.h"
#include "text/base.h"

// The index, from 1, of the first file mask that matches the (ANSI) name,
// or 0 when none does or the exclusion and inclusion lists reject it. When
// `exact` is given it tells whether that mask equals the name.
int matchFileMasks(const NameList* fileMasks, const NameList* exclusions, const NameList* inclusions,
                   const char* name, bool* exact);
// Matched by an exclusion, or inclusions are given and none matches.
bool isExcludedByMasks(const NameList* exclusions, const NameList* inclusions, const char* name);
// Some mask of the list matches the name (both made safe first).
bool matchesAnyMask(const NameList* list, const char* name);
// One mask against one archived path; a mask naming a folder selects
// everything below it.
bool matchMaskPath(const char* mask, const char* name);
// Wildcard matching of two plain names (or two whole paths).
bool matchWildcards(const char* mask, const char* name);
// The wide name (when given and not empty), else the narrow one, holds '*'
// or '?'; false for an absent name.
bool hasWildcards(const char* name, const WideChar* wideName);
