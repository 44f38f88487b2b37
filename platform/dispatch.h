// IDispatch driven by generated type information: DispatchImpl for the default interface of every
// automation object, the exception guard of member code, and InvokeByName for late-bound clients.
#pragma once

#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ole.h"
#include "platform/oleauto.h"
#include "platform/oleembed.h"
#include "platform/typeinfo.h"
#include "platform/unknown.h"

#ifndef _WIN32
// The standard font dispatch interface (stdole's Font); members are reached through Invoke.
struct IFontDisp : IDispatch {
  LUMIQ_IID("BEF6E003-A874-101A-8BBA-00AA00300CAB");
};
inline constexpr IID IID_IFontDisp = IFontDisp::kIid;
#endif

namespace lumiq {

// An error that member code throws to fail with a particular HRESULT; the guard reports it with
// its message as the error description.
class ComError : public std::runtime_error {
 public:
  ComError(HRESULT code, const std::string& message) : std::runtime_error(message), hr(code) {}
  HRESULT hr;
};

// Converts the exception being handled (call inside a catch block) into a failure HRESULT: the
// ComError's own code, else E_FAIL. Sets the thread's error information with source, the
// exception's message and iid; fills excep when given.
HRESULT ReportCurrentException(std::string_view source, REFIID iid, EXCEPINFO* excep = nullptr) noexcept;

// Runs early-bound member code: an escaping exception becomes a failure HRESULT with error
// information, source progId ("LumiqAx2.Lumiq").
template <class Body>
HRESULT GuardedCall(std::string_view progId, REFIID iid, Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      std::forward<Body>(body)();
      return S_OK;
    } else {
      return std::forward<Body>(body)();
    }
  } catch (...) {
    return ReportCurrentException(progId, iid);
  }
}

// Late binding over a type's tables, for any object whose pointer for that type is self.
// GetIDsOfNames: the first name is the member, further names its parameters; names compare
// case-insensitively. Invoke checks the access kind, argument count, named arguments, coerces every
// argument to its declared type and handles by-reference and retval parameters, all before the
// member's code runs; member failures come back as DISP_E_EXCEPTION with excep filled.
HRESULT DispatchGetIDsOfNames(const TypeInfo& type, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(const TypeInfo& type, IDispatch* self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// The IDispatch part of an object's default interface. Used through AutomationObject, or as a
// base next to ComObject by objects that need their own QueryInterface hook.
template <class Interface>
class DispatchImpl : public Interface {
 public:
  // The system's type information of the interface, from the library this module carries; none
  // where the platform keeps no type libraries. Late binding itself always runs from the generated
  // tables, which come from the same IDL, so that both platforms bind alike.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = SUCCEEDED(LoadModuleTypeInfo(IID_OF(Interface), nullptr)) ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return LoadModuleTypeInfo(IID_OF(Interface), info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispatchGetIDsOfNames(TypeInfoOf<Interface>(), riid, names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                      UINT* argErr) override {
    return DispatchInvoke(TypeInfoOf<Interface>(), static_cast<Interface*>(this), id, riid, flags, params, result,
                          excep, argErr);
  }

 protected:
  // The guard for early-bound member implementations of this interface.
  template <class Body>
  HRESULT Guard(Body&& body) {
    return GuardedCall(TypeInfoOf<Interface>().progId, IID_OF(Interface), std::forward<Body>(body));
  }
};

template <class Interface>
class SupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  // ISupportErrorInfo's identifier, named here so that the interface lookup finds it through this
  // class also where the system's declaration carries no identifier of ours.
  LUMIQ_IID("DF0B3D60-548F-101B-8E65-08002B2BD119");
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_OF(Interface) || riid == IID_IDispatch ? S_OK : S_FALSE;
  }
};

// Class information of an object whose interface is the default of a class that raises events:
// hosts learn the class and its event interface from it before they connect to the events.
template <class Interface>
class ClassInfoImpl : public IProvideClassInfo2 {
 public:
  // Names this implementation only, so that the interface lookup does not answer for it: hosts
  // reach it as IProvideClassInfo or IProvideClassInfo2 through the object's QueryOther, and only
  // where HasEvents.
  LUMIQ_IID("19D2FCC6-6D7C-4A01-88ED-9E5FE2E53AC3");

  static bool HasEvents() {
    const CoClassInfo* coClass = CoClassOf<Interface>();
    return coClass && coClass->eventInterface;
  }
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    const CoClassInfo* coClass = CoClassOf<Interface>();
    return coClass ? LoadModuleTypeInfo(coClass->clsid, info) : E_NOTIMPL;
  }
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID_NULL;
    const CoClassInfo* coClass = CoClassOf<Interface>();
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || !coClass || !coClass->eventInterface) return E_INVALIDARG;
    *guid = coClass->eventInterface->iid;
    return S_OK;
  }
};

