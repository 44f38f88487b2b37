// The system's calendar for the portable date conversions.
#include "platform/oledate_calendar.h"

namespace lumiq {

bool LocalCalendar(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }
bool UtcCalendar(std::time_t t, std::tm* out) { return gmtime_s(out, &t) == 0; }
std::time_t TimeFromUtcCalendar(std::tm* tm) { return _mkgmtime(tm); }

}  // namespace lumiq
