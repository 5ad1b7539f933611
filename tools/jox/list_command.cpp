// `jox l`: lists the blocks of an archive through the core's reader: the
// archive's flags and comment, then one line per file or folder with its
// attributes, sizes, modification time, version, method, flags and name.
#include <stdio.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/error_reporter.h"
#include "archive/volumes.h"
#include "cli.h"
#include "crypto/crc32.h"
#include "extract/extract_driver.h"
#include "text/memory.h"
#include "ui/messages.h"

namespace {

// Files and folders are counted once, at their first part. Packed bytes are summed over every
// part.
struct Totals {
  int files = 0;
  int folders = 0;
  int64_t size = 0;
  int64_t packed = 0;
};

// Five columns in the order D R H S A, with '.' for a clear bit: 0x21 gives ".R..A".
std::string attributeText(uint32_t a) {
  static const struct {
    uint32_t bit;
    char letter;
  } kLetters[] = {{0x10, 'D'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x20, 'A'}};
  std::string text;
  for (const auto& l : kLetters) text += (a & l.bit) ? l.letter : '.';
  return text;
}

// Letters of the set flags in table order, or "-" when none is set: FileEncrypted with FileSolid
// gives "ES".
std::string flagText(uint16_t flags) {
  static const struct {
    uint16_t bit;
    char letter;
  } kLetters[] = {{FileEncrypted, 'E'},     {FileSolid, 'S'},        {FileUnicodeName, 'U'},
                  {FileExtendedTimes, 'T'}, {FileLargeSizes, 'L'},   {FileSplitBefore, '<'},
                  {FileSplitAfter, '>'},    {FileVersionSuffix, 'V'}, {FileComment, 'C'}};
  std::string text;
  for (const auto& l : kLetters) {
    if (flags & l.bit) text += l.letter;
  }
  return text.empty() ? "-" : text;
}

std::string timeText(const TimeRecord* t) {
  if (!isTimeSet(t)) return "-";
  char text[64];
  // The fraction prints as seven digits.
  snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%07d", t->year, t->month, t->day, t->hour,
           t->minute, t->second, t->fraction);
  return text;
}

// The name as extraction sees it: the wide name when there is one,
// otherwise the narrow name converted from the OEM code page.
std::string nameText(const FileHeader* h) {
  if (h->wideName[0]) return wideToUtf8(WideString(h->wideName));
  char ansi[kNameCapacity];
  size_t length = strlen(h->name);
  // The name is copied so that the in-place OEM conversion leaves the header untouched.
  memcpy(ansi, h->name, length + 1);
  plat::oemToAnsiBuffer(ansi, ansi, static_cast<uint32_t>(length));
  return ansiToUtf8(ansi);
}

void printEntry(const FileHeader* h, bool isFolder, Totals* totals) {
  char line[256];
  // The method byte minus 0x30 prints as a digit: 0x33 shows as m3.
  snprintf(line, sizeof(line), "%s %14lld %14lld  %s  %2d  m%d  %-5s ", attributeText(h->attributes).c_str(),
           static_cast<long long>(h->fullUnpSize), static_cast<long long>(h->fullPackSize),
           timeText(&h->modificationTime).c_str(), h->unpVersion, h->method - 0x30, flagText(h->flags).c_str());
  writeStandardOutput(line + nameText(h) + (isFolder ? "\\" : "") + "\n");
  // Every part holds its own packed bytes, so each part adds to the packed total.
  totals->packed += h->fullPackSize;
  if (h->flags & FileSplitBefore) return;  // a later part of a file already counted
  if (isFolder) {
    totals->folders++;
    return;
  }
  totals->files++;
  totals->size += h->fullUnpSize;
}

void printSubBlock(const FileHeader* h) {
  char line[128];
  snprintf(line, sizeof(line), "] %lld bytes, packed %lld, flags %s\n", static_cast<long long>(h->fullUnpSize),
           static_cast<long long>(h->fullPackSize), flagText(h->flags).c_str());
  writeStandardOutput("  [sub-block " + ansiToUtf8(h->name) + line);
}

