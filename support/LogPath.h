// The support log keeps its folder and file names as UTF-8 text; these turn them into paths and back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace lumiq {

// On Windows a narrow string given to std::filesystem is read in the ANSI code page, so a folder with a
// character outside it (a user name such as "Jörg" in the temporary folder) would name another
// path; elsewhere the bytes are the path.
inline std::filesystem::path PathOfUtf8(std::string_view text) {
#ifdef _WIN32
  return PathOfText(Utf8ToUtf16(text));
#else
  return std::filesystem::path(text);
#endif
}
inline std::string Utf8OfPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return Utf16ToUtf8(PathText(path));
#else
  return path.native();
#endif
}

}  // namespace lumiq
