// What test fixtures need of the operating system around them, the same on every platform: a fresh
// temporary folder of their own, and environment variables set or removed for the process (seen by
// the system's own lookups as well as the C library's).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <random>

#include "platform/strings.h"
#include "platform/sysinfo.h"
#endif

namespace lumiq::test {

// A new, empty folder in the system's temporary folder, named "<prefix>-" and six random characters;
// empty when none could be made.
inline std::filesystem::path MakeTempFolder(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // The system has no mkdtemp; create_directory fails on a name that exists, so a folder it makes is
  // new and this test's own.
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    name += '-';
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof(kChars) - 1)];
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) return base / name;
  }
  return {};
#else
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
#endif
}

// Sets the variable, or removes it for nullopt.
inline void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // _wputenv_s changes the C library's copy and the process's environment block, which the system's
  // own lookups (the temporary folder among them) read; an empty value removes the variable there.
  const std::u16string wideName = Utf8ToUtf16(name);
  const std::u16string wideValue = value ? Utf8ToUtf16(*value) : std::u16string();
  _wputenv_s(std::wstring(wideName.begin(), wideName.end()).c_str(),
             std::wstring(wideValue.begin(), wideValue.end()).c_str());
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

inline void SetEnv(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
  const std::wstring& wide = value.native();
  const std::u16string text(wide.begin(), wide.end());
  SetEnv(name, std::optional<std::string>(Utf16ToUtf8(text)));
#else
  SetEnv(name, std::optional<std::string>(value.native()));
#endif
}

inline std::optional<std::string> GetEnv(const char* name) {
#ifdef _WIN32
  return GetEnvironmentVariable(name);
#else
  const char* v = getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
#endif
}

}  // namespace lumiq::test
