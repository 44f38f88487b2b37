// Writing the support log: level filter, folder and file creation, rotation, the line format.
#include "support/SupportLog.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/oleauto.h"
#include "platform/secure_file.h"
#include "platform/strings.h"
#include "support/LogPath.h"
#include "support/LumiqEventLogConst.h"

namespace lumiq {

bool LogEnabled = false;
std::int32_t LogLevel = 1;
std::string LogFolder;
std::string LogFolderNote;

namespace {

namespace fs = std::filesystem;

// The log's folder and file names are UTF-8 text.
bool Exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(PathOfUtf8(p), ec);
}

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Writes bytes to the end of the file (creating it owner-only) and closes it; never through a
// symbolic link or into a file or folder of another user. False on any failure.
bool AppendBytes(const std::string& path, std::string_view bytes) {
  return AppendToPrivateFile(PathOfUtf8(path), bytes);
}

// A marker line starting a file; in a folder the log moved to, it also says why.
bool CreateWithLine(const std::string& path, std::string_view line) {
  std::string bytes(line);
  if (!LogFolderNote.empty()) bytes += " " + LogFolderNote;
  bytes += "\r\n";
  return AppendBytes(path, bytes);
}

bool LevelIsWritten(int level) {
  if (!LogEnabled) return false;
  return level == 0 || (level == 1 && LogLevel > 1) || (level == 2 && LogLevel > 2);
}

void AppendLine(std::string_view text) {
  if (LogFolder.empty()) return;
  // A folder removed meanwhile comes back owner-only; one that another user took over gets no line.
  if (!IsDirectory(PathOfUtf8(LogFolder)) && !EnsurePrivateFolder(PathOfUtf8(LogFolder)).empty()) return;
  const std::string path = LogFolder + std::string(kLogFileName);
  if (!Exists(path)) {
    CreateWithLine(path, kLogCreatingLine);
    if (!Exists(path)) return;
  }
  RollOverLog(path);
  std::string line = LogTimestamp();
  line += text;
  line += "\r\n";
  AppendBytes(path, line);
}

// The writers must never take their caller down: whatever goes wrong, the line is dropped.
template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

void RollOverLog(const std::string& path) {
  if (!Exists(path)) {
    CreateWithLine(path, kLogCreatingLine);
    return;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(PathOfUtf8(path), ec);
  if (ec || size <= kLogRolloverSize) return;
  auto numbered = [&path](int n) { return path + "." + std::to_string(n); };
  fs::remove(PathOfUtf8(numbered(kLogRotatedFiles)), ec);
  for (int n = kLogRotatedFiles - 1; n >= 1; --n) {
    if (Exists(numbered(n))) fs::rename(PathOfUtf8(numbered(n)), PathOfUtf8(numbered(n + 1)), ec);
  }
  fs::rename(PathOfUtf8(path), PathOfUtf8(numbered(1)), ec);
  CreateWithLine(path, kLogRolloverLine);
}

std::string LogTimestamp() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // Wide enough for any value in every field, so the text is never cut.
  std::array<char, 96> buffer{};
  std::snprintf(buffer.data(), buffer.size(), " %04u-%02u-%02u %02u:%02u:%02u.%03u ", unsigned{local.wYear},
                unsigned{local.wMonth}, unsigned{local.wDay}, unsigned{local.wHour}, unsigned{local.wMinute},
                unsigned{local.wSecond}, unsigned{local.wMilliseconds});
  return buffer.data();
}

void WriteLogLine(int level, std::string_view text) {
  if (!LevelIsWritten(level)) return;
  Guarded([&] { AppendLine(LogSafeText(text)); });
}

void WriteLogLine(int level, std::u16string_view text) {
  if (!LevelIsWritten(level)) return;
  Guarded([&] { AppendLine(LogSafeText(text)); });
}

std::string EventLogText(bool wired, std::string_view eventName, std::string_view details) {
  std::string line = "Event ";
  line += eventName;
  line += wired ? " " : " [not wired] ";
  line += details;
  return line;
}

void WriteEventLogLine(int level, bool wired, std::string_view eventName, std::string_view details) {
  if (!LevelIsWritten(level)) return;
  Guarded([&] { AppendLine(LogSafeText(EventLogText(wired, eventName, details))); });
}

void WriteEventLogLine(int level, bool wired, std::u16string_view eventName, std::u16string_view details) {
  if (!LevelIsWritten(level)) return;
  Guarded([&] { AppendLine(LogSafeText(EventLogText(wired, Utf16ToUtf8(eventName), Utf16ToUtf8(details)))); });
}

void WriteEventLogLine(int level, bool wired, std::string_view eventName, std::u16string_view details) {
  if (!LevelIsWritten(level)) return;
  Guarded([&] { AppendLine(LogSafeText(EventLogText(wired, eventName, Utf16ToUtf8(details)))); });
}

std::string SyncTaskErrorText(int kind, std::string_view taskName, int number) {
  std::string line = "Error trying to run Synchronous task ";
  line += taskName;
  switch (kind) {
    case kSyncAlreadyRunning: return line + " - already running.";
    case kSyncNotConnected: return line + " - not connected.";
    case kSyncNoData: return line + " - no data passed.";
    case kSyncInEvent: return line + " from event " + std::to_string(number);
    default: return line + " - error" + std::to_string(kind);
  }
}

void WriteSyncTaskError(int kind, std::string_view taskName, int number) {
  if (!LevelIsWritten(kLogAlways)) return;
  Guarded([&] { AppendLine(LogSafeText(SyncTaskErrorText(kind, taskName, number))); });
}

void WriteSyncTaskError(int kind, std::u16string_view taskName, int number) {
  if (!LevelIsWritten(kLogAlways)) return;
  Guarded([&] { AppendLine(LogSafeText(SyncTaskErrorText(kind, Utf16ToUtf8(taskName), number))); });
}

}  // namespace lumiq
