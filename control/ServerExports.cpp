// The in-process server's exports: class factories for the classes of the server's class table,
// the unload test, and registration of every class of the type library, the control and the type
// library itself.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "automation/ClassRegistry.h"
#include "automation/LumiqGlobal.h"
#include "control/LumiqOleObject.h"
#include "platform/classfactory.h"
#include "platform/combase.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

#define LUMIQ_EXPORT extern "C" __attribute__((visibility("default")))

LUMIQ_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
LUMIQ_EXPORT HRESULT DllCanUnloadNow();
LUMIQ_EXPORT HRESULT DllRegisterServer();
LUMIQ_EXPORT HRESULT DllUnregisterServer();
LUMIQ_EXPORT HRESULT DllInstall(BOOL bInstall, LPCWSTR cmdLine);

namespace lumiq {
namespace {

constexpr std::u16string_view kProgIdPrefix = u"LumiqAx2.";

constexpr std::u16string_view kControlVerb = u"&Properties,0,2";

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + Utf8ToUtf16(GuidToString(clsid)); }

std::u16string OwnPath() {
  // As UTF-16 from the path itself: a narrow string would pass through the ANSI code page on
  // Windows and lose every character outside it.
  return PathText(ModuleOfAddress(reinterpret_cast<const void*>(&DllGetClassObject)));
}

std::vector<ServerRegistration> Registrations(const std::u16string& modulePath) {
  const TypeLibInfo& lib = LumiqAx2::TypeLibrary();
  const std::u16string version = Utf8ToUtf16(std::to_string(lib.majorVersion) + "." + std::to_string(lib.minorVersion));
  std::vector<ServerRegistration> result;
  for (const CoClassInfo& c : lib.coclasses) {
    ServerRegistration r;
    r.clsid = c.clsid;
    r.progId = std::u16string(kProgIdPrefix) + Utf8ToUtf16(c.name);
    r.userTypeName = Utf8ToUtf16(c.helpString);
    r.modulePath = modulePath;
    r.threadingModel = u"Apartment";
    r.typeLibId = lib.libid;
    r.version = version;
    r.isControl = c.Control();
    if (c.Control()) r.categories.push_back(CATID_Control);
    result.push_back(std::move(r));
  }
  return result;
}

// The control's keys beyond those of every class: its misc-status flags and its one verb.
void WriteControlExtras(REFCLSID clsid) {
  RegKey misc = RegKey::Create(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\MiscStatus");
  misc.WriteString(u"", u"0");
  RegKey aspect = RegKey::Create(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\MiscStatus\\1");
  // The same flags the object answers through GetMiscStatus: containers read either, before and
  // after creating the control, and must see one control.
  aspect.WriteString(u"", Utf8ToUtf16(std::to_string(kLumiqMiscStatus)));
  RegKey verb = RegKey::Create(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Verb\\0");
  verb.WriteString(u"", kControlVerb);
}

void RemoveControlExtras(REFCLSID clsid) {
  const std::u16string key = ClassKey(clsid);
  for (const char16_t* sub : {u"\\MiscStatus", u"\\Verb"}) {
    const std::u16string path = key + sub;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, AsWide(path.c_str()));
  }
}

#ifndef _WIN32
// Registration creates the class and type-library roots when they are missing; unregistration takes
// them away again once nothing is left in them, so that the registry ends as it began.
void PruneEmptyKey(HKEY root, std::u16string_view path) {
  std::optional<RegKey> key = RegKey::OpenRead(root, path);
  if (!key || !key->SubKeyNames().empty() || !key->ValueNames().empty()) return;
  key.reset();
  const std::u16string name(path);
  RegDeleteKeyW(root, AsWide(name.c_str()));
}

void PruneEmptyRoots() {
  PruneEmptyKey(HKEY_CLASSES_ROOT, u"CLSID");
  PruneEmptyKey(HKEY_CLASSES_ROOT, u"TypeLib");
  PruneEmptyKey(HKEY_LOCAL_MACHINE, u"Software\\Classes");
  PruneEmptyKey(HKEY_LOCAL_MACHINE, u"Software");
}
#endif

#ifdef _WIN32
// The system registers the type library from this DLL's TYPELIB resource, interfaces included, so
// that hosts and the universal marshaler find every interface of it.
HRESULT RegisterOwnTypeLibrary(const TypeLibInfo&, const std::u16string& path) {
  ITypeLib* library = nullptr;
  const HRESULT hr = LoadTypeLibEx(AsWide(path.c_str()), REGKIND_REGISTER, &library);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  library->Release();
  return S_OK;
}

HRESULT UnregisterOwnTypeLibrary(const TypeLibInfo& lib, const std::u16string& path) {
  // Nothing to do when it is not registered (unregistering twice is not an error).
  if (!RegKey::OpenRead(HKEY_CLASSES_ROOT, u"TypeLib\\" + Utf8ToUtf16(GuidToString(lib.libid)))) return S_OK;
  // The registration is keyed by the library's own locale and system kind, read from the resource.
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLibEx(AsWide(path.c_str()), REGKIND_NONE, &library))) return SELFREG_E_TYPELIB;
  TLIBATTR* attr = nullptr;
  HRESULT hr = library->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    library->ReleaseTLibAttr(attr);
  }
  library->Release();
  return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
}
#else
HRESULT RegisterOwnTypeLibrary(const TypeLibInfo& lib, const std::u16string& path) {
  return RegisterTypeLibrary(lib.libid, lib.majorVersion, lib.minorVersion, Utf8ToUtf16(lib.helpString), path);
}

