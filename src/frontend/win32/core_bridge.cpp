// The front end's calls into the archive, extraction, file-system and text
// code, in one place.
#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/disk_file.h"
#include "archive/error_reporter.h"
#include "crypto/crc32.h"
#include "extract/run_extraction.h"
#include "frontend/win32/module.h"
#include "fs/file_system.h"
#include "platform/platform.h"
#include "text/dbcs_table.h"
#include "text/memory.h"

bool readArchiveComment(const char* archiveName, char** text, int* length) {
  // Clears earlier error state and builds the checksum table before the archive is opened and its
  // comment read.
  resetErrors();
  Crc32::buildTable();
  ArchiveReader* archive = createObjectOrFail<ArchiveReader>(nullptr);
  GrowableArray<uint8_t> comment;
  // The comment is read only when the archive opened; if either step fails, the function returns
  // false and text and length stay untouched.
  bool found = archive->openArchive(archiveName, nullptr) && readComment(archive, &comment);
  // The reader is destroyed before the copy is made, since the comment bytes live in the local
  // array, not in the reader.
  destroyObject(archive);
  if (!found) return false;
  // One extra byte holds the terminator; length reports the comment without it.
  char* copy = static_cast<char*>(allocBlock(comment.length + 1));
  if (!copy) return false;
  copyBytes(copy, comment.data, comment.length);
  copy[comment.length] = 0;
  *text = copy;
  *length = static_cast<int>(comment.length);
  return true;
}

void startExtraction(const char* archiveName) { runExtraction(archiveName); }

bool createDestinationFolders(const char* path) { return createPathDirectories(path, nullptr, false); }

bool probeWriteAccess(const char* name, uint32_t* error) {
  DiskFile* probe = createObjectOrFail<DiskFile>();
  bool created = probe->createNew(name, nullptr);
  // The error is written only on failure.
  if (!created) *error = plat::lastError();
  // Destroying a file this object created closes and deletes it.
  destroyObject(probe);
  return created;
}

void buildLeadByteTable() { initDbcsTable(&dbcsTable); }
