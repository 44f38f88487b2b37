// The server's class table: every creatable automation class of the library registers itself here
// while the library loads (one static registration per class module), and the library's
// DllGetClassObject hands out class factories for what it finds. All classes are created with
// multiple instances and apartment threading.
#pragma once

#include <string_view>
#include <vector>

#include "platform/types.h"
#include "platform/unknown.h"

namespace lumiq {

// Creates a new instance and asks it for iid: the new object's reference goes to *ppv.
using ObjectCreator = HRESULT (*)(REFIID iid, void** ppv);

struct AutomationClass {
  CLSID clsid;
  std::string_view name;  // the coclass name of the type library
  ObjectCreator create;
};

// Adds the class (a second registration of the same class id replaces the first). Returns true so
// that a module can register through the initializer of a static constant.
bool RegisterAutomationClass(REFCLSID clsid, std::string_view name, ObjectCreator create);
// nullptr when no class of that id is registered.
const AutomationClass* FindAutomationClass(REFCLSID clsid);
std::vector<AutomationClass> RegisteredAutomationClasses();

// The creator a class registers: a new object as its Create makes it for hosts. Objects that wrap
// an engine object get none and stay not initialized until the control hands them one.
template <class T>
HRESULT CreateForFactory(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if constexpr (requires { T::Create(); }) {
    return T::Create()->QueryInterface(iid, ppv);
  } else {
    return T::Create(nullptr)->QueryInterface(iid, ppv);
  }
}

// Creates an instance of a class of this table directly, as the class factory would.
template <class T>
HRESULT CreateThroughFactory(REFCLSID clsid, ComPtr<T>& out) {
  const AutomationClass* c = FindAutomationClass(clsid);
  if (!c) return CLASS_E_CLASSNOTAVAILABLE;
  return c->create(IID_OF(T), out.put_void());
}

}  // namespace lumiq
