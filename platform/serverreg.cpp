// Self-registration of an in-process server: the class keys and the type-library keys. Written on
// the registry API alone, so the same code writes the system registry on Windows and the registry
// file elsewhere.
#include <cstdio>
#include <filesystem>

#include "platform/combase.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace {

std::u16string Braced(REFGUID g) {
  return lumiq::Utf8ToUtf16(GuidToString(g));
}

std::u16string ClassKey(REFCLSID clsid) {
  return u"CLSID\\" + Braced(clsid);
}

// The default string of an HKCR key; empty when missing or not a string.
std::u16string ReadClassesString(std::u16string_view path) {
  try {
    return lumiq::ReadRegistryStringOrEmpty(HKEY_CLASSES_ROOT, path, u"");
  } catch (const lumiq::RegistryError&) {
    return {};
  }
}

// ---- registration helpers ----------------------------------------------------------------------

void WriteDefault(const std::u16string& path, std::u16string_view value) {
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, path).WriteString(u"", value);
}

void DeleteValue(const std::u16string& path, std::u16string_view name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, lumiq::AsWide(path.c_str()), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::u16string n(name);
  RegDeleteValueW(key, lumiq::AsWide(n.c_str()));
  RegCloseKey(key);
}

// Removes the key when nothing is left in it: whatever someone else put there keeps it alive.
void PruneIfEmpty(const std::u16string& path) {
  auto key = lumiq::RegKey::OpenRead(HKEY_CLASSES_ROOT, path);
  if (!key || !key->SubKeyNames().empty() || !key->ValueNames().empty()) return;
  RegDeleteKeyW(HKEY_CLASSES_ROOT, lumiq::AsWide(path.c_str()));
}

std::u16string TypeLibVersionKey(REFGUID libid, WORD major, WORD minor) {
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", major, minor);  // the system writes them in hex
  return u"TypeLib\\" + Braced(libid) + u"\\" + lumiq::Utf8ToUtf16(version);
}

constexpr const char16_t* kPlatformKey = sizeof(void*) == 8 ? u"win64" : u"win32";

// The ProgID with the class's major version ("LumiqAx2.Lumiq.2" for version "2.0"); empty without a
// ProgID or a version. The ProgID itself is the version-independent form hosts use.
std::u16string VersionedProgId(const lumiq::ServerRegistration& r) {
  const std::u16string major = r.version.substr(0, r.version.find(u'.'));
  if (r.progId.empty() || major.empty()) return {};
  return r.progId + u"." + major;
}

// The default string of an HKCR key's CLSID subkey names `clsid`.
bool NamesClass(const std::u16string& progId, REFCLSID clsid) {
  GUID named{};
  const std::u16string text = ReadClassesString(progId + u"\\CLSID");
  return GuidFromString(lumiq::Utf16ToUtf8(text), named) && named == clsid;
}

// Removes a ProgID key's values written by registration, and the key when nothing else is left.
void RemoveProgId(const std::u16string& progId) {
  DeleteValue(progId + u"\\CLSID", u"");
  PruneIfEmpty(progId + u"\\CLSID");
  DeleteValue(progId + u"\\CurVer", u"");
  PruneIfEmpty(progId + u"\\CurVer");
  DeleteValue(progId, u"");
  PruneIfEmpty(progId);
}

bool ValidProgId(std::u16string_view progId) {
  return progId.find_first_of(u"\\\r\n") == std::u16string_view::npos && (progId.empty() || progId[0] != u'{');
}

}  // namespace

