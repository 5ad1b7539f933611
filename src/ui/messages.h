// Messages and progress: texts by id from the string table, the extraction
// log, the per-file line with its cancel check, the progress bar, the message
// pump, and number formatting.
#pragma once

#include "text/base.h"

enum MessageId : unsigned {
  MsgChooseFolder = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgFileHeaderDamaged = 104,
  MsgCommentHeaderDamaged = 105,
  MsgCommentDamaged = 106,
  MsgNotEnoughMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgEncryptedCrcError = 112,
  MsgCrcError = 113,
  MsgPackedCrcError = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgMissingVolume = 119,
  MsgArchiveDamaged = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderDamaged = 124,
  MsgDone = 125,
  MsgErrorCaption = 126,
  MsgErrorsOccurred = 127,
  MsgBytes = 128,
  MsgModified = 129,
  MsgFolderNotAccessible = 130,
  MsgFilesNotCreated = 131,
  MsgFilesDamaged = 132,
  MsgAllFiles = 133,
  MsgIntroFirst = 150,
  MsgIntroLast = 155,  // has no text: adds only the space
  // Ids without a text in the string table: silent unless a catalog gives one.
  MsgSeekError = 516,
  MsgTestingVolume = 523,
  MsgNothingExtracted = 835,
  MsgSecurityFailed = 996,
  MsgOutputIsDevice = 1030,
  MsgInvalidName = 1110,
  MsgSubBlockHeaderDamaged = 1135,
  MsgSubBlockUnknownMethod = 1136,
  MsgSubBlockCrcError = 1137,
};

// The text of `id` (ANSI), translated through the message catalog. Texts live
// in a ring of 8 buffers of 256 bytes: a result stays valid for 8 more calls.
const char* loadText(unsigned id);

// printf-style formatting into `dest` (at most capacity - 1 characters).
int formatText(char* dest, int capacity, const char* format, ...);

void appendLogLine(const char* text, bool isError);
// Formats into 1024 bytes and appends a normal line.
void logLine(const char* format, ...);
// Appends `text` as it is ("%" is not interpreted).
void logText(const char* text);
// Null format: only counts an error line. Empty format: nothing. Otherwise an
// error line, and RunState.errorLines grows by one.
void logError(const char* format, ...);
// The error output of the archive and extraction code: silent once the run is
// stopping (stopState not None) or for an empty format; keeps the platform's
// last error across the output. `archiveName` is not shown.
void reportError(const char* archiveName, const char* format, ...);
// The progress line of one file ("Извлечение %s" or "Пропуск %s"), then one
// pump; false once the user has asked to stop.
bool reportFileStart(const char* name, bool skipping);
void logVolumeStart(char command, const char* volumeName);
void updateProgressBar(int64_t total, int64_t done, int64_t extra1, int64_t extra2);
int progressPercent(uint64_t done, uint64_t total);
void pumpOneMessage();
// `value` in decimal with the user's thousands separator; `text` has 20 bytes.
void formatNumber(int32_t value, char* text);
void finishRunOnAbort();
