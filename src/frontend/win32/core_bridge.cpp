// The front end's calls into the archive, extraction and text code. Parts of
// that code are still being written: until they link, each call here gives
// the result of a module that has nothing to do (no comment, nothing
// extracted), so that the module runs end to end.
#include "archive/error_reporter.h"
#include "frontend/win32/module.h"
#include "platform/platform.h"

bool readArchiveComment(const char*, char** text, int* length) {
  resetErrors();
  *text = nullptr;
  *length = 0;
  return false;
}

void startExtraction(const char*) {
  resetErrors();
  // The extraction driver records this when it finds nothing to extract.
  recordExitCode(ExitNonFatal);
}

bool createDestinationFolders(const char* path) {
  // Every prefix that ends before a separator, then the whole path.
  char prefix[kNameCapacity];
  bool created = true;
  int i = 0;
  for (; path[i] && i < kNameCapacity - 1; i++) {
    if ((path[i] == '\\' || path[i] == '/') && i > 0 && path[i - 1] != ':') {
      prefix[i] = 0;
      created = plat::createDirectory(prefix, nullptr);
    }
    prefix[i] = path[i];
  }
  prefix[i] = 0;
  if (i > 0) created = plat::createDirectory(prefix, nullptr);
  return created;
}

void buildLeadByteTable() {}
