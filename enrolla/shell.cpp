/*
 * Finds the system folder whose registration tool fits a given DLL, and runs a tool to its end.
 * The choice of folder rests on the machine field of the file's PE header, and a file not
 * recognised as x86 gets the ordinary system folder. A folder comes back either empty or ending in
 * a delimiter, so a file name can be appended directly. RunAndWait builds its command line with
 * BuildCommandLine, which quotes arguments through QuotedPath.
 */
#include "enrolla/shell.h"

#include <fstream>

#include "platform/process.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#ifdef _WIN32
#include <shlobj.h>
#endif

namespace enrolla {

#ifdef _WIN32
namespace {

std::u16string SpecialFolder(int csidl) {
  wchar_t buffer[MAX_PATH + 1] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE) || !buffer[0]) return {};
  std::u16string folder(reinterpret_cast<const char16_t*>(buffer));
  if (folder.back() != kPathDelimiter) folder += kPathDelimiter;
  return folder;
}

}  // namespace

std::u16string SystemFolder() { return SpecialFolder(CSIDL_SYSTEM); }

std::u16string SystemX86Folder() {
  std::u16string folder = SpecialFolder(CSIDL_SYSTEMX86);
  return folder.empty() ? SystemFolder() : folder;
}
#else
std::u16string SystemX86Folder() { return SystemFolder(); }

std::u16string SystemFolder() {
  WCHAR buffer[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  std::u16string folder;
  // A result above MAX_PATH is the size needed, terminator included, so the call is repeated with
  // a string of that size. The second result is the length without the terminator, and the string
  // is cut to it.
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
#endif

WORD PeMachine(const std::u16string& file) {
#ifdef _WIN32
  std::ifstream in(std::filesystem::path(std::wstring(file.begin(), file.end())), std::ios::binary);
#else
  std::ifstream in(lumiq::Utf16ToUtf8(file), std::ios::binary);
#endif
  unsigned char dos[64] = {};
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  // Bytes 60 to 63 of the DOS header hold the PE header's offset, low byte first. The top byte is
  // widened before the shift because 0x80 << 24 would not fit a signed int.
  const unsigned long offset = dos[60] | (dos[61] << 8) | (dos[62] << 16) | (static_cast<unsigned long>(dos[63]) << 24);
  unsigned char header[6] = {};
  if (!in.seekg(static_cast<std::streamoff>(offset)) || !in.read(reinterpret_cast<char*>(header), sizeof header))
    return 0;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return 0;
  // The machine field follows the four signature bytes, low byte first: 4C 01 gives 0x014C.
  return static_cast<WORD>(header[4] | (header[5] << 8));
}

std::u16string RegistrationToolFolder(const std::u16string& file) {
  return PeMachine(file) == kPeMachineX86 ? SystemX86Folder() : SystemFolder();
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
  // The program is named only by the quoted first part of the line. CreateProcessW may write into
  // that buffer, so it gets the local string's own data.
  if (!CreateProcessW(nullptr, lumiq::AsWide(line.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return std::nullopt;
  lumiq::UniqueHandle process(info.hProcess);
  lumiq::UniqueHandle thread(info.hThread);
  // The calling thread handles no window messages during this wait.
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return code;
}

}  // namespace enrolla
