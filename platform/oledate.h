// Conversions between OLE dates and the calendar and clock of this machine, beyond the system's
// SystemTimeToVariantTime/VariantTimeToSystemTime (declared in platform/oleauto.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/oleauto.h"

namespace lumiq {

// Seconds since 1970-01-01 00:00:00 UTC and back, the DATE read as UTC clock time. Results are
// rounded to the millisecond; a DATE outside 100-01-01 .. 9999-12-31 is converted all the same.
DATE DateFromUnixSeconds(double seconds);
double UnixSecondsFromDate(DATE date);
// The same with the DATE read as local clock time of this machine's time zone.
DATE LocalDateFromUnixSeconds(double seconds);
double UnixSecondsFromLocalDate(DATE date);

// Builds a DATE from a day number (days since 1899-12-30, possibly negative) and a time of day in
// days (0 <= timeOfDay < 1); the time of a negative date counts forward from midnight of its day.
DATE DateFromDayAndTime(double day, double timeOfDay);
// Splits a DATE into its day number and time of day, the inverse of DateFromDayAndTime.
void SplitDate(DATE date, double* day, double* timeOfDay);

// The current local time as a DATE, with milliseconds.
DATE Now();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of the DATE's clock time, unconverted; empty outside the DATE range.
std::u16string DateToIso8601(DATE date);
// Reads the ISO 8601 forms "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM[:SS[.fff]]" (a space may replace the
// T). A "Z" or no zone keeps the clock time as written; a numeric offset ("+02:00") is taken off so
// that the result is UTC.
std::optional<DATE> DateFromIso8601(std::u16string_view text);

}  // namespace lumiq
