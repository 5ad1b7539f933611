/*
 * Routes text output to the user interface object. loadText fills a rotating buffer from the
 * string table and passes it through the catalog. The log functions format into a 1024-byte stack
 * line and hand it to appendLogLine. The progress functions turn byte counts into a percent and
 * pump one message, so the window keeps responding and a stop request can show up in runState. The
 * error functions are also where runState's error-line count grows.
 */
#include "ui/messages.h"

#include <stdarg.h>

#include "frontend/run_state.h"
#include "platform/platform.h"
#include "ui/message_catalog.h"
#include "ui/user_interface.h"

namespace {

constexpr int kTextRing = 8;
constexpr int kTextSize = 256;
constexpr int kLineSize = 1024;
char textRing[kTextRing][kTextSize];
int nextText = 0;

}  // namespace

const char* loadText(unsigned id) {
  char* text = textRing[nextText];
  // The index wraps from 7 to 0, so the ninth call reuses the first call's buffer.
  nextText = (nextText + 1) % kTextRing;
  // Cleared first so that an id with no text yields an empty string.
  text[0] = 0;
  plat::loadString(id, text, kTextSize);
  translate(text, text, kTextSize, nullptr, CatalogKindMessage);
  return text;
}

int formatText(char* dest, int capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = plat::formatV(dest, capacity, format, args);
  va_end(args);
  return n;
}

void appendLogLine(const char* text, bool isError) { userInterface().appendLogLine(text, isError); }

void logLine(const char* format, ...) {
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  plat::formatV(line, sizeof(line), format, args);
  va_end(args);
  appendLogLine(line, false);
}

void logText(const char* text) { appendLogLine(text, false); }

void logError(const char* format, ...) {
  if (!format) {
    runState.errorLines++;
    return;
  }
  if (!format[0]) return;
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  plat::formatV(line, sizeof(line), format, args);
  va_end(args);
  appendLogLine(line, true);
  runState.errorLines++;
}

void reportError(const char* archiveName, const char* format, ...) {
  (void)archiveName;
  if (runState.stopState != StopState::None || !format || !format[0]) return;
  // Saved before the formatting and UI output, which may change it, and put back afterwards only
  // when it was nonzero.
  uint32_t savedError = plat::lastError();
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  plat::formatV(line, sizeof(line), format, args);
  va_end(args);
  // Passing the line through "%s" keeps a '%' in it from being read as a format again; logError
  // also counts the line.
  logError("%s", line);
  if (savedError != 0) plat::setLastError(savedError);
}

bool reportFileStart(const char* name, bool skipping) {
  // The loaded text is the format and `name` its argument. The pump lets a Cancel click set
  // stopState before the check.
  logLine(loadText(skipping ? MsgSkipping : MsgExtracting), name);
  pumpOneMessage();
  return runState.stopState == StopState::None;
}

void logVolumeStart(char command, const char* volumeName) {
  const char* namePartStart = volumeName;
  // Keeps the part after the last separator: "C:\a\v.part1" gives "v.part1"; a trailing separator
  // gives an empty name.
  for (const char* p = volumeName; *p; p++) {
    if (*p == '\\' || *p == '/') namePartStart = p + 1;
  }
  // Larger than a 255-character text plus a 1023-character name.
  char line[1536];
  formatText(line, sizeof(line), loadText(command == 'T' ? MsgTestingVolume : MsgExtractingFrom),
             namePartStart);
  logText(line);
}

int progressPercent(uint64_t done64, uint64_t total64) {
  uint32_t done = static_cast<uint32_t>(done64);
  uint32_t total = static_cast<uint32_t>(total64);
  // Only the low 32 bits are used. Above one million both values shift right by 8, so done * 100
  // stays within 32 bits. Example: 2,560,000 of 5,120,000 becomes 10,000 of 20,000, giving 50.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  // A done count past the total caps at 100.
  if (done > total) return 100;
  return static_cast<int>(done * 100 / total);
}

void updateProgressBar(int64_t total, int64_t done, int64_t, int64_t) {
  // The argument order is swapped here: progressPercent takes done first.
  userInterface().setProgress(progressPercent(static_cast<uint64_t>(done), static_cast<uint64_t>(total)));
  pumpOneMessage();
}

void pumpOneMessage() { userInterface().pumpOneMessage(); }

void formatNumber(int32_t value, char* text) {
  // Grouping 3, no decimals, the user's separator: what GetNumberFormatA
  // gives for the fixed NUMBERFMT of the replace dialog.
  static char separator = 0;
  // Queried once and cached; a zero separator is queried again on each call and means no grouping.
  if (!separator) separator = plat::thousandsSeparator();
  char digits[16];
  int count = 0;
  // Negating in unsigned handles INT32_MIN: 0u - 0x80000000 gives 2147483648.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int out = 0;
  if (value < 0) text[out++] = '-';
  for (int i = count - 1; i >= 0; i--) {
    text[out++] = digits[i];
    // A separator follows the digit after which a multiple of three digits remain: 1234567 gives
    // "1,234,567".
    if (i > 0 && i % 3 == 0 && separator) text[out++] = separator;
  }
  text[out] = 0;
}

void finishRunOnAbort() { userInterface().finishRunOnAbort(); }
