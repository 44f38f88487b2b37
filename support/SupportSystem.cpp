// The parts of the support log that ask the system: the log mode, the log folder, module paths,
// file versions and the user name.
#include <array>
#include <system_error>

#include "platform/registry.h"
#include "platform/secure_file.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "support/LogPath.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

constexpr std::u16string_view kProductKey = u"Software\\Quenby Solutions\\Lumiq2";
constexpr std::u16string_view kLogModeValue = u"LogMode";
constexpr DWORD kModuleNameBuffer = 262;
constexpr DWORD kUserNameBuffer = 254;  // at most 253 characters and the NUL

// "LogMode", 0 when the key or the value is missing. Throws RegistryError for a value that is
// not a 32-bit integer.
std::int32_t ReadLogMode() {
  const std::optional<RegKey> key = RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProductKey);
  if (!key) return 0;
  return static_cast<std::int32_t>(key->ReadDword(kLogModeValue).value_or(0));
}

// The user's temporary folder in its long form, with a trailing '/'.
std::string TemporaryFolder() {
  std::array<WCHAR, 1024> temp{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (length == 0 || length >= temp.size()) return {};
  std::array<WCHAR, 1024> full{};
  const DWORD fullLength = GetLongPathNameW(temp.data(), full.data(), static_cast<DWORD>(full.size()));
  std::string folder = fullLength > 0 && fullLength < full.size()
                           ? Utf16ToUtf8(std::u16string_view(AsU16(full.data()), fullLength))
                           : Utf16ToUtf8(std::u16string_view(AsU16(temp.data()), length));
  // The system ends the folder with its own separator; another is added only when none is there.
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

}  // namespace

void CheckLogMode() {
  LogFolder.clear();
  LogFolderNote.clear();
  LogEnabled = false;
  LogLevel = 1;
  try {
    const std::int32_t mode = ReadLogMode();
    if (mode == 0) return;
    const std::string temp = TemporaryFolder();
    if (temp.empty()) return;
    LogEnabled = true;
    LogLevel = mode;
    const std::string folder = temp + "Lumiq/";
    const std::string problem = EnsurePrivateFolder(PathOfUtf8(folder));
    if (problem.empty()) {
      LogFolder = folder;
    } else if (EnsurePrivateFolder(PathOfUtf8(temp)).empty()) {
      LogFolder = temp;
    } else if (const std::filesystem::path own = UserPrivateFolder("Lumiq");
               !own.empty() && EnsurePrivateFolder(own).empty()) {
      LogFolder = Utf8OfPath(own) + "/";
      LogFolderNote =
          "(the shared log folder " + folder + " " + problem + "; this log is kept in the user's own folder)";
    }
  } catch (...) {
    // A "LogMode" of another type than a 32-bit integer, or a registry that cannot be read, leaves
    // the log off rather than failing the control that asked.
    LogFolder.clear();
    LogFolderNote.clear();
    LogEnabled = false;
    LogLevel = 1;
  }
}

std::string ModuleFileName(std::u16string_view moduleName) {
  try {
    if (moduleName.empty()) return {};
    const std::u16string name(moduleName);
    HMODULE module = GetModuleHandleW(AsWide(name.c_str()));
    if (!module) return {};
    std::array<WCHAR, kModuleNameBuffer> buffer{};
    const DWORD length = GetModuleFileNameW(module, buffer.data(), kModuleNameBuffer);
    if (length == 0 || length >= kModuleNameBuffer) return {};
    return Utf16ToUtf8(std::u16string_view(AsU16(buffer.data()), length));
  } catch (...) {
    return {};
  }
}

std::string FileVersionText(std::u16string_view path) {
  WORD parts[4] = {0, 0, 0, 0};
  try {
    const std::u16string file(path);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(AsWide(file.c_str()), &handle);
    if (size > 0) {
      std::string block(size, '\0');
      void* fixed = nullptr;
      UINT length = 0;
      if (GetFileVersionInfoW(AsWide(file.c_str()), handle, size, block.data()) &&
          VerQueryValueW(block.data(), AsWide(u"\\"), &fixed, &length) && fixed && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        parts[0] = static_cast<WORD>(info->dwFileVersionMS >> 16);
        parts[1] = static_cast<WORD>(info->dwFileVersionMS & 0xFFFF);
        parts[2] = static_cast<WORD>(info->dwFileVersionLS >> 16);
        parts[3] = static_cast<WORD>(info->dwFileVersionLS & 0xFFFF);
      }
    }
  } catch (...) {
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

std::string CurrentUserName() {
  std::array<WCHAR, kUserNameBuffer> buffer{};
  DWORD size = kUserNameBuffer;
  if (!GetUserNameW(buffer.data(), &size)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetUserName");
  }
  const std::size_t length = size > 0 ? size - 1 : 0;  // size counts the NUL
  return Utf16ToUtf8(ToLowerAscii(std::u16string_view(AsU16(buffer.data()), length)));
}

}  // namespace lumiq
