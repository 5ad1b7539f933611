/*
 * Derives the name of the next volume and moves an ArchiveReader onto it. Names are changed in
 * place: the extension becomes .jox when it is missing, exe or sfx, and then either the volume
 * number's digit group is counted up (new numbering) or the extension's last two characters are
 * (old numbering). switchToNextVolume checks the finished part's packed CRC, closes the volume and
 * builds the narrow and wide next names. It opens the next volume with one fallback and then user
 * prompts. On failure it restores the old volume and position; on success it finds the continuing
 * block and resets the stream's per-volume counters.
 */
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

template <typename Char>
bool isDigitChar(Char c) {
  return c >= '0' && c <= '9';
}

// Inserts `c` at `at` in a zero-terminated name of at most 1023 characters.
template <typename Char>
void insertChar(Char* name, Char* at, Char c) {
  size_t length = stringLength(name);
  // A full name is left unchanged; the shift starts at the terminator, so it moves one place too.
  if (length >= kNameCapacity - 1) return;
  for (Char* p = name + length + 1; p > at; p--) *p = p[-1];
  *at = c;
}

// Writes ".jox" at `at` (within the name buffer).
template <typename Char>
void putJoxExtension(Char* name, Char* at) {
  static const char kJox[] = ".jox";
  // Five characters are written, the terminator included; without room for them the name stays as
  // it is. Anything after `at` is dropped.
  if (static_cast<size_t>(at - name) + 4 >= kNameCapacity) return;
  for (int i = 0; i < 5; i++) at[i] = static_cast<Char>(kJox[i]);
}

bool replacedByJox(const char* extension) {
  // Case is ignored; an empty extension is replaced too.
  return !extension[0] || compareNoCase(extension, "exe") == 0 || compareNoCase(extension, "sfx") == 0;
}

bool replacedByJox(const WideChar* extension) {
  char narrow[8];
  size_t i = 0;
  for (; extension[i] && i < 7; i++) {
    WideChar c = extension[i];
    // Non-ASCII characters become '?' so they match nothing; an extension of eight or more
    // characters is never replaced.
    narrow[i] = static_cast<char>(c < 0x80 ? c : '?');
  }
  narrow[i] = 0;
  return !extension[i] && replacedByJox(narrow);
}

template <typename Char>
void ensureJoxExtension(Char* name) {
  // extensionOf points at the dot, hence ext + 1; with no extension, .jox is appended.
  Char* ext = const_cast<Char*>(extensionOf(name));
  if (!ext) {
    putJoxExtension(name, name + stringLength(name));
  } else if (replacedByJox(ext + 1)) {
    putJoxExtension(name, ext);
  }
}

template <typename Char>
Char* findNumberEnd(Char* name) {
  Char* p = name + stringLength(name);
  // Returns a pointer to the last digit of the volume number. It steps back to the last digit and
  // over its group; a digit met before a dot is taken instead when it lies after the name's last
  // dot: in "x.1a2" the result is the '1'.
  if (p == name) return name;
  p--;
  while (p > name && !isDigitChar(*p)) p--;
  Char* q = p;
  while (q > name && isDigitChar(*q)) q--;
  const Char* lastDot = findLastChar(namePart(name), static_cast<Char>('.'));
  while (q > name && *q != '.') {
    if (isDigitChar(*q)) {
      if (lastDot && q > lastDot) p = q;
      break;
    }
    q--;
  }
  return p;
}

template <typename Char>
void incrementNewNumbering(Char* name) {
  Char* p = findNumberEnd(name);
  for (;;) {
    // Counts up in decimal with carry: "part09" becomes "part10", and "part9" becomes "part10"
    // because the carry runs out of digits and a '1' is inserted in front.
    if (*p != '9') {
      if (isDigitChar(*p)) {
        (*p)++;
      } else {
        insertChar(name, p + 1, static_cast<Char>('1'));  // no digit at all: a number starts
      }
      return;
    }
    *p = '0';
    if (p == name || !isDigitChar(p[-1])) {
      insertChar(name, p, static_cast<Char>('1'));  // the number grows a digit
      return;
    }
    p--;
  }
}

template <typename Char>
void incrementOldNumbering(Char* name) {
  Char* ext = const_cast<Char*>(extensionOf(name));
  if (!ext || !ext[1]) return;
  size_t length = stringLength(ext);  // the dot included
  // An extension without digits in places 2 and 3 becomes the first old-numbered name: ".jox"
  // turns into ".j00", ".r" into ".r00".
  if (!(length >= 4 && isDigitChar(ext[2]) && isDigitChar(ext[3]))) {
    if (static_cast<size_t>(ext - name) + 5 > kNameCapacity) return;
    if (length < 4) ext[4] = 0;
    ext[2] = '0';
    ext[3] = '0';
    return;
  }
  // The carry runs from the third extension character to the first, where '9' becomes 'A': ".j05"
  // becomes ".j06", ".j99" becomes ".k00".
  for (Char* p = ext + 3;; p--) {
    if (p == ext + 1) {
      *p = *p == '9' ? static_cast<Char>('A') : static_cast<Char>(*p + 1);
      return;
    }
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
  }
}

