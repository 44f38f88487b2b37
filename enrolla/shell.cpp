#include "enrolla/shell.h"

#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/window.h"

namespace enrolla {

std::u16string SystemFolder() {
  WCHAR buffer[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  std::u16string folder;
  if (length > MAX_PATH) {
    folder.resize(length);
    length = GetSystemDirectoryW(folder.data(), length);
    folder.resize(length <= folder.size() ? length : 0);
  } else {
    folder.assign(buffer, length);
  }
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

std::u16string QuotedPath(const std::u16string& path) {
  std::u16string quoted = lumiq::QuoteCommandLineArgument(path);
  if (!quoted.empty() && quoted.front() == u'"') return quoted;
  // Nothing to escape but trailing backslashes, which the closing quotation mark must not follow.
  std::size_t trailing = path.size() - (path.find_last_not_of(u'\\') + 1);
  return u"\"" + path + std::u16string(trailing, u'\\') + u"\"";
}

std::u16string BuildCommandLine(const std::u16string& command, const std::vector<std::u16string>& args) {
  std::u16string line = u"\"" + command + u"\"";
  for (const std::u16string& arg : args) {
    bool quoteIt = arg.find(u' ') != std::u16string::npos && !arg.starts_with(u'"') && !arg.starts_with(u'\'');
    line += u' ';
    line += quoteIt ? QuotedPath(arg) : arg;
  }
  return line;
}

std::optional<DWORD> RunAndWait(const std::u16string& command, const std::vector<std::u16string>& args) {
  std::u16string line = BuildCommandLine(command, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return std::nullopt;
  lumiq::UniqueHandle process(info.hProcess);
  lumiq::UniqueHandle thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return code;
}

}  // namespace enrolla