// Prints the flags line, then the comment when readComment finds one, then the column titles.
void printArchiveInfo(ArchiveReader* reader, const WideString& archive) {
  std::string flags;
  if (reader->isSolid) flags += " solid";
  if (reader->headersEncrypted) flags += " encrypted-headers";
  if (reader->hasComment) flags += " comment";
  char offset[64] = "";
  // The offset is shown only when the reader's sfxOffset is not zero.
  if (reader->sfxOffset) snprintf(offset, sizeof(offset), " archive-at %d", reader->sfxOffset);
  writeStandardOutput("Archive: " + wideToUtf8(archive) + "\nFlags:" + (flags.empty() ? " -" : flags) + offset +
                      "\n");
  GrowableArray<uint8_t> comment;
  if (readComment(reader, &comment)) {
    // The comment is shown up to its first zero byte, since ansiToUtf8 takes a C string.
    std::string text(reinterpret_cast<const char*>(comment.data), comment.length);
    writeStandardOutput("Comment:\n" + ansiToUtf8(text.c_str()) + "\n");
  }
  writeStandardOutput("Attr            Size         Packed  Modified                     Ver Meth Flags Name\n");
}

// Prints one line per file or sub-block, then the totals. The totals line is printed even when the
// walk stops early.
void walkBlocks(ArchiveReader* reader) {
  Totals totals;
  // A header that does not decrypt closes the archive file.
  while (reader->isOpen() && reader->readHeader() > 0) {
    uint8_t type = reader->currentBlockType;
    if (type == BlockEnd) {
      // A volume that goes on in the next: the listing follows it there.
      if (!(reader->endHeader.flags & EndNextVolume)) break;
      if (!switchToNextVolume(reader, nullptr, 'T')) {
        // A next volume that cannot be opened counts as non-fatal, and the totals are still
        // printed.
        recordExitCode(ExitNonFatal);
        break;
      }
      reader->moveTo(reader->currentBlockPos, plat::SeekStart);
      continue;
    }
    if (type == BlockFile) {
      reader->normalizeAttributes();
      printEntry(&reader->fileHeader, reader->isDirectory(), &totals);
    } else if (type == BlockSubBlock) {
      printSubBlock(&reader->subBlockHeader);
    }
    // Skips the block's data to reach the next header.
    reader->seekToNextBlock();
  }
  char line[128];
  snprintf(line, sizeof(line), "%d files, %d folders, %lld bytes, packed %lld\n", totals.files, totals.folders,
           static_cast<long long>(totals.size), static_cast<long long>(totals.packed));
  writeStandardOutput(line);
}

}  // namespace

// Every path ends with the reader and settings destroyed. The exit code is whatever was recorded
// along the way.
int listArchive(const Switches& switches, const WideString& archive) {
  resetErrors();
  Crc32::buildTable();
  ExtractSettings* settings = createObjectOrFail<ExtractSettings>();
  initExtractSettings(settings);
  // The reader gets the password through these settings.
  memcpy(settings->password, switches.password.c_str(), switches.password.size() + 1);
  ArchiveReader* reader = createObjectOrFail<ArchiveReader>(settings);
  std::string narrow = wideToAnsi(archive);
  // As for extraction: the wide name only when the narrow one cannot stand for it.
  bool narrowSuffices = ansiToWide(narrow.c_str()) == archive;
  if (!reader->openExistingOrWarn(narrow.c_str(), narrowSuffices ? nullptr : archive.c_str())) {
    recordExitCode(ExitOpenFailed);
  } else if (!reader->readArchiveStart(true)) {
    reportError(narrow.c_str(), loadText(MsgArchiveDamaged));
    recordExitCode(ExitNonFatal);
  } else {
    printArchiveInfo(reader, archive);
    walkBlocks(reader);
  }
  destroyObject(reader);
  // The password is wiped once the reader that used it has been destroyed.
  fillBytes(settings->password, 0, sizeof(settings->password));
  destroyObject(settings);
  return finalExitCode();
}