namespace lumiq {

HRESULT RegisterServer(const ServerRegistration& r) {
  if (r.clsid == GUID_NULL || r.modulePath.empty() || !ValidProgId(r.progId)) return E_INVALIDARG;
  try {
    RegistryTransaction transaction;
    const std::u16string base = ClassKey(r.clsid);
    WriteDefault(base, r.userTypeName);
    auto server = RegKey::Create(HKEY_CLASSES_ROOT, base + u"\\InprocServer32");
    server.WriteString(u"", r.modulePath);
    if (!r.threadingModel.empty()) server.WriteString(u"ThreadingModel", r.threadingModel);
    const std::u16string versioned = VersionedProgId(r);
    if (!r.progId.empty()) WriteDefault(base + u"\\ProgID", r.progId);
    if (!versioned.empty()) WriteDefault(base + u"\\VersionIndependentProgID", r.progId);
    if (r.typeLibId != GUID_NULL) WriteDefault(base + u"\\TypeLib", Braced(r.typeLibId));
    if (!r.version.empty()) WriteDefault(base + u"\\Version", r.version);
    if (r.isControl) RegKey::Create(HKEY_CLASSES_ROOT, base + u"\\Control");
    for (const CATID& cat : r.categories) RegKey::Create(HKEY_CLASSES_ROOT, base + u"\\Implemented Categories\\" + Braced(cat));
    if (!r.progId.empty()) {
      WriteDefault(r.progId, r.userTypeName);
      WriteDefault(r.progId + u"\\CLSID", Braced(r.clsid));
    }
    if (!versioned.empty()) {
      WriteDefault(r.progId + u"\\CurVer", versioned);
      WriteDefault(versioned, r.userTypeName);
      WriteDefault(versioned + u"\\CLSID", Braced(r.clsid));
    }
    return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
  } catch (const RegistryError&) {
    return SELFREG_E_CLASS;
  }
}

HRESULT UnregisterServer(const ServerRegistration& r) {
  if (r.clsid == GUID_NULL || !ValidProgId(r.progId)) return E_INVALIDARG;
  try {
    RegistryTransaction transaction;
    const std::u16string base = ClassKey(r.clsid);
    DeleteValue(base + u"\\InprocServer32", u"");
    DeleteValue(base + u"\\InprocServer32", u"ThreadingModel");
    PruneIfEmpty(base + u"\\InprocServer32");
    for (const char16_t* sub : {u"\\ProgID", u"\\VersionIndependentProgID", u"\\TypeLib", u"\\Version"}) {
      DeleteValue(base + sub, u"");
      PruneIfEmpty(base + sub);
    }
    PruneIfEmpty(base + u"\\Control");
    for (const CATID& cat : r.categories) PruneIfEmpty(base + u"\\Implemented Categories\\" + Braced(cat));
    PruneIfEmpty(base + u"\\Implemented Categories");
    DeleteValue(base, u"");
    PruneIfEmpty(base);
    // The ProgID may have been taken over by another class since; then it is not ours to remove.
    const std::u16string versioned = VersionedProgId(r);
    for (const std::u16string& progId : {r.progId, versioned})
      if (!progId.empty() && NamesClass(progId, r.clsid)) RemoveProgId(progId);
    return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
  } catch (const RegistryError&) {
    return SELFREG_E_CLASS;
  }
}

HRESULT RegisterTypeLibrary(REFGUID libid, WORD majorVersion, WORD minorVersion, std::u16string_view helpString,
                            std::u16string_view path) {
  if (libid == GUID_NULL || path.empty()) return E_INVALIDARG;
  try {
    RegistryTransaction transaction;
    const std::u16string base = TypeLibVersionKey(libid, majorVersion, minorVersion);
    WriteDefault(base, helpString);
    WriteDefault(base + u"\\0\\" + kPlatformKey, path);
    WriteDefault(base + u"\\FLAGS", u"0");
    WriteDefault(base + u"\\HELPDIR", lumiq::PathText(lumiq::PathOfText(path).parent_path()));
    return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_TYPELIB;
  } catch (const RegistryError&) {
    return SELFREG_E_TYPELIB;
  }
}

HRESULT UnregisterTypeLibrary(REFGUID libid, WORD majorVersion, WORD minorVersion) {
  if (libid == GUID_NULL) return E_INVALIDARG;
  try {
    RegistryTransaction transaction;
    const std::u16string base = TypeLibVersionKey(libid, majorVersion, minorVersion);
    for (const std::u16string& sub : {base + u"\\0\\" + kPlatformKey, base + u"\\FLAGS", base + u"\\HELPDIR"}) {
      DeleteValue(sub, u"");
      PruneIfEmpty(sub);
    }
    PruneIfEmpty(base + u"\\0");
    DeleteValue(base, u"");
    PruneIfEmpty(base);
    PruneIfEmpty(u"TypeLib\\" + Braced(libid));
    return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_TYPELIB;
  } catch (const RegistryError&) {
    return SELFREG_E_TYPELIB;
  }
}

}  // namespace lumiq
