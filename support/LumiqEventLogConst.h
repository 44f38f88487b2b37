// Fixed numbers and texts of the support log that writers all over the control share: the log
// levels, the marker lines, and the result codes of synchronous members that the refusal lines name.
#pragma once

#include <string_view>

namespace lumiq {

// Levels a writer picks for its line.
inline constexpr int kLogAlways = 0;   // start banner, configuration, errors, engine life cycle
inline constexpr int kLogTrace = 1;    // host-call and event traces, script-call traces
inline constexpr int kLogVerbose = 2;  // no writer uses it today

// Marker lines; they carry no timestamp.
inline constexpr std::string_view kLogCreatingLine = "Creating new log...";
inline constexpr std::string_view kLogRolloverLine = "Rollover new log...";

// Results of synchronous members of the control and the document object. The member's HRESULT
// stays S_OK; these come back as its result value.
inline constexpr int kSyncCompleted = 0;
inline constexpr int kSyncAlreadyRunning = 21;
inline constexpr int kSyncTimedOut = 22;
inline constexpr int kSyncNotConnected = 23;
inline constexpr int kSyncNoData = 24;
inline constexpr int kSyncInEvent = 25;

}  // namespace lumiq
