// Time conversions of the POSIX platform layer. Platform file times count
// 100 ns units from 1601-01-01 UTC on the proleptic Gregorian calendar, as
// on Windows. Local time is the time zone in effect (TZ), with the offset
// that applies at the converted moment.
#include <time.h>

#include "platform/posix/posix_internal.h"

namespace plat {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kUnitsPerDay = kUnitsPerSecond * 86400;
constexpr int64_t kUnixEpochSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01
constexpr int64_t kDaysTo1970 = 134774;
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Days from 1970-01-01 to a civil date, and back (the era-based algorithm
// for the proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(unsigned year, unsigned month) {
  static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
}

// The zone's offset from UTC in seconds at the UTC moment `seconds` since 1970.
bool zoneOffset(int64_t seconds, int64_t* offset) {
  time_t moment = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&moment, &local)) return false;
  *offset = local.tm_gmtoff;
  return true;
}

int64_t unixSeconds(uint64_t fileTime) {
  return static_cast<int64_t>(fileTime / kUnitsPerSecond) - kUnixEpochSeconds;
}

// Adds an offset in seconds to a file time, staying within valid file times.
bool shiftFileTime(uint64_t fileTime, int64_t offset, uint64_t* result) {
  int64_t units = offset * kUnitsPerSecond;
  if (fileTime > kLargestFileTime || (units < 0 && fileTime < static_cast<uint64_t>(-units)) ||
      (units > 0 && kLargestFileTime - fileTime < static_cast<uint64_t>(units))) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  *result = fileTime + static_cast<uint64_t>(units);
  return true;
}

}  // namespace

namespace posix {

uint64_t fileTimeFromUnix(int64_t seconds, long nanoseconds) {
  int64_t units = (seconds + kUnixEpochSeconds) * kUnitsPerSecond + nanoseconds / 100;
  return units < 0 ? 0 : static_cast<uint64_t>(units);
}

}  // namespace posix

bool fileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime) {
  tzset();
  int64_t offset;
  if (!zoneOffset(unixSeconds(fileTime), &offset)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  return shiftFileTime(fileTime, offset, localTime);
}

// The offset is taken at the moment the local time names; when that moves
// the result across a change of offset, the offset there is used instead.
bool localFileTimeToFileTime(uint64_t localTime, uint64_t* fileTime) {
  tzset();
  int64_t local = unixSeconds(localTime);
  int64_t first, second;
  if (!zoneOffset(local, &first) || !zoneOffset(local - first, &second)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  return shiftFileTime(localTime, -second, fileTime);
}

bool fileTimeToSystemTime(uint64_t fileTime, SystemTime* systemTime) {
  if (fileTime > kLargestFileTime) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  int64_t days = static_cast<int64_t>(fileTime / kUnitsPerDay);
  int64_t rest = static_cast<int64_t>(fileTime % kUnitsPerDay);
  int64_t year;
  unsigned month, day;
  civilFromDays(days - kDaysTo1970, &year, &month, &day);
  systemTime->year = static_cast<uint16_t>(year);
  systemTime->month = static_cast<uint16_t>(month);
  systemTime->day = static_cast<uint16_t>(day);
  systemTime->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  systemTime->hour = static_cast<uint16_t>(rest / (kUnitsPerSecond * 3600));
  systemTime->minute = static_cast<uint16_t>(rest / (kUnitsPerSecond * 60) % 60);
  systemTime->second = static_cast<uint16_t>(rest / kUnitsPerSecond % 60);
  systemTime->milliseconds = static_cast<uint16_t>(rest / 10000 % 1000);
  return true;
}

// The day of the week is not checked, as on Windows.
bool systemTimeToFileTime(const SystemTime* t, uint64_t* fileTime) {
  if (t->year < 1601 || t->year > 30827 || t->month < 1 || t->month > 12 || t->day < 1 ||
      t->day > daysInMonth(t->year, t->month) || t->hour > 23 || t->minute > 59 || t->second > 59 ||
      t->milliseconds > 999) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  int64_t days = daysFromCivil(t->year, t->month, t->day) + kDaysTo1970;
  int64_t seconds = ((days * 24 + t->hour) * 60 + t->minute) * 60 + t->second;
  *fileTime = static_cast<uint64_t>(seconds * kUnitsPerSecond + t->milliseconds * 10000LL);
  return true;
}

bool dosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime) {
  SystemTime t;
  t.year = static_cast<uint16_t>(1980 + (dosDate >> 9));
  t.month = static_cast<uint16_t>((dosDate >> 5) & 0x0F);
  t.day = static_cast<uint16_t>(dosDate & 0x1F);
  t.hour = static_cast<uint16_t>(dosTime >> 11);
  t.minute = static_cast<uint16_t>((dosTime >> 5) & 0x3F);
  t.second = static_cast<uint16_t>((dosTime & 0x1F) * 2);
  t.milliseconds = 0;
  t.dayOfWeek = 0;
  return systemTimeToFileTime(&t, fileTime);
}

}  // namespace plat
