#include "archive/volumes.h"

#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "fs/paths.h"
#include "text/code_pages.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "ui/prompts.h"

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Inserts `c` at `at` in a zero-terminated name of at most 1023 characters.
void insertChar(char* name, char* at, char c) {
  size_t length = stringLength(name);
  if (length >= kNameCapacity - 1) return;
  for (char* p = name + length + 1; p > at; p--) *p = p[-1];
  *at = c;
}

void ensureJoxExtension(char* name) {
  char* ext = const_cast<char*>(extensionOf(name));
  if (!ext) {
    size_t length = stringLength(name);
    if (length + 4 < kNameCapacity) copyTerminated(name + length, ".jox", 5);
    return;
  }
  if (!ext[1] || compareNoCase(ext + 1, "exe") == 0 || compareNoCase(ext + 1, "sfx") == 0) {
    size_t room = kNameCapacity - static_cast<size_t>(ext - name);
    copyTerminated(ext, ".jox", static_cast<int>(minOf<size_t>(room, 5)));
  }
}

void incrementNewNumbering(char* name) {
  char* p = findVolumeNumberEnd(name);
  for (;;) {
    if (*p != '9') {
      if (isDigitChar(*p)) {
        (*p)++;
      } else {
        insertChar(name, p + 1, '1');  // ran off the digits: the number grows
      }
      return;
    }
    *p = '0';
    if (p == name || !isDigitChar(p[-1])) {
      insertChar(name, p, '1');
      return;
    }
    p--;
  }
}

void incrementOldNumbering(char* name) {
  char* ext = const_cast<char*>(extensionOf(name));
  if (!ext || !ext[1]) return;
  size_t length = stringLength(ext);  // the dot included
  if (!(length >= 4 && isDigitChar(ext[2]) && isDigitChar(ext[3]))) {
    if (static_cast<size_t>(ext - name) + 5 > kNameCapacity) return;
    if (length < 4) ext[4] = 0;
    ext[2] = '0';
    ext[3] = '0';
    return;
  }
  for (char* p = ext + 3;; p--) {
    if (p == ext + 1) {
      *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
      return;
    }
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
  }
}

}  // namespace

char* findVolumeNumberEnd(char* name) {
  char* p = name + stringLength(name);
  if (p == name) return name;
  p--;
  while (p > name && !isDigitChar(*p)) p--;
  char* q = p;
  while (q > name && isDigitChar(*q)) q--;
  const char* lastDot = findLastChar(namePart(name), '.');
  while (q > name && *q != '.') {
    if (isDigitChar(*q)) {
      if (lastDot && q > lastDot) p = q;
      break;
    }
    q--;
  }
  return p;
}

void nextVolumeName(char* name, bool oldNumbering) {
  ensureJoxExtension(name);
  if (oldNumbering) {
    incrementOldNumbering(name);
  } else {
    incrementNewNumbering(name);
  }
}

