// Stand-ins for the system's time functions, and the C library's calendar for the portable date
// conversions.
#include "platform/oledate.h"
#include "platform/oledate_calendar.h"

#include <ctime>

namespace {

// tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes 2024 and month
// 1. The weekday is copied unshifted because both sides number Sunday 0.
void FillSystemTime(const std::tm& tm, long ms, SYSTEMTIME* out) {
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ms);
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* out) { return lumiq::DateFromSystemTime(st, out); }

INT VariantTimeToSystemTime(DOUBLE date, SYSTEMTIME* out) { return lumiq::SystemTimeFromDate(date, out); }

void GetSystemTime(SYSTEMTIME* out) {
  if (!out) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  // tv_nsec stays below one billion, so the quotient lies between 0 and 999: 987654321 ns gives
  // 987 ms.
  FillSystemTime(tm, ts.tv_nsec / 1000000, out);
}

void GetLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  FillSystemTime(tm, ts.tv_nsec / 1000000, out);
}

namespace lumiq {

bool LocalCalendar(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }
bool UtcCalendar(std::time_t t, std::tm* out) { return gmtime_r(&t, out) != nullptr; }
// timegm reads the fields as UTC whatever the process's time zone. It also normalizes out-of-range
// fields in place, which is why the caller's tm is passed as non-const.
std::time_t TimeFromUtcCalendar(std::tm* tm) { return timegm(tm); }

}  // namespace lumiq
