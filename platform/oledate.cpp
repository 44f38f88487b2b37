// OLE dates count days from 1899-12-30. The integer part is the day; the fraction is the time of
// day and, for negative dates, counts forward from midnight too, so -1.25 is 1899-12-29 06:00.
#include "platform/oledate.h"
#include "platform/oledate_calendar.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr double kMsPerDay = 86400000.0;
// Added to an OLE day this gives the Unix day; subtracted from a Unix day it gives the OLE day.
constexpr long long kDaysFrom1970ToOle = -25569;  // 1970-01-01 is OLE day 25569
// 100-01-01 and 9999-12-31 as OLE day numbers.
constexpr double kMinDay = -657434.0;
constexpr double kMaxDay = 2958465.0;

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The - 399 makes the division round down for negative
  // years: -1 gives era -1 and yoe 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March, using the 153 days that five months from March take: 1 March gives 0, 1
  // January gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. Day 1460, the leap day ending the fourth year,
  // gives 1459 / 365 = 3, where a plain division would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(long long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

namespace lumiq {

// The system's conversions drop the milliseconds; these keep them, as the dates here need.
INT DateFromSystemTime(const SYSTEMTIME* st, DOUBLE* out) {
  if (!st || !out) return FALSE;
  // The month is tested before the day because DaysInMonth uses it as an array index.
  if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999)
    return FALSE;
  const long long day = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysFrom1970ToOle;
  const double ms = ((st->wHour * 60.0 + st->wMinute) * 60.0 + st->wSecond) * 1000.0 + st->wMilliseconds;
  *out = lumiq::DateFromDayAndTime(static_cast<double>(day), ms / kMsPerDay);
  return TRUE;
}

INT SystemTimeFromDate(DOUBLE date, SYSTEMTIME* out) {
  if (!out || !std::isfinite(date)) return FALSE;
  double dayPart = 0;
  double time = 0;
  lumiq::SplitDate(date, &dayPart, &time);
  // A rough test ahead of the cast, which is undefined for values that do not fit. The extra day
  // leaves the exact decision to the test after rounding.
  if (dayPart < kMinDay - 1 || dayPart > kMaxDay + 1) return FALSE;
  auto day = static_cast<long long>(dayPart);
  auto ms = static_cast<long long>(std::llround(time * kMsPerDay));
  if (ms >= static_cast<long long>(kMsPerDay)) {  // rounds up to midnight of the next day
    ms -= static_cast<long long>(kMsPerDay);
    ++day;
  }
  // Tested after the carry: 9999-12-31 23:59:59.9999 rounds up to day 2958466 and is refused.
  if (day < kMinDay || day > kMaxDay) return FALSE;
  long long y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(day + kDaysFrom1970ToOle, &y, &m, &d);
  out->wYear = static_cast<WORD>(y);
  out->wMonth = static_cast<WORD>(m);
  out->wDay = static_cast<WORD>(d);
  // Adding 7 keeps the remainder of a negative day from going below zero: day -1 gives (-1 + 7 +
  // 6) % 7 = 5, a Friday.
  out->wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 6) % 7);  // day 0 was a Saturday
  out->wHour = static_cast<WORD>(ms / 3600000);
  out->wMinute = static_cast<WORD>(ms / 60000 % 60);
  out->wSecond = static_cast<WORD>(ms / 1000 % 60);
  out->wMilliseconds = static_cast<WORD>(ms % 1000);
  return TRUE;
}

// Below zero the time is subtracted. A plain sum for day -1 at 0.25 would be -0.75, which
// SplitDate reads as day 0 at 18:00.
DATE DateFromDayAndTime(double day, double timeOfDay) { return day >= 0 ? day + timeOfDay : day - timeOfDay; }

// Truncates toward zero, so -1.25 gives -1 and 0.25, where floor would give day -2. Both -0.25 and
// 0.25 mean 06:00 on day 0.
void SplitDate(DATE date, double* day, double* timeOfDay) {
  *day = std::trunc(date);
  *timeOfDay = std::fabs(date - *day);
}

// Rounding to milliseconds before the split lets a carry reach the day. floor keeps the time of
// day non-negative before 1970: -1 second gives day -1 and 86399000 ms.
DATE DateFromUnixSeconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  const double unixDay = std::floor(ms / kMsPerDay);
  const double msOfDay = ms - unixDay * kMsPerDay;
  return DateFromDayAndTime(unixDay - static_cast<double>(kDaysFrom1970ToOle), msOfDay / kMsPerDay);
}

// Goes through SplitDate because a DATE is not linear below zero: -1.25 is six hours later than
// -1.
double UnixSecondsFromDate(DATE date) {
  double day = 0;
  double time = 0;
  SplitDate(date, &day, &time);
  const double ms = std::round(time * kMsPerDay);
  return ((day + static_cast<double>(kDaysFrom1970ToOle)) * kMsPerDay + ms) / 1000.0;
}