HRESULT UnregisterOwnTypeLibrary(const TypeLibInfo& lib, const std::u16string&) {
  return UnregisterTypeLibrary(lib.libid, lib.majorVersion, lib.minorVersion);
}
#endif

HRESULT Register() {
  const TypeLibInfo& lib = LumiqAx2::TypeLibrary();
  const std::u16string path = OwnPath();
  if (path.empty()) return SELFREG_E_CLASS;
  RegistryTransaction transaction;
  for (const ServerRegistration& r : Registrations(path)) {
    HRESULT hr = RegisterServer(r);
    if (FAILED(hr)) return hr;
    if (r.isControl) WriteControlExtras(r.clsid);
  }
  HRESULT hr = RegisterOwnTypeLibrary(lib, path);
  if (FAILED(hr)) return hr;
  return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT Unregister() {
  const TypeLibInfo& lib = LumiqAx2::TypeLibrary();
  RegistryTransaction transaction;
  for (const ServerRegistration& r : Registrations(OwnPath())) {
    if (r.isControl) RemoveControlExtras(r.clsid);
    HRESULT hr = UnregisterServer(r);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = UnregisterOwnTypeLibrary(lib, OwnPath());
  if (FAILED(hr)) return hr;
#ifndef _WIN32
  PruneEmptyRoots();  // the system's own roots are never ours to remove
#endif
  return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Registration talks to the registry layer, which reports failures by exception.
template <class F>
HRESULT Guarded(HRESULT failure, F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return failure;
  }
}

}  // namespace
}  // namespace lumiq

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return lumiq::Guarded(E_UNEXPECTED, [&]() -> HRESULT {
    const lumiq::AutomationClass* c = lumiq::FindAutomationClass(clsid);
    if (!c) return CLASS_E_CLASSNOTAVAILABLE;
    auto factory = lumiq::FunctionClassFactory::Make(c->create);
    return factory->QueryInterface(riid, ppv);
  });
}

HRESULT DllCanUnloadNow() { return lumiq::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() { return lumiq::Guarded(SELFREG_E_CLASS, [] { return lumiq::Register(); }); }

HRESULT DllUnregisterServer() { return lumiq::Guarded(SELFREG_E_CLASS, [] { return lumiq::Unregister(); }); }

// The system's convention: install registers, uninstall unregisters; the command line is not used.
HRESULT DllInstall(BOOL bInstall, LPCWSTR) { return bInstall ? DllRegisterServer() : DllUnregisterServer(); }
