// The support log: an optional per-user trace file "Lumiq2.log" switched on and graded by the
// machine setting "LogMode", and the small text helpers that log lines and the about page use.
//
// Texts are UTF-8 (this machine's ANSI code page); every writer also takes UTF-16 so that code
// holding BSTR text does not convert by hand. Nothing here throws to the caller: a line that cannot
// be written is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace lumiq {

// Process-wide log state, shared by every control of the process; set by CheckLogMode. Callers test
// LogEnabled before building texts that cost something.
extern bool LogEnabled;              // false at start
extern std::int32_t LogLevel;        // the "LogMode" value; 1 at start
extern std::string LogFolder;        // folder of the log file with a trailing '/'; empty when off
// Set when the log could not be kept in the shared temporary folder and went to the user's own
// folder: why, for the first line of each file started there. Empty otherwise.
extern std::string LogFolderNote;

inline constexpr std::uint64_t kLogRolloverSize = 0x100000;  // a larger file is rotated before the next line
inline constexpr int kLogRotatedFiles = 9;
inline constexpr std::string_view kLogFileName = "Lumiq2.log";

// (Re)reads "LogMode" from HKEY_LOCAL_MACHINE\Software\Quenby Solutions\Lumiq2 and sets the state
// above: off for a missing value, 0, a value of another type or an unreadable registry; otherwise on
// with LogLevel = the value, and LogFolder = <temp>/Lumiq/ (created owner-only), or <temp>/ when
// that fails and the temporary folder is the user's own. A folder that is a symbolic link, belongs
// to another user or that others can write is never used: the log then goes to the user's own
// folder (UserPrivateFolder) and LogFolderNote says so.
void CheckLogMode();

// Level 0 is written whenever logging is on, level 1 when LogLevel > 1, level 2 when LogLevel > 2;
// other levels never. One line per call: timestamp + text, CR LF.
void WriteLogLine(int level, std::string_view text);
void WriteLogLine(int level, std::u16string_view text);

// "Event " + eventName + (" " when the host has a sink connected, else " [not wired] ") + details.
void WriteEventLogLine(int level, bool wired, std::string_view eventName, std::string_view details);
void WriteEventLogLine(int level, bool wired, std::u16string_view eventName, std::u16string_view details);
void WriteEventLogLine(int level, bool wired, std::string_view eventName, std::u16string_view details);

// The level-0 line for a refused synchronous call; kind is the synchronous result code (21, 23, 24,
// 25), number the event that was being delivered (kind 25 only).
void WriteSyncTaskError(int kind, std::string_view taskName, int number = 0);
void WriteSyncTaskError(int kind, std::u16string_view taskName, int number = 0);

// The texts of the log's lines, separately testable.
std::string SyncTaskErrorText(int kind, std::string_view taskName, int number);
std::string EventLogText(bool wired, std::string_view eventName, std::string_view details);
// " YYYY-MM-DD HH:MM:SS.mmm " of the current local time.
std::string LogTimestamp();

// Well-known results as "0x80004005 (E_FAIL)"; anything else "0x" + upper-case hex without leading zeros.
std::string HResultText(HRESULT hr);
// "$0000" for 0, else "$" + upper-case hex without leading zeros.
std::string HandleText(std::uintptr_t value);
inline std::string HandleText(const void* handle) { return HandleText(reinterpret_cast<std::uintptr_t>(handle)); }

// Full path of a module loaded in this process; empty when it is not loaded or on any error.
std::string ModuleFileName(std::u16string_view moduleName);
// "major.minor.release.build" from the file's version resource; "0.0.0.0" when it has none.
std::string FileVersionText(std::u16string_view path);
// The user name of the calling thread in lower case; throws std::system_error when the system
// cannot tell it.
std::string CurrentUserName();

// A message longer than this many characters is cut to it in the log, followed by its full length.
inline constexpr std::size_t kLogValueLimit = 4096;
// What a secret is written as.
inline constexpr std::string_view kLogRemovedText = "-REMOVED-";

// A message as the log writes it: the password of every address in it ("scheme://user:password@")
// replaced by -REMOVED-, then cut to kLogValueLimit characters with its full length stated. The
// UTF-16 form converts only what can reach the log.
std::string LogSafeText(std::string_view text);
std::string LogSafeText(std::u16string_view text);
std::string WithoutUrlPasswords(std::string text);

// Rotates the file at path when it is larger than kLogRolloverSize (see the log's file format);
// creates it with "Creating new log..." when it does not exist.
void RollOverLog(const std::string& path);

}  // namespace lumiq
