#include "enrolla/controls.h"

#include "enrolla/control_class_id.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace enrolla {

const CLSID CLSID_LumiqV2 = kControlClassId;

namespace {

struct BuildInfo {
  Build build;
  const char16_t* fileName;
  const char16_t* registryKey;
};

// The platform folder stays "x64"-named on Linux too, where the file is a shared object.
constexpr BuildInfo kBuilds[] = {
    {Build::V1, u"Lumiq.ocx", u"Software\\Quenby Solutions\\Lumiq"},
#ifdef _WIN32
    {Build::V2, u"Lumiq-2.0-x64.dll", u"Software\\Quenby Solutions\\Lumiq2"},
#else
    {Build::V2, u"Lumiq-2.0-x64.so", u"Software\\Quenby Solutions\\Lumiq2"},
#endif
};

const BuildInfo& InfoOf(Build build) { return kBuilds[build == Build::V1 ? 0 : 1]; }

}  // namespace

Build BuildOf(REFCLSID clsid) { return clsid == CLSID_LumiqV1 ? Build::V1 : Build::V2; }

CLSID ClassIdOf(Build build) { return build == Build::V1 ? CLSID_LumiqV1 : CLSID_LumiqV2; }

std::u16string ControlFileName(REFCLSID clsid) { return InfoOf(BuildOf(clsid)).fileName; }

std::u16string ControlRegistryKey(REFCLSID clsid) {
  if (clsid == CLSID_LumiqV1) return InfoOf(Build::V1).registryKey;
  if (clsid == CLSID_LumiqV2) return InfoOf(Build::V2).registryKey;
  return {};
}

std::u16string ReadControlRegistryValue(REFCLSID clsid, std::u16string_view name) {
  std::u16string key = ControlRegistryKey(clsid);
  if (key.empty()) return {};
  // The builds are 32-bit programs' keys on the system; this program reads that view too.
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, lumiq::AsWide(key.c_str()), 0, KEY_READ | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS)
    return {};
  lumiq::RegKey owner(opened);
  // A value of another type throws RegistryError, which the window reports.
  return owner.ReadString(name).value_or(std::u16string());
}

}  // namespace enrolla