template <typename Char>
void advanceVolumeName(Char* name, bool oldNumbering) {
  // The extension is fixed first so the numbering sees .jox.
  ensureJoxExtension(name);
  if (oldNumbering) {
    incrementOldNumbering(name);
  } else {
    incrementNewNumbering(name);
  }
}

}  // namespace

char* findVolumeNumberEnd(char* name) { return findNumberEnd(name); }
WideChar* findVolumeNumberEnd(WideChar* name) { return findNumberEnd(name); }
void nextVolumeName(char* name, bool oldNumbering) { advanceVolumeName(name, oldNumbering); }
void nextVolumeName(WideChar* name, bool oldNumbering) { advanceVolumeName(name, oldNumbering); }

namespace {

// The wide next-volume name: the current wide name with the same change that
// nextVolumeName makes to the narrow name; empty when there is none.
void deriveWideNextName(const WideChar* currentWide, bool oldNumbering, WideChar* out) {
  size_t i = 0;
  for (; currentWide[i] && i < kNameCapacity - 1; i++) out[i] = currentWide[i];
  out[i] = 0;
  // An empty wide name stays empty and means there is none.
  if (out[0]) nextVolumeName(out, oldNumbering);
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
      // With new numbering, the current name under old numbering is tried once; a success replaces
      // nextName and drops the wide name, which no longer matches.
      if (!oldNumbering && archive->openExisting(alternative, nullptr, false, false)) {
        copyTerminated(nextName, alternative, kNameCapacity);
        nextWide[0] = 0;
        return true;
      }
    }
    // After a prompt only the narrow name is used.
    if (!askForNextVolume(nextName)) return false;
    nextWide[0] = 0;
  }
}

void checkPackedCrc(ArchiveReader* archive, PackedStream* stream, const FileHeader* h, bool continues) {
  // A part is compared only when it continues in the next volume, has version 20 or later and a
  // stored CRC other than all ones. A mismatch is reported but does not stop the switch.
  if (!stream || !continues || h->unpVersion < 20 || h->fileCrc == 0xFFFFFFFFu) return;
  if (~stream->packedCrc != h->fileCrc) reportError(archive->name, loadText(MsgPackedCrcError), archive->name);
}

}  // namespace

bool switchToNextVolume(ArchiveReader* archive, PackedStream* stream, char commandLetter) {
  uint8_t lastType = archive->currentBlockType;
  const FileHeader* h = lastType == BlockSubBlock ? &archive->subBlockHeader : &archive->fileHeader;
  bool continues = (lastType == BlockFile || lastType == BlockSubBlock) && (h->flags & FileSplitAfter);
  // Checked before the stream's CRC is reset below.
  checkPackedCrc(archive, stream, h, continues);
  // Position and names are saved because, on failure, the current volume is reopened and the
  // position restored.
  int64_t position = archive->currentPosition();
  char currentName[kNameCapacity];
  WideChar currentWide[kNameCapacity];
  copyTerminated(currentName, archive->name, kNameCapacity);
  for (int i = 0; i < kNameCapacity; i++) currentWide[i] = archive->wideName[i];
  archive->closeFile();
  // Old numbering unless the main header has the new-numbering flag.
  bool oldNumbering = !(archive->mainHeader.flags & MainNewNumbering);
  char nextName[kNameCapacity];
  copyTerminated(nextName, currentName, kNameCapacity);
  nextVolumeName(nextName, oldNumbering);
  WideChar nextWide[kNameCapacity];
  deriveWideNextName(currentWide, oldNumbering, nextWide);
  if (!openNextVolume(archive, currentName, nextName, nextWide, oldNumbering)) {
    reportError(archive->name, loadText(MsgMissingVolume));
    archive->openExisting(currentName, currentWide[0] ? currentWide : nullptr, false, false);
    archive->moveTo(position, plat::SeekStart);
    return false;
  }
  archive->readArchiveStartOrAbort(true);
  // Logged with 'T' for a test command and 'X' for anything else.
  logVolumeStart(commandLetter == 'T' ? 'T' : 'X', archive->name);
  if (continues) {
    // A continuing part is found by searching for the next block of the same type; otherwise the
    // new volume's first header is read.
    archive->findNextBlock(lastType);
  } else {
    archive->readHeader();
  }
  if (archive->currentBlockType == BlockFile) {
    archive->normalizeAttributes();
    // The data starts fullPackSize bytes before the next block: nextBlockPos 5000 with
    // fullPackSize 3000 puts the position at 2000.
    archive->moveTo(archive->nextBlockPos - archive->fileHeader.fullPackSize, plat::SeekStart);
  }
  if (stream) {
    // After an end block nothing continues; otherwise the new header tells whether the split goes
    // on and how many packed bytes are left.
    if (lastType == BlockEnd) {
      stream->splitContinues = false;
    } else {
      const FileHeader* now = archive->currentBlockType == BlockSubBlock ? &archive->subBlockHeader : &archive->fileHeader;
      stream->splitContinues = (now->flags & FileSplitAfter) != 0;
      stream->packedLeft = now->fullPackSize;
    }
    // Per-volume counters restart, and the packed CRC starts again at all ones.
    stream->volumeLength = archive->totalLength();
    stream->processedPacked = 0;
    stream->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
