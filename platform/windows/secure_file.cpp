// Private files on Windows: the user's local application-data folder is the user's own by its
// access rights; what is checked here is that nothing along the way is a link elsewhere.
#include "platform/secure_file.h"

#include <algorithm>
#include <string>

#include "platform/sysinfo.h"

namespace {

bool IsReparsePoint(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

namespace lumiq {

std::string EnsurePrivateFolder(const std::filesystem::path& folder) {
  if (IsReparsePoint(folder)) return "is a link";
  if (!DirectoryExists(folder)) {
    if (FileExists(folder)) return "is not a folder";
    if (!ForceDirectories(folder)) return "cannot be created";
  }
  return IsReparsePoint(folder) ? "is a link" : "";
}

std::filesystem::path UserPrivateFolder(std::string_view name) {
  const auto base = GetEnvironmentVariable("LOCALAPPDATA");
  const std::filesystem::path root = base && !base->empty() ? std::filesystem::u8path(*base) : TempPath();
  return root / std::filesystem::u8path(name);
}

bool AppendToPrivateFile(const std::filesystem::path& file, std::string_view bytes) {
  if (!EnsurePrivateFolder(file.parent_path()).empty() || IsReparsePoint(file)) return false;
  // No sharing for writing or deleting while appending; a link is not followed.
  HANDLE handle = CreateFileW(file.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1 &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    ok = WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  CloseHandle(handle);
  return ok;
}

}  // namespace lumiq
