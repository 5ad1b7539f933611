/*
 * Converts TimeRecord to and from platform file times, through local time and the platform's
 * broken-down SystemTime, and to and from the packed DOS date-time word. Going from a file time
 * fills the weekday and day of year and keeps the part below one second in fraction; going back
 * adds fraction to the whole second in local time before the change to UTC. The DOS word packs
 * fields into bit ranges and keeps seconds in two-second steps.
 */
#include "fs/time_record.h"

#include "platform/platform.h"

namespace {

const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int32_t dayOfYear(int32_t year, int32_t month, int32_t day) {
  int32_t days = day - 1;
  // February counts as 28, and the leap day is added after; m <= 12 keeps the table index in
  // range. For 2024-03-01: 0 + 31 + 28 + 1 = 60.
  for (int32_t m = 1; m < month && m <= 12; m++) days += kMonthDays[m - 1];
  if (month > 2 && isLeapYear(year)) days++;
  return days;
}

// SystemTime fields are 16-bit unsigned, so values outside 0..65535 would wrap in the casts.
bool fitsSystemTimeField(int32_t value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace

// 1900 is not a leap year, 2000 is.
bool isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A file time the platform cannot convert leaves the record unset.
void timeFromFileTime(TimeRecord* record, uint64_t fileTime) {
  uint64_t local;
  plat::SystemTime t;
  if (!plat::fileTimeToLocalFileTime(fileTime, &local) || !plat::fileTimeToSystemTime(local, &t)) {
    clearTime(record);
    return;
  }
  record->year = t.year;
  record->month = t.month;
  record->day = t.day;
  record->hour = t.hour;
  record->minute = t.minute;
  record->second = t.second;
  record->weekday = t.dayOfWeek;
  record->dayOfYear = dayOfYear(t.year, t.month, t.day);
  // The milliseconds and the 100 ns units below them.
  t.milliseconds = 0;
  uint64_t whole;
  bool converted = plat::systemTimeToFileTime(&t, &whole);
  // The same time converted back with its milliseconds cleared is the whole second, and the
  // difference is the fraction: 12:00:00.1234567 gives 1234567.
  record->fraction = converted ? static_cast<int32_t>(static_cast<uint32_t>(local - whole)) : 0;
}

bool timeToFileTime(const TimeRecord* record, uint64_t* fileTime) {
  const int32_t fields[6] = {record->year, record->month, record->day, record->hour, record->minute, record->second};
  for (int32_t field : fields) {
    if (!fitsSystemTimeField(field)) return false;
  }
  // fraction is added as an unsigned value below, so a negative one is refused.
  if (record->fraction < 0) return false;
  plat::SystemTime t;
  t.year = static_cast<uint16_t>(record->year);
  t.month = static_cast<uint16_t>(record->month);
  t.day = static_cast<uint16_t>(record->day);
  t.hour = static_cast<uint16_t>(record->hour);
  t.minute = static_cast<uint16_t>(record->minute);
  t.second = static_cast<uint16_t>(record->second);
  t.milliseconds = 0;
  t.dayOfWeek = 0;
  uint64_t local;
  if (!plat::systemTimeToFileTime(&t, &local)) return false;
  local += static_cast<uint64_t>(record->fraction);
  // The fraction is added in local time and the sum then goes to UTC, the reverse of
  // timeFromFileTime.
  return plat::localFileTimeToFileTime(local, fileTime);
}

void timeFromDosTime(TimeRecord* record, uint32_t dosTime) {
  // Bits 0–4 hold seconds halved, 5–10 minutes, 11–15 hours, 16–20 the day, 21–24 the month and
  // 25–31 years since 1980; a seconds field of 29 gives 58.
  record->second = static_cast<int32_t>((dosTime & 0x1F) * 2);
  record->minute = static_cast<int32_t>((dosTime >> 5) & 0x3F);
  record->hour = static_cast<int32_t>((dosTime >> 11) & 0x1F);
  record->day = static_cast<int32_t>((dosTime >> 16) & 0x1F);
  record->month = static_cast<int32_t>((dosTime >> 21) & 0x0F);
  record->year = static_cast<int32_t>(dosTime >> 25) + 1980;
  record->fraction = 0;
}

uint32_t timeToDosTime(const TimeRecord* record) {
  // Seconds are halved, so 59 is stored as 29 and read back as 58.
  return (static_cast<uint32_t>(record->year - 1980) << 25) | (static_cast<uint32_t>(record->month) << 21) |
         (static_cast<uint32_t>(record->day) << 16) | (static_cast<uint32_t>(record->hour) << 11) |
         (static_cast<uint32_t>(record->minute) << 5) | (static_cast<uint32_t>(record->second) >> 1);
}
