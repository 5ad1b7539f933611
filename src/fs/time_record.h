// TimeRecord: one point in time, broken down, in local time. Every file time
// of the system is kept in this form.
#pragma once

#include "text/base.h"

struct TimeRecord {
  int32_t year;       // full year; 0 means the time is unset
  int32_t month;      // 1 to 12
  int32_t day;        // 1 to 31
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t fraction;   // part of the second in 100 ns units (0 to 9,999,999)
  int32_t weekday;    // 0 Sunday to 6; only when converted from a file time
  int32_t dayOfYear;  // 0 for 1 January; only when converted from a file time
};

inline void clearTime(TimeRecord* record) { record->year = 0; }
inline bool isTimeSet(const TimeRecord* record) { return record && record->year != 0; }
bool isLeapYear(int32_t year);
// From a platform file time (UTC, 100 ns since 1601).
void timeFromFileTime(TimeRecord* record, uint64_t fileTime);
// To a platform file time (UTC); false when the record is not a valid date.
bool timeToFileTime(const TimeRecord* record, uint64_t* fileTime);
void timeFromDosTime(TimeRecord* record, uint32_t dosTime);
uint32_t timeToDosTime(const TimeRecord* record);
