// The tree walk: turns the paths given on the command line into the files
// and folders to archive, each with the relative name it gets in the
// archive. Folders are walked recursively through the platform's directory
// search; a folder comes before its contents, names in a stable order.
#pragma once

#include "pack/archive_writer.h"
#include "text/base.h"

enum WalkProblem {
  WalkFine = 0,
  WalkNotFound,     // the path does not exist (nothing else is visited for it)
  WalkNameTooLong,  // the path or archived name exceeds 1,023 characters; skipped
  WalkListFailed,   // a folder could not be listed; its contents are missing
};

// One file or folder found on disk.
struct WalkEntry {
  const WideChar* diskPath;      // for the platform's wide calls
  const char* narrowDiskPath;    // ANSI form, for narrow calls and messages
  const WideChar* archivedName;  // '\' separators, relative; empty for a top folder given as "."
  bool isDirectory;
  uint32_t attributes;
  uint64_t size;
  FileTimes times;
  WalkProblem problem;  // not WalkFine: only the paths are meaningful
};

typedef void (*WalkVisitor)(const WalkEntry* entry, void* context);

// The archived form of a path as given: separators become '\'; a drive, a
// UNC prefix, leading separators and "." components are dropped, and ".."
// removes the component before it (or nothing). Output is terminated;
// false when it does not fit into `capacity` elements.
bool archivedNameOf(const WideChar* path, WideChar* out, int capacity);

// Visits `path` and, for a folder, everything below it. False when `path`
// does not exist (the visitor then sees one entry with WalkNotFound).
bool walkTree(const WideChar* path, WalkVisitor visit, void* context);
