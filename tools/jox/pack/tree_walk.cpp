/*
 * Walks a file or a folder tree through the platform's wide-character find calls and hands each
 * entry to a visitor. Each entry carries its disk path, its name in the archive, and its
 * attributes, size and times. walkTree trims the path, derives the archived name (drive or UNC
 * prefix dropped, "." and ".." resolved), checks the start, then recurses through walkFolder. Each
 * folder's entries are sorted by name before they are visited, and reparse points are reported but
 * not entered. Problems are reported as entries without data, and the walk goes on.
 */
#include "pack/tree_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

typedef std::u16string WideString;

// Attribute of a Windows reparse point (a link): never followed, so a link
// to a parent folder cannot make the walk endless.
constexpr uint32_t kReparsePoint = 0x400;

bool isSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

struct Found {
  WideString name;
  plat::FindData data;
};

// The path without trailing separators, except where that leaves a root.
WideString trimmedPath(const WideChar* path) {
  WideString s(path);
  while (s.size() > 1 && isSeparator(s.back())) {
    // Trimming "C:\" to "C:" would name the drive's current folder instead of its root, so it
    // stops at three characters.
    if (s.size() == 3 && s[1] == u':') break;  // "C:\"
    s.pop_back();
  }
  return s;
}

std::string narrowOf(const WideString& wide) {
  char buffer[kNameCapacity * 2];
  // A name that cannot be converted is shown as "?".
  if (plat::wideToMultiByte(plat::CodePageAnsi, wide.c_str(), -1, buffer, sizeof(buffer)) == 0) return "?";
  return buffer;
}

