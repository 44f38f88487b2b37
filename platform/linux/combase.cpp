// COM activation from the registry, the built-in component-category manager, and the registration
// helpers that a server's DllRegisterServer uses.
#include "platform/combase.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/classfactory.h"
#include "platform/enumerator.h"
#include "platform/oleauto.h"
#include "platform/strings.h"

namespace {

// Open CoInitialize calls of this thread; each thread counts its own.
thread_local int t_comInitialized = 0;

struct ServerLibrary {
  std::string path;
  void* handle;
  DllGetClassObjectFunc getClassObject;
  DllCanUnloadNowFunc canUnloadNow;
};
// Guards g_libraries. LoadServer holds it from the search to the insertion, so two threads cannot
// both load and record the same path.
std::mutex g_libraryMutex;
std::vector<ServerLibrary> g_libraries;  // loaded servers, one entry per path

std::u16string Braced(REFGUID g) {
  return lumiq::Utf8ToUtf16(GuidToString(g));
}

std::u16string ClassKey(REFCLSID clsid) {
  return u"CLSID\\" + Braced(clsid);
}

// The default or named string of an HKCR key; empty when missing or not a string.
std::u16string ReadClassesString(std::u16string_view path, std::u16string_view name = u"") {
  try {
    return lumiq::ReadRegistryStringOrEmpty(HKEY_CLASSES_ROOT, path, name);
  } catch (const lumiq::RegistryError&) {
    return {};
  }
}

bool ClassesKeyExists(std::u16string_view path) {
  return lumiq::RegKey::OpenRead(HKEY_CLASSES_ROOT, path).has_value();
}

// Gives the caller a copy to free with CoTaskMemFree. The view need not end in a NUL, so the
// terminator is written separately. On failure out is not touched; the callers have already set it
// to null.
HRESULT CopyToTaskMem(std::u16string_view text, LPOLESTR* out) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!p) return E_OUTOFMEMORY;
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  *out = p;
  return S_OK;
}

// Reads the names of the subkeys as GUIDs. A missing key gives an empty list, and names that do
// not parse are skipped.
std::vector<GUID> GuidSubKeys(std::u16string_view path) {
  std::vector<GUID> out;
  auto key = lumiq::RegKey::OpenRead(HKEY_CLASSES_ROOT, path);
  if (!key) return out;
  for (const auto& name : key->SubKeyNames()) {
    GUID g{};
    if (GuidFromString(lumiq::Utf16ToUtf8(name), g)) out.push_back(g);
  }
  return out;
}

bool Contains(const std::vector<GUID>& list, REFGUID g) {
  return std::find(list.begin(), list.end(), g) != list.end();
}

