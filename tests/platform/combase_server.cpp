// A tiny in-process server: one class, a factory, and the two exports activation looks for.
#include <atomic>

#include "platform/classfactory.h"
#include "tests/platform/combase_server.h"

namespace {

std::atomic<int> g_objects{0};

class Thing final : public lumiq::ComObject<Thing, ITestThing> {
 public:
  Thing() { ++g_objects; }
  ~Thing() override { --g_objects; }
  STDMETHODIMP GetAnswer(LONG* answer) override {
    if (!answer) return E_POINTER;
    *answer = 42;
    return S_OK;
  }
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_TestServerThing) return CLASS_E_CLASSNOTAVAILABLE;
  return lumiq::ClassFactory<Thing>::Make()->QueryInterface(iid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() {
  return g_objects == 0 ? S_OK : S_FALSE;
}
