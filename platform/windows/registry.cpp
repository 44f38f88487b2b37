// The registry on Windows is the system's. RegKey and the readers are thin owners over the API.
#include "platform/registry.h"

#include <utility>

#include "platform/strings.h"

namespace {

// Opens, creates, reads, writes and lists registry keys through the system API. Names and values
// arrive as UTF-16 views and pass through Wide, which also supplies the terminating NUL the API
// needs; results come back through U16. An absent key or value is an empty optional when reading,
// while a wrong type or a failed write throws RegistryError.
std::wstring Wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

std::u16string U16(const wchar_t* text, std::size_t length) {
  return std::u16string(text, text + length);
}

[[noreturn]] void ThrowWrongType(std::u16string_view name) {
  throw lumiq::RegistryError("Invalid data type for '" + lumiq::Utf16ToUtf8(name) + "'");
}

}  // namespace

namespace lumiq {

// The system registry commits every change at once; a transaction groups nothing here.
RegistryTransaction::RegistryTransaction() = default;
RegistryTransaction::~RegistryTransaction() = default;
// Only records the call in done_; the writes took effect when they were made.
LSTATUS RegistryTransaction::Commit() {
  done_ = true;
  return ERROR_SUCCESS;
}

std::optional<RegKey> RegKey::OpenRead(HKEY root, std::u16string_view path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, Wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  return RegKey(key);
}

// Opens the key if it already exists, so calling it twice is harmless. Unlike OpenRead it asks for
// write access and throws on failure.
RegKey RegKey::Create(HKEY root, std::u16string_view path) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(root, Wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) throw RegistryError("Failed to create key '" + Utf16ToUtf8(path) + "'");
  return RegKey(key);
}

std::optional<std::u16string> RegKey::ReadString(std::u16string_view name) const {
  const std::wstring n = Wide(name);
  DWORD type = 0, size = 0;
  // The first call passes no buffer and only asks for type and size, so a wrong type is rejected
  // before any data is read.
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) ThrowWrongType(name);
  // size is in bytes. "abc" stored with its terminator is 8 bytes, giving 4 + 1 = 5 units; the
  // extra one also covers an odd byte count.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::size_t length = size / sizeof(wchar_t);
  while (length > 0 && data[length - 1] == L'\0') --length;  // stored with or without the terminator
  return U16(data.data(), length);
}

std::optional<DWORD> RegKey::ReadDword(std::u16string_view name) const {
  const std::wstring n = Wide(name);
  DWORD type = 0, value = 0, size = sizeof value;
  const LSTATUS status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  // A longer value, such as a string, does not fit in four bytes and reports ERROR_MORE_DATA; its
  // type is still filled in, so it is reported as a wrong type.
  if ((status != ERROR_SUCCESS && status != ERROR_MORE_DATA) || type != REG_DWORD) ThrowWrongType(name);
  return value;
}

void RegKey::WriteString(std::u16string_view name, std::u16string_view value) {
  const std::wstring v = Wide(value);
  // The byte count of a REG_SZ includes the terminator: "abc" is written as 8 bytes.
  const auto bytes = static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t));
  if (RegSetValueExW(key_, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), bytes) !=
      ERROR_SUCCESS)
    throw RegistryError("Failed to write '" + Utf16ToUtf8(name) + "'");
}

void RegKey::WriteDword(std::u16string_view name, DWORD value) {
  if (RegSetValueExW(key_, Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
      ERROR_SUCCESS)
    throw RegistryError("Failed to write '" + Utf16ToUtf8(name) + "'");
}

std::vector<std::u16string> RegKey::SubKeyNames() const {
  std::vector<std::u16string> out;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // Reset on each pass, because the call replaces the capacity with the length of the name it
    // returned. Key names have at most 255 characters, so 256 leaves room for the NUL.
    DWORD size = 256;
    if (RegEnumKeyExW(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(U16(name, size));
  }
  return out;
}

std::vector<std::u16string> RegKey::ValueNames() const {
  std::vector<std::u16string> out;
  std::wstring name(16384, L'\0');  // the longest value name the system allows, plus one
  for (DWORD i = 0;; ++i) {
    DWORD size = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key_, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(U16(name.data(), size));
  }
  return out;
}

}  // namespace lumiq
