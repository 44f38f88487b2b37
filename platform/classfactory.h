// IClassFactory and the factories of this system's classes. "Multiple instances": every
// CreateInstance makes a new object. Aggregation is not offered.
#pragma once

#include <functional>
#include <new>
#include <utility>

#include "platform/types.h"
#include "platform/unknown.h"

#ifndef _WIN32
struct IClassFactory : IUnknown {
  LUMIQ_IID("00000001-0000-0000-C000-000000000046");
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) = 0;
  STDMETHOD(LockServer)(BOOL lock) = 0;
};
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;
#endif

namespace lumiq {

// Runs create for CreateInstance with the checks every factory makes: CLASS_E_NOAGGREGATION with
// an outer object, E_POINTER without ppv, and an escaping exception as a failure (E_OUTOFMEMORY for
// bad_alloc, else E_FAIL with error information) rather than a crash.
HRESULT CreateInstanceGuarded(IUnknown* outer, REFIID riid, void** ppv, const std::function<HRESULT(REFIID, void**)>& create);
// LockServer(TRUE) counts one module lock, LockServer(FALSE) takes one away (never below zero).
HRESULT LockServerCount(BOOL lock);

// The factory of class T, made with T::Create() when T has it (objects that must do more than
// construct), else T::Make().
template <class T>
class ClassFactory final : public ComObject<ClassFactory<T>, IClassFactory> {
 public:
  static constexpr bool kCountsModuleLock = false;  // a cached factory must not keep its server loaded

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateInstanceGuarded(outer, riid, ppv, [](REFIID iid, void** out) {
      ComPtr<T> object;
      if constexpr (requires { T::Create(); })
        object = T::Create();
      else
        object = T::Make();
      if (!object) return E_OUTOFMEMORY;
      return object->QueryInterface(iid, out);
    });
  }
  STDMETHODIMP LockServer(BOOL lock) override { return LockServerCount(lock); }
};

// A factory around any creation function, for classes whose creation needs arguments.
class FunctionClassFactory final : public ComObject<FunctionClassFactory, IClassFactory> {
 public:
  static constexpr bool kCountsModuleLock = false;
  using Creator = std::function<HRESULT(REFIID riid, void** ppv)>;

  explicit FunctionClassFactory(Creator create) : create_(std::move(create)) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateInstanceGuarded(outer, riid, ppv, create_);
  }
  STDMETHODIMP LockServer(BOOL lock) override { return LockServerCount(lock); }

 private:
  Creator create_;
};

}  // namespace lumiq