bool isDotName(const WideChar* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// The entries of one folder without "." and "..", ordered by name.
bool listFolder(const WideString& folder, std::vector<Found>* out) {
  WideString pattern = folder;
  if (!pattern.empty() && !isSeparator(pattern.back())) pattern += u'\\';
  pattern += u'*';
  Found f;
  plat::FindHandle h = plat::findFirstWide(pattern.c_str(), &f.data);
  if (h == plat::kNoFind) {
    uint32_t error = plat::lastError();
    // A failed first search still counts as a successful listing when the folder simply has no
    // entries.
    return error == plat::kErrorFileNotFound || error == plat::kErrorNoMoreFiles;
  }
  bool ok = true;
  for (;;) {
    if (!isDotName(f.data.wideName)) {
      f.name = f.data.wideName;
      out->push_back(f);
    }
    if (!plat::findNextWide(h, &f.data)) {
      // Any other error ends the listing as failed, but the entries found so far are still sorted
      // and walked.
      ok = plat::lastError() == plat::kErrorNoMoreFiles;
      break;
    }
  }
  plat::findClose(h);
  // The order compares UTF-16 code units, so it is case-sensitive and the same from run to run.
  std::sort(out->begin(), out->end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  return ok;
}

struct Walk {
  WalkVisitor visit;
  void* context;
};

void report(Walk* walk, const WideString& disk, const WideString& archived, const plat::FindData* data,
            WalkProblem problem) {
  std::string narrow = narrowOf(disk);
  // The entry points into locals of this call, so the visitor must copy whatever it keeps.
  WalkEntry e = {};
  e.diskPath = disk.c_str();
  e.narrowDiskPath = narrow.c_str();
  e.archivedName = archived.c_str();
  e.problem = problem;
  if (data) {
    e.attributes = data->attributes;
    e.isDirectory = (data->attributes & plat::AttributeDirectory) != 0;
    e.size = e.isDirectory ? 0 : data->size;
    e.times.modification = data->writeTime;
    e.times.creation = data->creationTime;
    e.times.access = data->accessTime;
  }
  walk->visit(&e, walk->context);
}

WideString joined(const WideString& folder, const WideString& name) {
  if (folder.empty()) return name;
  if (isSeparator(folder.back())) return folder + name;
  return folder + u'\\' + name;
}

void walkFolder(Walk* walk, const WideString& disk, const WideString& archived) {
  std::vector<Found> entries;
  // The failure is reported, and the entries listed before it are still visited.
  if (!listFolder(disk, &entries)) report(walk, disk, archived, nullptr, WalkListFailed);
  for (const Found& f : entries) {
    WideString childDisk = joined(disk, f.name);
    WideString childArchived = archived.empty() ? f.name : archived + u'\\' + f.name;
    // Both paths must stay below kNameCapacity so they fit with their terminator; a longer entry
    // is reported and skipped, along with anything inside it.
    if (childDisk.size() >= kNameCapacity || childArchived.size() >= kNameCapacity) {
      report(walk, childDisk, childArchived, nullptr, WalkNameTooLong);
      continue;
    }
    report(walk, childDisk, childArchived, &f.data, WalkFine);
    bool isFolder = (f.data.attributes & plat::AttributeDirectory) != 0;
    if (isFolder && !(f.data.attributes & kReparsePoint)) walkFolder(walk, childDisk, childArchived);
  }
}

// What the platform knows about one path given by name. Roots and "." are
// not found by a search for themselves; their attributes still tell a folder.
bool describePath(const WideString& path, plat::FindData* data) {
  *data = plat::FindData();
  plat::FindHandle h = plat::findFirstWide(path.c_str(), data);
  if (h != plat::kNoFind) {
    plat::findClose(h);
    return true;
  }
  std::string narrow = narrowOf(path);
  uint32_t attributes = plat::getFileAttributes(narrow.c_str(), path.c_str());
  // The fallback only accepts folders; a path that neither search nor attributes show as a folder
  // is not found.
  if (attributes == plat::kInvalidAttributes || !(attributes & plat::AttributeDirectory)) return false;
  data->attributes = attributes;
  return true;
}

}  // namespace

bool archivedNameOf(const WideChar* path, WideChar* out, int capacity) {
  const WideChar* p = path;
  // Drive and UNC prefixes are dropped so stored names are relative; for example,
  // "\\srv\share\x\y" leaves "x\y" after the two separators following the server and share.
  if (p[0] && p[1] == u':') p += 2;  // drive
  if (isSeparator(p[0]) && isSeparator(p[1])) {
    // UNC prefix: \\server\share\ .
    p += 2;
    for (int parts = 0; *p && parts < 2; p++) {
      if (isSeparator(*p)) parts++;
    }
  }
  std::vector<WideString> parts;
  WideString part;
  for (const WideChar* c = p;; c++) {
    if (*c && !isSeparator(*c)) {
      part += *c;
      continue;
    }
    // A ".." with nothing before it is dropped, so "..\a" gives "a" and a name never climbs above
    // its start.
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    part.clear();
    if (!*c) break;
  }
  WideString result;
  for (const WideString& s : parts) result += result.empty() ? s : u'\\' + s;
  // The result must leave room for the terminator within `capacity`.
  if (static_cast<int>(result.size()) >= capacity) return false;
  std::copy(result.begin(), result.end(), out);
  out[result.size()] = 0;
  return true;
}

bool walkTree(const WideChar* path, WalkVisitor visit, void* context) {
  Walk walk = {visit, context};
  WideString disk = trimmedPath(path);
  WideChar name[kNameCapacity];
  // A name that is too long is reported, yet the call still returns true; only a start that is not
  // found returns false.
  if (disk.size() >= kNameCapacity || !archivedNameOf(disk.c_str(), name, kNameCapacity)) {
    report(&walk, disk, WideString(), nullptr, WalkNameTooLong);
    return true;
  }
  WideString archived(name);
  plat::FindData data;
  if (!describePath(disk, &data)) {
    report(&walk, disk, archived, nullptr, WalkNotFound);
    return false;
  }
  bool isFolder = (data.attributes & plat::AttributeDirectory) != 0;
  // A folder given as "." or a root has no name of its own: only its contents are stored.
  if (!archived.empty() || !isFolder) report(&walk, disk, archived, &data, WalkFine);
  if (isFolder) walkFolder(&walk, disk, archived);
  return true;
}
