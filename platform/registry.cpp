// The parts of RegKey and the registry readers that are the same on every platform: they only use
// the registry API, which is the system's on Windows and the registry file's on Linux.
#include "platform/registry.h"

#include <utility>

#include "platform/strings.h"

namespace lumiq {

RegKey::RegKey(RegKey&& o) noexcept : key_(std::exchange(o.key_, nullptr)) {}

RegKey& RegKey::operator=(RegKey&& o) noexcept {
  if (this != &o) {
    if (key_) RegCloseKey(key_);
    key_ = std::exchange(o.key_, nullptr);
  }
  return *this;
}

RegKey::~RegKey() {
  if (key_) RegCloseKey(key_);
}

bool RegKey::HasValue(std::u16string_view name) const {
  const std::u16string n(name);
  return RegQueryValueExW(key_, AsWide(n.c_str()), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool RegKey::DeleteValue(std::u16string_view name) {
  const std::u16string n(name);
  return RegDeleteValueW(key_, AsWide(n.c_str())) == ERROR_SUCCESS;
}

std::u16string ReadRegistryStringOrEmpty(HKEY root, std::u16string_view path, std::u16string_view name) {
  auto key = RegKey::OpenRead(root, path);
  if (!key) return {};
  return key->ReadString(name).value_or(std::u16string());
}

DWORD ReadRegistryDwordOrZero(HKEY root, std::u16string_view path, std::u16string_view name) {
  auto key = RegKey::OpenRead(root, path);
  if (!key) return 0;
  return key->ReadDword(name).value_or(0);
}

}  // namespace lumiq
