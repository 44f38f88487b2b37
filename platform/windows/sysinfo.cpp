// Module, file and folder information on Windows, from the system calls of the same names.
#include "platform/sysinfo.h"

#include <float.h>
#include <xmmintrin.h>

#include <string>

#include "platform/strings.h"

namespace {

// Answers questions about modules, files, folders and the environment, and masks floating-point
// exceptions. Most functions wrap one system call and turn its failure into an empty path, an
// empty optional or false. Those that return text have to tell a truncated result from a complete
// one, since the system reports the two through the same return value.
std::wstring ModuleFileName(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A truncated name returns the full buffer size, so only a smaller length is complete. The
    // buffer grows from 260 to 520, then 1040 and so on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

DWORD FileAttributes(const std::filesystem::path& path) {
  return GetFileAttributesW(path.wstring().c_str());
}

}  // namespace

namespace lumiq {

HMODULE ModuleHandleOfAddress(const void* address) {
  HMODULE module = nullptr;
  // The address is passed in place of a name because of the FROM_ADDRESS flag. The reference count
  // stays untouched, so the caller must not free the handle.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}

std::filesystem::path ModuleOfAddress(const void* address) {
  HMODULE module = ModuleHandleOfAddress(address);
  return module ? std::filesystem::path(ModuleFileName(module)) : std::filesystem::path();
}

std::string LastLoaderError() {
  // Read first, because later system calls may overwrite the thread's last error.
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string message(text, text + length);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n')) message.pop_back();
  // If the system has no text for code 126, the result is "error 126".
  return message.empty() ? "error " + std::to_string(error) : Utf16ToUtf8(message);
}

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file) {
  const std::wstring name = file.wstring();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root block holds the fixed version data. info points into block, so it is valid only while
  // block lives.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
    return std::nullopt;
  // Each 32-bit half packs two numbers: 0x000A0002 gives 10 and 2.
  return FileVersion{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                     LOWORD(info->dwFileVersionLS)};
}

bool ForceDirectories(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code is ignored and the outcome checked instead, so a folder that already exists
  // counts as success.
  return DirectoryExists(folder);
}

bool FileExists(const std::filesystem::path& file) {
  const DWORD attributes = FileAttributes(file);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::filesystem::path& folder) {
  const DWORD attributes = FileAttributes(folder);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> GetEnvironmentVariable(std::string_view name) {
  const std::u16string wideName = Utf8ToUtf16(name);
  const std::wstring n(wideName.begin(), wideName.end());
  // Cleared so that an old ERROR_ENVVAR_NOT_FOUND cannot make a variable look missing.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  // The sizing call counts the terminator, this one does not: "abc" gives 4, then 3.
  const DWORD length = GetEnvironmentVariableW(n.c_str(), value.data(), needed);
  value.resize(length < needed ? length : 0);
  return Utf16ToUtf8(std::u16string(value.begin(), value.end()));
}

std::filesystem::path TempPath() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  // When the buffer is too small the call returns the size needed, not a count of characters
  // written, so such a length yields an empty path.
  return std::filesystem::path(std::wstring(buffer, length > MAX_PATH + 1 ? 0 : length));
}

std::filesystem::path SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return std::filesystem::path(std::wstring(buffer, length > MAX_PATH ? 0 : length));
}

std::filesystem::path ExecutablePath() {
  return std::filesystem::path(ModuleFileName(nullptr));
}

namespace {
// The x86 build does not assume SSE for its own code, but every system the engine runs on has it,
// and the engine's code uses it: its exception masks are set too.
#if defined(__i386__)
__attribute__((target("sse")))
#endif
void MaskSseExceptions() {
  // A set bit masks its exception; OR leaves the rounding mode and the other control bits as they
  // were.
  _mm_setcsr(_mm_getcsr() | 0x1F80);  // the six SSE exception masks
}
}  // namespace

// Applies to the calling thread only, as both control registers are per thread. Once masked, a
// division by zero yields infinity instead of raising an exception.
void MaskFloatingPointExceptions() {
  MaskSseExceptions();
  _control87(_MCW_EM, _MCW_EM);       // and the x87 ones
}

}  // namespace lumiq