// The usual automation object: reference counting, the default dual interface with IDispatch,
// ISupportErrorInfo, class information when its class raises events, and any further interfaces.
//   class TLumiqCookie : public lumiq::AutomationObject<TLumiqCookie, ILumiqCookie> { ... };
template <class Derived, class Interface, class... Others>
class AutomationObject : public ComObject<Derived, DispatchImpl<Interface>, SupportErrorInfoImpl<Interface>,
                                          ClassInfoImpl<Interface>, Others...> {
 public:
  using ComBase =
      ComObject<Derived, DispatchImpl<Interface>, SupportErrorInfoImpl<Interface>, ClassInfoImpl<Interface>, Others...>;

  // Answers IDispatch with the default interface, and the class information where the class has
  // events; a class that adds its own QueryOther calls this.
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(static_cast<DispatchImpl<Interface>*>(this));
      return true;
    }
    if ((riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) && ClassInfoImpl<Interface>::HasEvents()) {
      *ppv = static_cast<IProvideClassInfo2*>(static_cast<ClassInfoImpl<Interface>*>(this));
      return true;
    }
    return false;
  }
  Interface* DefaultInterface() { return static_cast<Interface*>(this); }
};

// ---- late-bound clients -------------------------------------------------------------------------

struct InvokeOutcome {
  HRESULT hr = S_OK;
  Variant result;
  UINT argErr = 0;
  SCODE scode = S_OK;  // from EXCEPINFO when hr is DISP_E_EXCEPTION
  std::u16string source;
  std::u16string description;
  bool Succeeded() const { return SUCCEEDED(hr); }
};

inline Variant ToVariant(Variant v) { return v; }
inline Variant ToVariant(const VARIANT& v) { return Variant(v); }
template <class T>
requires std::same_as<T, bool> Variant ToVariant(T b) { return Variant::FromBool(b); }
template <std::integral T>
requires(!std::same_as<T, bool>) Variant ToVariant(T n) {
  if constexpr (sizeof(T) <= 4) {
    return std::is_signed_v<T> ? Variant::FromI4(static_cast<LONG>(n)) : Variant::FromUI4(static_cast<ULONG>(n));
  } else {
    return std::is_signed_v<T> ? Variant::FromI8(static_cast<LONGLONG>(n))
                               : Variant::FromUI8(static_cast<ULONGLONG>(n));
  }
}
template <class T>
requires std::is_enum_v<T> Variant ToVariant(T e) { return Variant::FromI4(static_cast<LONG>(e)); }
inline Variant ToVariant(float f) { return Variant::FromSingle(f); }
inline Variant ToVariant(double d) { return Variant::FromDouble(d); }
inline Variant ToVariant(std::u16string_view s) { return Variant::FromString(s); }
inline Variant ToVariant(const char16_t* s) { return Variant::FromString(s); }
inline Variant ToVariant(const std::u16string& s) { return Variant::FromString(s); }
inline Variant ToVariant(std::string_view s) { return Variant::FromUtf8(s); }
inline Variant ToVariant(const char* s) { return Variant::FromUtf8(s); }
inline Variant ToVariant(const std::string& s) { return Variant::FromUtf8(s); }
inline Variant ToVariant(IDispatch* d) { return Variant::FromDispatch(d); }

// A by-reference argument for an [out] or [in,out] parameter: the variant points at value.
template <class T>
Variant ByRef(VARTYPE vt, T* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
  v.byref = value;
  return Variant::Adopt(v);
}

// Looks the member up by name and invokes it with args in their natural order (the first
// parameter first). A put or putref passes its last argument as the named DISPID_PROPERTYPUT.
InvokeOutcome InvokeByName(IDispatch* target, std::u16string_view name, WORD flags, std::vector<Variant> args);
template <class... Args>
InvokeOutcome InvokeByName(IDispatch* target, std::u16string_view name, WORD flags, Args&&... args) {
  std::vector<Variant> list;
  list.reserve(sizeof...(Args));
  (list.push_back(ToVariant(std::forward<Args>(args))), ...);
  return InvokeByName(target, name, flags, std::move(list));
}
// The dispatch id of a member by name: DISPID_UNKNOWN when there is none.
DISPID GetDispId(IDispatch* target, std::u16string_view name);

}  // namespace lumiq