namespace {

// The wide next-volume name: the current wide name with the narrow name's
// changed tail put in its place (see nextVolumeName); empty when unknown.
void deriveWideNextName(const WideChar* currentWide, const char* nextNarrow, WideChar* out) {
  out[0] = 0;
  if (!currentWide[0]) return;
  char copy[kNameCapacity];
  copyTerminated(copy, nextNarrow, kNameCapacity);
  char* tail = findVolumeNumberEnd(copy);
  while (tail > copy && isDigitChar(tail[-1])) tail--;
  if (tail > copy) tail--;
  WideChar wideTail[kNameCapacity];
  if (!ansiToWide(tail, wideTail, kNameCapacity)) return;
  size_t tailLength = 0;
  while (wideTail[tailLength]) tailLength++;
  size_t currentLength = 0;
  while (currentWide[currentLength]) currentLength++;
  if (tailLength > currentLength) return;
  size_t keep = currentLength - tailLength;
  for (size_t i = 0; i < keep; i++) out[i] = currentWide[i];
  for (size_t i = 0; i <= tailLength && keep + i < kNameCapacity; i++) out[keep + i] = wideTail[i];
  out[kNameCapacity - 1] = 0;
}

// Opens the next volume, trying the old numbering once and then asking the
// user; false when the user gives up.
bool openNextVolume(ArchiveReader* archive, const char* currentName, char* nextName, WideChar* nextWide,
                    bool oldNumbering) {
  bool firstFailure = true;
  for (;;) {
    if (archive->openExisting(nextName, nextWide[0] ? nextWide : nullptr, false, false)) return true;
    if (firstFailure) {
      firstFailure = false;
      char alternative[kNameCapacity];
      copyTerminated(alternative, currentName, kNameCapacity);
      nextVolumeName(alternative, true);
      if (!oldNumbering && archive->openExisting(alternative, nullptr, false, false)) {
        copyTerminated(nextName, alternative, kNameCapacity);
        nextWide[0] = 0;
        return true;
      }
    }
    if (!askForNextVolume(nextName)) return false;
    nextWide[0] = 0;
  }
}

void checkPackedCrc(ArchiveReader* archive, PackedStream* stream, const FileHeader* h, bool continues) {
  if (!stream || !continues || h->unpVersion < 20 || h->fileCrc == 0xFFFFFFFFu) return;
  if (~stream->packedCrc != h->fileCrc) reportError(archive->name, loadText(MsgPackedCrcError), archive->name);
}

}  // namespace

bool switchToNextVolume(ArchiveReader* archive, PackedStream* stream, char commandLetter) {
  uint8_t lastType = archive->currentBlockType;
  const FileHeader* h = lastType == BlockSubBlock ? &archive->subBlockHeader : &archive->fileHeader;
  bool continues = (lastType == BlockFile || lastType == BlockSubBlock) && (h->flags & FileSplitAfter);
  checkPackedCrc(archive, stream, h, continues);
  int64_t position = archive->currentPosition();
  char currentName[kNameCapacity];
  WideChar currentWide[kNameCapacity];
  copyTerminated(currentName, archive->name, kNameCapacity);
  for (int i = 0; i < kNameCapacity; i++) currentWide[i] = archive->wideName[i];
  archive->closeFile();
  bool oldNumbering = !(archive->mainHeader.flags & MainNewNumbering);
  char nextName[kNameCapacity];
  copyTerminated(nextName, currentName, kNameCapacity);
  nextVolumeName(nextName, oldNumbering);
  WideChar nextWide[kNameCapacity];
  deriveWideNextName(currentWide, nextName, nextWide);
  if (!openNextVolume(archive, currentName, nextName, nextWide, oldNumbering)) {
    reportError(archive->name, loadText(MsgMissingVolume));
    archive->openExisting(currentName, currentWide[0] ? currentWide : nullptr, false, false);
    archive->moveTo(position, plat::SeekStart);
    return false;
  }
  archive->readArchiveStartOrAbort(true);
  logVolumeStart(commandLetter == 'T' ? 'T' : 'X', archive->name);
  if (continues) {
    archive->findNextBlock(lastType);
  } else {
    archive->readHeader();
  }
  if (archive->currentBlockType == BlockFile) {
    archive->normalizeAttributes();
    archive->moveTo(archive->nextBlockPos - archive->fileHeader.fullPackSize, plat::SeekStart);
  }
  if (stream) {
    if (lastType == BlockEnd) {
      stream->splitContinues = false;
    } else {
      const FileHeader* now = archive->currentBlockType == BlockSubBlock ? &archive->subBlockHeader : &archive->fileHeader;
      stream->splitContinues = (now->flags & FileSplitAfter) != 0;
      stream->packedLeft = now->fullPackSize;
    }
    stream->volumeLength = archive->totalLength();
    stream->processedPacked = 0;
    stream->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
