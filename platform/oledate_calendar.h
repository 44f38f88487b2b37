// The calendar pieces the portable date conversions take from the system: broken-down local and UTC
// time, and UTC time from a broken-down time, plus the SYSTEMTIME conversions that keep milliseconds.
#pragma once

#include <ctime>

#include "platform/oledate.h"

namespace lumiq {

INT DateFromSystemTime(const SYSTEMTIME* st, DOUBLE* out);
INT SystemTimeFromDate(DOUBLE date, SYSTEMTIME* out);

bool LocalCalendar(std::time_t t, std::tm* out);
bool UtcCalendar(std::time_t t, std::tm* out);
std::time_t TimeFromUtcCalendar(std::tm* tm);

}  // namespace lumiq
