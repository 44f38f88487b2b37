// A stand-in for a build of the control, for Enrolla's tests: an in-process server whose objects
// answer VersionString with "2.0.7.1" (and nothing else), and that registers itself in the control
// category as "Lumiq Test Control" under the V2 class id. Its factory serves any class id, so a copy
// registered under the V1 class id answers as well. With ENROLLA_FAKE_VERSION_FAILS set in the
// environment, reading VersionString fails with an error description, as a broken build would.
#include <atomic>
#include <cstdlib>

#include "enrolla/control_class_id.h"
#include "platform/combase.h"
#include "platform/ole.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace {

constexpr char16_t kVersion[] = u"2.0.7.1";
constexpr DISPID kVersionStringId = 1;

std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

// The class-factory interface with the system's identifier and method order.
struct IFactory : IUnknown {
  LUMIQ_IID("00000001-0000-0000-C000-000000000046");
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) = 0;
  STDMETHOD(LockServer)(BOOL lock) = 0;
};

class FakeControl : public lumiq::ComObject<FakeControl, IDispatch> {
 public:
  FakeControl() { ++g_objects; }
  ~FakeControl() override { --g_objects; }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_POINTER;
    bool known = lumiq::EqualsIgnoreCaseAscii(names[0] ? names[0] : u"", u"VersionString");
    ids[0] = known ? kVersionStringId : DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return known && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO* excep,
                      UINT*) override {
    if (id != kVersionStringId) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    if (std::getenv("ENROLLA_FAKE_VERSION_FAILS")) {
      if (excep) {
        *excep = EXCEPINFO{};
        excep->scode = E_FAIL;
        excep->bstrDescription = lumiq::Bstr(u"The version cannot be read").Detach();
      }
      return DISP_E_EXCEPTION;
    }
    *result = lumiq::Variant::FromString(kVersion).Detach();
    return S_OK;
  }
};

class Factory : public lumiq::ComObject<Factory, IFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return FakeControl::Make()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

lumiq::ServerRegistration Registration() {
  lumiq::ServerRegistration r;
  r.clsid = enrolla::kControlClassId;
  r.progId = u"LumiqTest.Control";
  r.userTypeName = u"Lumiq Test Control";
  r.modulePath = lumiq::Utf8ToUtf16(lumiq::ModuleOfAddress(reinterpret_cast<const void*>(&Registration)).string());
  r.categories = {CATID_Control};
  r.isControl = true;
  return r;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return Factory::Make()->QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return lumiq::RegisterServer(Registration()); }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return lumiq::UnregisterServer(Registration());
}

__attribute__((visibility("default"))) HRESULT DllInstall(BOOL, LPCWSTR) { return S_OK; }

}
