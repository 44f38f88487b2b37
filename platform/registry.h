// The registry: one human-editable text file in .reg style, shared by every process of the
// installation. Its path is the environment variable LUMIQ_REGISTRY, else
// /var/lib/lumiq/registry.reg.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Quenby Solutions\Lumiq2]
//   "InstallPath"="C:\\Lumiq"
//   "LogMode"=dword:00000002
//   @="default value"
//
// Strings escape \\ and \" (and \n, \r so that a value can never break the line structure); binary
// values are written as hex:01,02. Key and value names compare without regard to ASCII case, as on
// the system. HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes.
//
// Readers never create the file and open it read-only; a missing file, key or value reads as not
// found. Every change locks the file (flock on "<file>.lock"), re-reads it under the lock and
// replaces it atomically (temporary file, fsync, rename), so concurrent writers in different
// processes keep each other's changes and a crash never leaves a half-written file. Lines that do not
// parse are skipped (and dropped on the next write).
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/types.h"

#ifndef _WIN32
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted; there is one registry view
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted; there is one registry view
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Opens an existing key. ERROR_FILE_NOT_FOUND when it does not exist; an empty or null subKey opens
// a new handle to hKey itself.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Opens the key, creating it and its missing parents first.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, void* securityAttributes, PHKEY result, DWORD* disposition);
LSTATUS RegCloseKey(HKEY hKey);
// The system's size protocol: *dataSize is in bytes (strings include their UTF-16 NUL). With data
// nullptr only the size is reported; a too-small buffer gives ERROR_MORE_DATA and the needed size.
// name nullptr or empty reads the default value.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
// REG_SZ / REG_EXPAND_SZ data is UTF-16 (a trailing NUL is optional), REG_DWORD is 4 bytes.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has, as the system answers).
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR subKey);
// Deletes the subkey and everything below it; with subKey nullptr, the values and subkeys of hKey.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR subKey);
// Enumerates subkey names in file order; *nameSize in characters (in: buffer size including the
// NUL; out: characters without the NUL). ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, DWORD* nameSize, DWORD* reserved,
                      LPWSTR keyClass, DWORD* keyClassSize, FILETIME* lastWriteTime);
LSTATUS RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, DWORD* nameSize, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataSize);

#endif  // _WIN32

namespace lumiq {

// A registry error inside the system (for instance a value of the wrong type).
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

#ifndef _WIN32
// The file the registry lives in (LUMIQ_REGISTRY or the default), read anew on every call.
std::filesystem::path RegistryFilePath();
#endif

// Groups changes into one atomic replacement of the file. While a transaction is open on a thread,
// every change that thread makes goes into it (other threads of the process wait for it), reads on
// that thread see its changes, and Commit writes all of them at once. Transactions nest: an inner
// one joins the outer one, and only the outermost commit writes. A transaction that ends without
// Commit changes nothing.
class RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;
  // ERROR_SUCCESS, or the error of writing the file (the changes are then dropped).
  LSTATUS Commit();

 private:
  bool done_ = false;
};

// An open key that closes itself.
class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY owned) : key_(owned) {}
  RegKey(RegKey&& o) noexcept;
  RegKey& operator=(RegKey&& o) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  // Opens for reading (KEY_READ); nullopt when the key does not exist.
  static std::optional<RegKey> OpenRead(HKEY root, std::u16string_view path);
  // Opens for writing, creating the key; throws RegistryError when that fails.
  static RegKey Create(HKEY root, std::u16string_view path);

  HKEY Get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

  // nullopt when the value does not exist; RegistryError "Invalid data type for '<name>'" when it
  // exists with another type. An empty name is the default value.
  std::optional<std::u16string> ReadString(std::u16string_view name) const;
  std::optional<DWORD> ReadDword(std::u16string_view name) const;
  bool HasValue(std::u16string_view name) const;
  // Throw RegistryError when the write fails.
  void WriteString(std::u16string_view name, std::u16string_view value);
  void WriteDword(std::u16string_view name, DWORD value);
  // True when the value existed.
  bool DeleteValue(std::u16string_view name);
  std::vector<std::u16string> SubKeyNames() const;
  std::vector<std::u16string> ValueNames() const;

 private:
  HKEY key_ = nullptr;
};

// Machine settings that read a missing key or value as the empty text or 0; a value of the wrong
// type still throws RegistryError.
std::u16string ReadRegistryStringOrEmpty(HKEY root, std::u16string_view path, std::u16string_view name);
DWORD ReadRegistryDwordOrZero(HKEY root, std::u16string_view path, std::u16string_view name);

}  // namespace lumiq
