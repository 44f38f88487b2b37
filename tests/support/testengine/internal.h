// Building blocks shared by the test engine's objects: the scripted entry check every method runs,
// string and object out-parameters, the subscription table, and the base class that hides the
// interface versions a script marks as missing.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/ole.h"
#include "platform/queue.h"
#include "tests/support/testengine/script.h"

namespace lumiq::testengine {

// Records the call and answers the scripted failure for it, S_OK when none is scripted.
HRESULT Scripted(const char* method);
bool IsHidden(REFIID riid);

// Every engine method starts with this: a scripted failure ends the call before it does anything.
#define TE_ENTER()                                                                            \
  do {                                                                                        \
    if (HRESULT te_hr = ::lumiq::testengine::Scripted(__func__); FAILED(te_hr)) return te_hr; \
  } while (0)

// The same for the controller and its web view, which refuse every call once closed.
#define TE_ENTER_LIVE()                                                 \
  do {                                                                  \
    TE_ENTER();                                                         \
    if (*closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);       \
  } while (0)

inline HRESULT OutString(std::u16string_view value, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = CoTaskMemString::From(value).Detach();
  return S_OK;
}
#if defined(_WIN32)
// The iterators' end-of-collection code; mingw-w64's headers do not name it.
inline constexpr HRESULT E_BOUNDS = static_cast<HRESULT>(0x8000000BL);
#endif

// The engine's strings are the system's wide strings; the test engine keeps them as UTF-16 text. A
// null string reads as an empty one.
inline std::u16string FromWide(LPCWSTR value) { return value ? std::u16string(AsU16(value)) : std::u16string(); }
inline void InString(LPCWSTR value, std::u16string& field) { field = FromWide(value); }
template <class T>
HRESULT OutValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}
template <class I, class P>
HRESULT OutObject(const P& object, I** out) {
  if (!out) return E_POINTER;
  *out = object.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

// Answers QueryInterface for the listed older versions of an interface the object implements.
template <class... Older, class Self>
bool QueryVersions(Self* self, REFIID riid, void** ppv) {
  return ((riid == IID_OF(Older) ? (*ppv = static_cast<Older*>(self), true) : false) || ...);
}

// ComObject whose QueryInterface refuses the interfaces the script marks as missing.
template <class Derived, class... Interfaces>
class TestObject : public ComObject<Derived, Interfaces...> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid != IID_IUnknown && IsHidden(riid)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject<Derived, Interfaces...>::QueryInterface(riid, ppv);
  }
};

// Subscriptions of one object: add_* stores the handler under the event's name, Raise calls every
// handler of that name with the sender and the arguments, each viewed as the handler expects.
class EventTable {
 public:
  template <class Handler>
  HRESULT Add(std::string_view event, Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    ComPtr<Handler> keep(handler);
    token->value = next_++;
    entries_.push_back({std::string(event), token->value, ComPtr<IUnknown>(keep.Get()),
                        [keep](IUnknown* sender, IUnknown* args) { return InvokeAs(keep.Get(), sender, args); }});
    return S_OK;
  }
  // Unknown tokens are accepted, as the engine does.
  HRESULT Remove(std::string_view event, EventRegistrationToken token) {
    std::erase_if(entries_, [&](const Entry& e) { return e.event == event && e.token == token.value; });
    return S_OK;
  }
  // Handlers removed while the event runs are still called for this one raise, as in the engine.
  void Raise(std::string_view event, IUnknown* sender, IUnknown* args) {
    std::vector<Entry> now;
    for (const Entry& e : entries_)
      if (e.event == event) now.push_back(e);
    for (const Entry& e : now) e.invoke(sender, args);
  }
  bool Has(std::string_view event) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.event == event; });
  }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string event;
    INT64 token;
    ComPtr<IUnknown> handler;
    std::function<HRESULT(IUnknown*, IUnknown*)> invoke;
  };
  template <class Handler, class Sender, class Args>
  static HRESULT Call(Handler* handler, HRESULT (STDMETHODCALLTYPE Handler::*)(Sender*, Args*), IUnknown* sender, IUnknown* args) {
    ComPtr<Sender> s;
    ComPtr<Args> a;
    if (sender) sender->QueryInterface(IID_OF(Sender), s.put_void());
    if (args) args->QueryInterface(IID_OF(Args), a.put_void());
    return handler->Invoke(s.Get(), a.Get());
  }
  template <class Handler>
  static HRESULT InvokeAs(Handler* handler, IUnknown* sender, IUnknown* args) {
    return Call(handler, &Handler::Invoke, sender, args);
  }

  std::vector<Entry> entries_;
  INT64 next_ = 1;
};

// Implemented by every test-engine object that raises events, so Fire can reach its table.
struct ITestEventSource : IUnknown {
  LUMIQ_IID("5C0B8F0E-3A51-4F7B-9C2D-7E6A1B4D2F90");
  virtual EventTable& Events() = 0;
  virtual IUnknown* EventSender() = 0;  // the sender handlers receive
  virtual bool Live() = 0;              // false once closed: events reach nobody
  virtual void BeforeRaise(std::string_view) {}
};

// The web view's answer to an ExecuteScript call, also used by frames.
void RunScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler);

// Objects the web view and the environment make.
ComPtr<ICoreWebView2Settings4> MakeSettings();
ComPtr<ICoreWebView2CookieManager> MakeCookieManager();
ComPtr<ICoreWebView2Profile3> MakeProfile(std::u16string name, bool inPrivate);
ComPtr<ICoreWebView2PrintSettings> MakePrintSettings();
ComPtr<ICoreWebView2ControllerOptions> MakeControllerOptions();
ComPtr<ICoreWebView2WebResourceRequest> MakeRequest(std::u16string uri, std::u16string method, IStream* content,
                                                    const HeaderList& headers);
ComPtr<ICoreWebView2WebResourceResponse> MakeResponse(IStream* content, int statusCode, std::u16string reasonPhrase,
                                                      const HeaderList& headers);
ComPtr<ICoreWebView2Deferral> MakeDeferral();
ComPtr<ICoreWebView2Environment10> MakeEnvironment();
// A controller with its web view; the environment is the one that made it.
ComPtr<ICoreWebView2Controller> MakeController(ICoreWebView2Environment* environment, HWND parent,
                                               ICoreWebView2ControllerOptions* options);
// The web view of a controller; closed is shared with the controller and set by its Close.
ComPtr<ICoreWebView2_13> MakeWebView(ICoreWebView2Environment* environment, std::shared_ptr<bool> closed,
                                     std::u16string profileName, bool inPrivate);
// Header lines "Name: value" separated by CR LF, as the environment's factories take them.
HeaderList ParseHeaderLines(std::u16string_view text);

}  // namespace lumiq::testengine
