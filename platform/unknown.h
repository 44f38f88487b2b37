// IUnknown, the owning smart pointer ComPtr<T>, and ComObject<>, the one reference-counting
// implementation that every object of the system derives from.
#pragma once

#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/types.h"

// Declares the interface identifier of an interface struct of our own; read it with IID_OF(T),
// which also knows the system's interfaces.
#define LUMIQ_IID(text) static constexpr IID kIid = MakeGuid(text)

#ifdef _WIN32
namespace lumiq::detail {
template <class T>
const IID& IidOf() {
  if constexpr (requires { T::kIid; })
    return T::kIid;
  else
    return __uuidof(T);
}
}  // namespace lumiq::detail
#define IID_OF(T) (::lumiq::detail::IidOf<T>())
// The system's form knows only interfaces with a __uuidof; this one knows ours as well.
#undef IID_PPV_ARGS
#define IID_PPV_ARGS(pp) IID_OF(std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>), reinterpret_cast<void**>(pp)
#else
#define IID_OF(T) (T::kIid)
#define IID_PPV_ARGS(pp) IID_OF(std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>), reinterpret_cast<void**>(pp)

struct IUnknown {
  LUMIQ_IID("00000000-0000-0000-C000-000000000046");
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;

 protected:
  ~IUnknown() = default;  // objects go by Release, never by delete through an interface
};
inline constexpr IID IID_IUnknown = IUnknown::kIid;
#endif

// Owning interface pointer in the spirit of WRL's ComPtr: one AddRef per copy, Release on reset.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get())) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& o) { ComPtr(o).Swap(*this); return *this; }
  ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).Swap(*this); return *this; }
  ComPtr& operator=(T* p) { ComPtr(p).Swap(*this); return *this; }
  ComPtr& operator=(std::nullptr_t) { Reset(); return *this; }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases what is held and gives the address for an out parameter.
  T** ReleaseAndGetAddressOf() { Reset(); return &p_; }
  T** put() { return ReleaseAndGetAddressOf(); }
  void** put_void() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
  T* Detach() { return std::exchange(p_, nullptr); }
  // Takes over a reference the caller already owns.
  void Attach(T* p) { Reset(); p_ = p; }
  void Reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }
  // Copies the pointer with a new reference into an out parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(IID_OF(U), out->put_void());
  }
  // The newer-version query: empty when the object does not offer U.
  template <class U>
  ComPtr<U> try_query() const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(IID_OF(U), r.put_void());
    return r;
  }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes ownership of a reference returned through a raw out parameter.
template <class T>
ComPtr<T> AdoptRef(T* p) {
  ComPtr<T> r;
  r.Attach(p);
  return r;
}

namespace lumiq {

// Objects and server locks alive in the process, the figure DllCanUnloadNow answers from. Every
// ComObject counts itself unless its class says `static constexpr bool kCountsModuleLock = false;`
// (class factories and error objects, which the system does not count either). The count is
// process-wide: a server may stay loaded longer than it has to, never shorter.
ULONG ModuleLockCount();
void ModuleLockIncrement();
void ModuleLockDecrement();

namespace detail {
template <class T>
constexpr bool CountsModuleLock() {
  if constexpr (requires { T::kCountsModuleLock; })
    return T::kCountsModuleLock;
  else
    return true;
}
}  // namespace detail

// Counts references for objects that live on one apartment thread; the count is atomic anyway so
// that a stray Release from another thread cannot corrupt it.
class RefCount {
 public:
  ULONG Add() { return ++count_; }
  ULONG Sub() { return --count_; }
  ULONG Value() const { return count_; }

 private:
  std::atomic<ULONG> count_{1};
};

// Implements IUnknown for an object that exposes the listed interfaces (and every base of them
// that the QueryInterface lookup below is told about by QueryBases). A new object starts with one
// reference, owned by whoever called Make.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  template <class... Args>
  static ComPtr<Derived> Make(Args&&... args) {
    ComPtr<Derived> r;
    r.Attach(new Derived(std::forward<Args>(args)...));
    return r;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!(FindInterface<Interfaces>(riid, ppv) || ...)) {
      if (!static_cast<Derived*>(this)->QueryOther(riid, ppv)) return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = refs_.Sub();
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

 protected:
  ComObject() {
    if constexpr (detail::CountsModuleLock<Derived>()) ModuleLockIncrement();
  }
  virtual ~ComObject() {
    if constexpr (detail::CountsModuleLock<Derived>()) ModuleLockDecrement();
  }
  // Hook for interfaces that are not in the list (base interfaces such as IDispatch, or
  // delegation to a wrapped object): set *ppv without AddRef and return true.
  bool QueryOther(REFIID, void**) { return false; }
  ULONG RefCountForTest() const { return refs_.Value(); }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  template <class I>
  bool FindInterface(REFIID riid, void** ppv) {
    if (riid != IID_OF(I)) return false;
    *ppv = static_cast<I*>(this);
    return true;
  }
  RefCount refs_;
};

}  // namespace lumiq