// Finds or loads the server library of a path; E_ codes as CoGetClassObject reports them.
HRESULT LoadServer(const std::string& path, DllGetClassObjectFunc* getClassObject) {
  std::lock_guard lock(g_libraryMutex);
  for (const auto& lib : g_libraries) {
    if (lib.path == path) {
      *getClassObject = lib.getClassObject;
      return S_OK;
    }
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps the
  // exports of one server, which all share the same names, from serving another.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<DllGetClassObjectFunc>(dlsym(handle, "DllGetClassObject"));
  if (!get) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  // This export is optional. A server without it stays loaded, because CoFreeUnusedLibraries
  // passes over a null pointer.
  auto canUnload = reinterpret_cast<DllCanUnloadNowFunc>(dlsym(handle, "DllCanUnloadNow"));
  g_libraries.push_back({path, handle, get, canUnload});
  *getClassObject = get;
  return S_OK;
}

// ---- the component-category manager -------------------------------------------------------------

using GuidEnumerator = lumiq::ListEnumerator<IEnumGUID, GUID, lumiq::PlainItemCopy>;

constexpr HRESULT CAT_E_CATIDNOEXIST = HR(0x80040160);
// As a count, this means that the caller sets no condition; the array beside it is then never read
// and may be null.
constexpr ULONG kAny = static_cast<ULONG>(-1);

// Answers every question from the registry at the time of the call and keeps no state between
// calls.
class CategoryManager final : public lumiq::ComObject<CategoryManager, ICatInformation> {
 public:
  STDMETHODIMP EnumCategories(LCID, IEnumCATEGORYINFO** categories) override {
    if (categories) *categories = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetCategoryDesc(REFCATID catid, LCID lcid, LPWSTR* description) override {
    if (!description) return E_POINTER;
    *description = nullptr;
    auto key = lumiq::RegKey::OpenRead(HKEY_CLASSES_ROOT, u"Component Categories\\" + Braced(catid));
    if (!key) return CAT_E_CATIDNOEXIST;
    char name[16];
    // The descriptions are stored under the locale number in lower-case hexadecimal: 0x407 looks
    // for the value "407". Locale 0 falls back to 0x409.
    std::snprintf(name, sizeof name, "%x", lcid ? lcid : 0x409u);
    try {
      auto text = key->ReadString(lumiq::Utf8ToUtf16(name));
      if (!text) {
        // Without a text for the wanted locale, the first value of the key stands in, whatever its
        // locale.
        auto names = key->ValueNames();
        if (!names.empty()) text = key->ReadString(names.front());
      }
      if (!text) return CAT_E_CATIDNOEXIST;
      return CopyToTaskMem(*text, description);
    } catch (const lumiq::RegistryError&) {
      return CAT_E_CATIDNOEXIST;
    }
  }
  STDMETHODIMP EnumClassesOfCategories(ULONG implementedCount, const CATID implemented[], ULONG requiredCount,
                                       const CATID required[], IEnumGUID** classes) override {
    if (!classes) return E_POINTER;
    *classes = nullptr;
    // A null array is accepted only with a count of 0 or kAny, since Matches reads as many
    // elements as the count says.
    if ((implementedCount != kAny && implementedCount && !implemented) ||
        (requiredCount != kAny && requiredCount && !required))
      return E_INVALIDARG;
    std::vector<GUID> found;
    // Every registered class is tested, and each test may open further keys, so the cost grows
    // with the registry. The result is a snapshot that later registrations do not change.
    for (const GUID& clsid : GuidSubKeys(u"CLSID")) {
      if (Matches(clsid, implementedCount, implemented, requiredCount, required)) found.push_back(clsid);
    }
    *classes = GuidEnumerator::Make(std::move(found)).Detach();
    return S_OK;
  }
  STDMETHODIMP IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID implemented[],
                                   ULONG requiredCount, const CATID required[]) override {
    if ((implementedCount != kAny && implementedCount && !implemented) ||
        (requiredCount != kAny && requiredCount && !required))
      return E_INVALIDARG;
    // The class itself is not looked up: an unregistered one is treated like a class that lists no
    // categories.
    return Matches(clsid, implementedCount, implemented, requiredCount, required) ? S_OK : S_FALSE;
  }
  STDMETHODIMP EnumImplCategoriesOfClass(REFCLSID clsid, IEnumGUID** categories) override {
    return EnumSubKeys(ClassKey(clsid) + u"\\Implemented Categories", clsid, categories);
  }
  STDMETHODIMP EnumReqCategoriesOfClass(REFCLSID clsid, IEnumGUID** categories) override {
    return EnumSubKeys(ClassKey(clsid) + u"\\Required Categories", clsid, categories);
  }

 private:
  // A class qualifies when it implements at least one of the implemented categories and every
  // category it requires is among the required ones the caller can satisfy.
  static bool Matches(REFCLSID clsid, ULONG implementedCount, const CATID implemented[], ULONG requiredCount,
                      const CATID required[]) {
    // A count of 0 is not the same as kAny: with nothing to find, the loop never runs and no class
    // qualifies.
    if (implementedCount != kAny) {
      auto has = GuidSubKeys(ClassKey(clsid) + u"\\Implemented Categories");
      bool any = false;
      for (ULONG i = 0; i < implementedCount && !any; ++i) any = Contains(has, implemented[i]);
      if (!any) return false;
    }
    if (requiredCount != kAny) {
      // The test runs from the needs of the class to the offer of the caller. A class that
      // requires A and B fails when only A is offered; one that requires nothing passes even with
      // a count of 0.
      std::vector<GUID> offered(required, required + requiredCount);
      for (const GUID& need : GuidSubKeys(ClassKey(clsid) + u"\\Required Categories"))
        if (!Contains(offered, need)) return false;
    }
    return true;
  }
  static HRESULT EnumSubKeys(const std::u16string& path, REFCLSID clsid, IEnumGUID** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Separates an unregistered class, which is an error, from a registered one without
    // categories, which gives an empty enumerator.
    if (!ClassesKeyExists(ClassKey(clsid))) return REGDB_E_CLASSNOTREG;
    *out = GuidEnumerator::Make(GuidSubKeys(path)).Detach();
    return S_OK;
  }
};

// Has the signature that FunctionClassFactory takes, so the class object and CoCreateInstance
// share it. QueryInterface gives the caller its own reference; if it fails, the new object goes
// away with the temporary pointer.
HRESULT CreateCategoryManager(REFIID iid, void** ppv) {
  return CategoryManager::Make()->QueryInterface(iid, ppv);
}

// Rejects the key separator, line breaks and a leading brace, which marks a CLSID. An empty name
// passes, so the caller tests for that itself.
bool ValidProgId(std::u16string_view progId) {
  return progId.find_first_of(u"\\\r\n") == std::u16string_view::npos && (progId.empty() || progId[0] != u'{');
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

// The first call on a thread gives S_OK and nested ones S_FALSE. Both are successes and both
// count, so each needs its own CoUninitialize. The apartment model is ignored.
HRESULT CoInitializeEx(void*, DWORD) {
  return ++t_comInitialized == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // A surplus call leaves the count at 0, so the next CoInitialize still reports S_OK as the
  // first.
  if (t_comInitialized > 0) --t_comInitialized;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Tested before the context and the registry, so the category manager is available without being
  // registered.
  if (clsid == CLSID_StdComponentCategoriesMgr)
    return lumiq::FunctionClassFactory::Make(CreateCategoryManager)->QueryInterface(iid, ppv);
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  // The default value of this key is the path of the library to load.
  const std::u16string path = ReadClassesString(ClassKey(clsid) + u"\\InprocServer32");
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunc getClassObject = nullptr;
  HRESULT hr = LoadServer(lumiq::Utf16ToUtf8(path), &getClassObject);
  if (FAILED(hr)) return hr;
  hr = getClassObject(clsid, iid, ppv);
  // A server may have written to ppv before failing; the caller must find null with every error.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == CLSID_StdComponentCategoriesMgr) {
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateCategoryManager(iid, ppv);
  }
  // The factory is needed only for this one call and is released on return, while the new object
  // holds its own reference.
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

// Works in three steps: copy the list under the lock, ask each server without it, then take the
// lock again to remove and close those that agreed.
void CoFreeUnusedLibraries() {
  std::vector<ServerLibrary> candidates;
  {
    std::lock_guard lock(g_libraryMutex);
    candidates = g_libraries;
  }
  // The servers are asked without the lock: their answer may create or release objects.
  std::vector<void*> unload;
  for (const auto& lib : candidates)
    if (lib.canUnloadNow && lib.canUnloadNow() == S_OK) unload.push_back(lib.handle);
  std::lock_guard lock(g_libraryMutex);
  for (void* handle : unload) {
    // The list may have changed while the lock was free, so the handle is looked up again; one
    // that another thread has already removed must not be closed twice.
    auto it = std::find_if(g_libraries.begin(), g_libraries.end(), [&](const ServerLibrary& l) { return l.handle == handle; });
    if (it == g_libraries.end()) continue;
    g_libraries.erase(it);
    dlclose(handle);
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  std::u16string_view id(progId);
  // Text in braces is taken as a CLSID and parsed without the registry. When parsing fails, the
  // GUID_NULL set above remains.
  if (!id.empty() && id[0] == u'{') return GuidFromString(lumiq::Utf16ToUtf8(id), *clsid) ? S_OK : CO_E_CLASSSTRING;
  // A name with a backslash would reach other keys than the class's own.
  if (id.empty() || !ValidProgId(id)) return CO_E_CLASSSTRING;
  const std::u16string text = ReadClassesString(std::u16string(id) + u"\\CLSID");
  return !text.empty() && GuidFromString(lumiq::Utf16ToUtf8(text), *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  const std::u16string text = ReadClassesString(ClassKey(clsid) + u"\\ProgID");
  if (text.empty()) return REGDB_E_CLASSNOTREG;
  return CopyToTaskMem(text, progId);
}

HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType) {
  if (!userType) return E_INVALIDARG;
  *userType = nullptr;
  const std::u16string base = ClassKey(clsid);
  if (!ClassesKeyExists(base)) return REGDB_E_CLASSNOTREG;
  std::u16string text;
  // The short name falls back to the default value of the class key, as the full name does. The
  // application name has no fallback: if subkey 3 is missing, the result is REGDB_E_READREGDB.
  if (form == USERCLASSTYPE_SHORT || form == USERCLASSTYPE_APPNAME)
    text = ReadClassesString(base + (form == USERCLASSTYPE_SHORT ? u"\\AuxUserType\\2" : u"\\AuxUserType\\3"));
  if (text.empty() && form != USERCLASSTYPE_APPNAME) text = ReadClassesString(base);
  if (text.empty()) return REGDB_E_READREGDB;
  return CopyToTaskMem(text, userType);
}

namespace lumiq {

int ComInitializeCount() {
  return t_comInitialized;
}

}  // namespace lumiq
