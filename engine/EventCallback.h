// Callback<Handler>(fn): adapts a lambda, function object or bound member function to one of the
// engine's handler interfaces (anything with a single Invoke method), so that a subscription or a
// completion reads as the code that handles it.
//
//   webView->add_NavigationCompleted(
//       Callback<ICoreWebView2NavigationCompletedEventHandler>(
//           [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) { ... return S_OK; })
//           .Get(),
//       &token);
//
// The function may return HRESULT or void (void answers S_OK). An exception never crosses back into
// the engine: it is answered with E_UNEXPECTED.
#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/unknown.h"

namespace lumiq {
namespace detail {

template <class Handler, class Fn, class Signature = decltype(&Handler::Invoke)>
class CallbackObject;

template <class Handler, class Fn, class... Args>
class CallbackObject<Handler, Fn, HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)>
    : public ComObject<CallbackObject<Handler, Fn, HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)>, Handler> {
 public:
  explicit CallbackObject(Fn fn) : fn_(std::move(fn)) {}

  STDMETHODIMP Invoke(Args... args) override {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn&, Args...>>) {
        fn_(args...);
        return S_OK;
      } else {
        return static_cast<HRESULT>(fn_(args...));
      }
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  Fn fn_;
};

}  // namespace detail

// A new handler object (one reference, owned by the returned pointer) that calls fn.
template <class Handler, class Fn>
ComPtr<Handler> Callback(Fn&& fn) {
  using Object = detail::CallbackObject<Handler, std::decay_t<Fn>>;
  return ComPtr<Handler>(Object::Make(std::forward<Fn>(fn)));
}

// A handler that calls object->method with the handler's arguments. The handler keeps a plain
// pointer: the owner removes the subscription before it goes away. The method's own calling
// convention is kept: it may be a plain member function or an interface method (STDMETHODCALLTYPE).
template <class Handler, class Object, class Method,
          class = std::enable_if_t<std::is_member_function_pointer_v<Method>>>
ComPtr<Handler> Callback(Object* object, Method method) {
  return Callback<Handler>(
      [object, method](auto... args) -> decltype(std::invoke(method, object, args...)) {
        return std::invoke(method, object, args...);
      });
}

}  // namespace lumiq