// Beyond this the C library's calendar cannot help; such values are converted as UTC.
constexpr double kMaxTimeT = 1e15;

DATE LocalDateFromUnixSeconds(double seconds) {
  // std::tm holds whole seconds, so the fraction is set aside and added back at the end; floor
  // keeps it non-negative before 1970.
  const double whole = std::floor(seconds);
  // The negated comparison sends NaN down this branch too, ahead of the cast to time_t.
  if (!(std::fabs(whole) < kMaxTimeT)) return DateFromUnixSeconds(seconds);
  const auto t = static_cast<time_t>(whole);
  std::tm tm{};
  if (!LocalCalendar(t, &tm)) return DateFromUnixSeconds(seconds);
  // The local clock reading, taken as if it were UTC, gives the local DATE.
  const double local = static_cast<double>(TimeFromUtcCalendar(&tm)) + (seconds - whole);
  return DateFromUnixSeconds(local);
}

// Breaks the clock reading into fields as if it were UTC, then has mktime read the same fields as
// local time.
double UnixSecondsFromLocalDate(DATE date) {
  const double asUtc = UnixSecondsFromDate(date);
  const double whole = std::floor(asUtc);
  if (!(std::fabs(whole) < kMaxTimeT)) return asUtc;
  const auto t = static_cast<time_t>(whole);
  std::tm tm{};
  if (!UtcCalendar(t, &tm)) return asUtc;
  // -1 makes mktime work out whether daylight saving time applies on that date; 0 would state that
  // it does not.
  tm.tm_isdst = -1;
  const time_t local = mktime(&tm);
  return static_cast<double>(local) + (asUtc - whole);
}

DATE Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  DATE d = 0;
  DateFromSystemTime(&st, &d);
  return d;
}

std::u16string DateToIso8601(DATE date) {
  SYSTEMTIME st{};
  if (!SystemTimeFromDate(date, &st)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, st.wMilliseconds);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

namespace {

// A cursor over text it does not own. Take moves only on a match, but a failed Digits may stop
// part way, so the caller has to give up then.
class Reader {
 public:
  explicit Reader(std::u16string_view t) : t_(t) {}
  bool Done() const { return i_ == t_.size(); }
  bool Peek(char16_t c) const { return i_ < t_.size() && t_[i_] == c; }
  bool Take(char16_t c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }
  // Exactly n decimal digits.
  bool Digits(int n, int* out) {
    int v = 0;
    for (int k = 0; k < n; ++k, ++i_) {
      if (i_ >= t_.size() || t_[i_] < u'0' || t_[i_] > u'9') return false;
      v = v * 10 + (t_[i_] - u'0');
    }
    *out = v;
    return true;
  }
  // One or more digits read as a fraction of a unit.
  bool Fraction(double* out) {
    double scale = 0.1;
    double v = 0;
    std::size_t start = i_;
    for (; i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9'; ++i_, scale /= 10) v += (t_[i_] - u'0') * scale;
    *out = v;
    return i_ > start;
  }

 private:
  std::u16string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<DATE> DateFromIso8601(std::u16string_view text) {
  Reader r(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  double frac = 0;
  if (!r.Digits(4, &y) || !r.Take(u'-') || !r.Digits(2, &mo) || !r.Take(u'-') || !r.Digits(2, &d)) return {};
  int offsetMinutes = 0;
  if (r.Take(u'T') || r.Take(u' ')) {
    if (!r.Digits(2, &h) || !r.Take(u':') || !r.Digits(2, &mi)) return {};
    if (r.Take(u':')) {
      if (!r.Digits(2, &s)) return {};
      if (r.Take(u'.') && !r.Fraction(&frac)) return {};
    }
    if (!r.Take(u'Z') && (r.Peek(u'+') || r.Peek(u'-'))) {
      const int sign = r.Take(u'+') ? 1 : (r.Take(u'-'), -1);
      int oh = 0, om = 0;
      if (!r.Digits(2, &oh)) return {};
      // The colon is optional but the minutes are not: +0200 passes, +02 fails.
      r.Take(u':');
      if (!r.Digits(2, &om) || oh > 23 || om > 59) return {};
      offsetMinutes = sign * (oh * 60 + om);
    }
  }
  if (!r.Done()) return {};
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  DATE date = 0;
  // The fields have been checked only for their width so far; this call refuses month 13, 30
  // February, hour 24 or second 60.
  if (!DateFromSystemTime(&st, &date)) return {};
  if (frac == 0 && offsetMinutes == 0) return date;
  // A positive offset is ahead of UTC and so is subtracted: 12:00+02:00 becomes 10:00.
  const double seconds = UnixSecondsFromDate(date) + frac - offsetMinutes * 60.0;
  date = DateFromUnixSeconds(seconds);
  // The shift can leave the DATE range: 0100-01-01T00:00+02:00 lands in year 99 and is refused.
  // The fields written to st are not used.
  if (!SystemTimeFromDate(date, &st)) return {};
  return date;
}

}  // namespace lumiq
