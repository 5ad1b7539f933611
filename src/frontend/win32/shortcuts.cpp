// Shortcut: a shell link to an extracted program on the desktop or in the
// Start menu, created after the extraction.
#include "frontend/post_actions.h"
#include "frontend/win32/module.h"
#include "fs/file_system.h"
#include "fs/paths.h"
#include "text/string_routines.h"

#include <objbase.h>
#include <shlobj.h>

namespace {

// Indices into the fields array: kind letter, target with arguments, subfolder, description, link
// name, icon.
enum ShortcutField { FieldKind, FieldTarget, FieldSubfolder, FieldDescription, FieldName, FieldIcon };

int specialFolderOf(char kind) {
  // Clearing bit 5 makes 'p' and 'P' alike; any other letter, and an empty kind field (0), gives
  // the desktop folder.
  switch (kind & ~0x20) {  // the letter upper-cased
    case 'P': return CSIDL_PROGRAMS;
    case 'S': return CSIDL_STARTMENU;
    case 'T': return CSIDL_STARTUP;
    default: return CSIDL_DESKTOPDIRECTORY;
  }
}

// Target and arguments from field 1: a quoted target, an existing file, or
// the longest prefix before a space or "/" that names an existing file.
void splitTarget(const char* field, char* target, char* arguments) {
  arguments[0] = 0;
  if (field[0] == '"') {
    const char* closing = findChar(field + 1, '"');
    // The target is the text between the quotes, or the rest of the field when no closing quote
    // follows. For "\"C:\a b.exe\" -x", closing sits at index 11, length is 10, and arguments
    // become " -x" with its leading space kept.
    int length = closing ? static_cast<int>(closing - field - 1) : lstrlenA(field + 1);
    lstrcpynA(target, field + 1, minOf(length + 1, kNameCapacity));
    if (closing) lstrcpynA(arguments, closing + 1, kNameCapacity);
    return;
  }
  lstrcpynA(target, field, kNameCapacity);
  // The whole field naming an existing file means there are no arguments.
  if (fileExists(target, nullptr)) return;
  int cut = -1;
  // Every space or '/' is tried as a cut, and cut keeps the last one whose prefix exists. So for
  // "C:\My App\a.exe /s", "C:\My" fails and "C:\My App\a.exe" wins.
  for (int i = 0; field[i] && i < kNameCapacity - 1; i++) {
    if (field[i] != ' ' && field[i] != '/') continue;
    char prefix[kNameCapacity];
    lstrcpynA(prefix, field, i + 1);
    if (fileExists(prefix, nullptr)) cut = i;
  }
  // When no prefix exists, the target stays the whole field and the arguments stay empty.
  if (cut < 0) return;
  target[cut] = 0;
  const char* rest = field + cut;
  // Spaces before the arguments are dropped, but a '/' cut stays in them: "a.exe/s" gives
  // arguments "/s".
  if (*rest == ' ') {
    while (*rest == ' ') rest++;
  }
  lstrcpynA(arguments, rest, kNameCapacity);
}

// The link file: special folder, optional subfolder, name with ".lnk".
bool linkPathFor(const char* const* fields, char* folder, char* link) {
  // Fails when the special folder's path cannot be obtained, so no link is made.
  if (!specialFolderPath(specialFolderOf(fields[FieldKind][0]), folder)) return false;
  appendString(folder, "\\");
  // A subfolder that would reach MAX_PATH is skipped, and the link goes straight into the special
  // folder.
  if (fields[FieldSubfolder][0] && lstrlenA(folder) + lstrlenA(fields[FieldSubfolder]) < MAX_PATH) {
    appendString(folder, fields[FieldSubfolder]);
    appendString(folder, "\\");
  }
  const char* name = namePart(fields[FieldName][0] ? fields[FieldName] : fields[FieldTarget]);
  // The 5 leaves room for ".lnk" and the terminating NUL.
  if (lstrlenA(folder) + lstrlenA(name) + 5 >= kNameCapacity) return false;
  lstrcpyA(link, folder);
  appendString(link, name);
  if (!hasExtension(link, "lnk")) appendString(link, ".lnk");
  return true;
}

}  // namespace

bool createShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconPath) {
  // Each return below is preceded by OleUninitialize, keeping the calls paired.
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    OleUninitialize();
    return false;
  }
  // The setters' results are not checked; only the save decides the return value.
  link->SetPath(target);
  if (description) link->SetDescription(description);
  if (iconPath) link->SetIconLocation(iconPath, 0);
  if (arguments) link->SetArguments(arguments);
  char workingFolder[kNameCapacity];
  // The working folder is the target with its name removed, and it is set only when something
  // remains.
  lstrcpynA(workingFolder, target, sizeof(workingFolder));
  removeNamePart(workingFolder);
  if (workingFolder[0]) link->SetWorkingDirectory(workingFolder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wideLink[MAX_PATH];
    // The link path is converted in the ANSI code page; a failed conversion leaves saved false.
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wideLink, MAX_PATH)) saved = SUCCEEDED(file->Save(wideLink, TRUE));
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

void createShortcutFromFields(const char* const* fields) {
  char target[kNameCapacity], arguments[kNameCapacity], full[kNameCapacity];
  splitTarget(fields[FieldTarget], target, arguments);
  fullPathName(target, full);
  char folder[kNameCapacity], link[kNameCapacity];
  if (!linkPathFor(fields, folder, link)) return;
  // With lastIsFile, only the folders before the link name are created. The result is ignored,
  // since folders that already exist count as failures.
  createPathDirectories(link, nullptr, true);
  const char* description = fields[FieldDescription];
  const char* icon = fields[FieldIcon];
  createShortcut(full, link, description[0] ? description : nullptr, arguments[0] ? arguments : nullptr,
                 icon[0] ? icon : nullptr);
  // folder includes the subfolder, so the shell is told about the folder that actually received
  // the link.
  if (folder[0]) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}
