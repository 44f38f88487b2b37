/*
 * Gives hosts the engine's cookie store. Members that take a host cookie run through PassCookie,
 * which gets the engine cookie out of the host's object before calling the engine; the others call
 * the engine with converted texts. GetCookies is asynchronous: it leaves a completion handler with
 * the engine, and GetCookiesCompleted later wraps the list and fires the event. Most mistakes of
 * use are logged rather than returned, so a host should look at the result object and not only at
 * the HRESULT.
 */
#include "automation/LumiqCookieManager.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqCookie.h"
#include "engine/EventCallback.h"

namespace lumiq {

namespace {

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqCookieManager, "LumiqCookieManager", &CreateForFactory<TLumiqCookieManager>);

using Manager = ICoreWebView2CookieManager;

// Logged when the host passes no cookie object at all; a cookie object without an engine cookie
// has another text, given in each member's CookieTexts.
constexpr std::string_view kAddNull = "Error Cookiemanager.AddOrUpdateCookie, trying to set cookie object to NULL";
constexpr std::string_view kCopyNull = "Error Cookiemanager.CopyCookie, trying to set cookie object to NULL";
constexpr std::string_view kDeleteNull = "Error Cookiemanager.DeleteCookie, trying to set cookie object to NULL";

constexpr FailureTexts kCreate{"Error Cookiemanager.CreateCookie, object not initialized.",
                               "Error Cookiemanager.CreateCookie, API failed."};
constexpr FailureTexts kDeleteAll{"Error Cookiemanager.DeleteAllCookies, object not initialized.",
                                  "Error Cookiemanager.DeleteAllCookies, API failed."};
constexpr FailureTexts kDeleteCookies{"Error Cookiemanager.DeleteCookies, object not initialized.",
                                      "Error Cookiemanager.DeleteCookies, API failed."};
constexpr FailureTexts kDeleteWithDomainAndPath{
    "Error Cookiemanager.DeleteCookiesWithDomainAndPath, object not initialized.",
    "Error Cookiemanager.DeleteCookiesWithDomainAndPath, API failed."};
constexpr std::string_view kGetCookiesNotInitialized = "Error Cookiemanager.GetCookies, object not initialized.";
constexpr std::string_view kGetCookiesNotWired = "Error Cookiemanager.GetCookies event not wired.";

}  // namespace

ComPtr<TLumiqCookieManager> TLumiqCookieManager::Create(Manager* manager) {
  ComPtr<TLumiqCookieManager> object = Make(manager);
  object->Initialize();
  return object;
}

TLumiqCookieManager::TLumiqCookieManager(Manager* manager)
    : EngineWrapperWithEvents(manager, DIID_ILumiqCookieManagerEvents) {}

// The checks run in a fixed order: engine manager, cookie argument, engine cookie, interface. With
// several things wrong, only the first is reported. The function is noexcept, so the errors thrown
// inside must not get past WrapperCall.
template <class Call>
HRESULT TLumiqCookieManager::PassCookie(ILumiqCookie* cookie, const CookieTexts& texts, Call&& call) noexcept {
  return WrapperCall([&]() -> HRESULT {
    if (!FArgsInterface) {
      WriteFailureText(texts.failures.notInitialized);
      // A missing manager is logged but answered with S_OK, as are a null cookie and a cookie
      // without an engine object.
      return S_OK;
    }
    if (!cookie) {
      WriteFailureText(texts.nullArgument);
      return S_OK;
    }
    // The engine cookie is asked for through the interface, not by casting to TLumiqCookie, so
    // this does not depend on which class implements the host's object.
    ComPtr<IUnknown> engineObject;
    HRESULT hr = cookie->get_DefaultInterface(engineObject.put());
    if (FAILED(hr)) throw ComError(hr, "The cookie object did not give its engine cookie");
    // An empty answer is what TLumiqCookie gives when it was made by the class factory and never
    // got an engine cookie.
    if (!engineObject) {
      WriteFailureText(texts.noEngineCookie);
      return S_OK;
    }
    ComPtr<ICoreWebView2Cookie> engineCookie;
    // The host interface gives out a plain IUnknown, so it must still be asked for the engine's
    // cookie interface.
    if (FAILED(engineObject->QueryInterface(IID_PPV_ARGS(engineCookie.put()))))
      throw ComError(E_NOINTERFACE, "Interface not supported");
    // A failure of the engine call ends in the log; the host still gets S_OK.
    if (FAILED(call(FArgsInterface.Get(), engineCookie.Get()))) WriteFailureText(texts.failures.apiFailed);
    return S_OK;
  });
}

STDMETHODIMP TLumiqCookieManager::AddOrUpdateCookie(ILumiqCookie* cookie) {
  static constexpr CookieTexts texts{{"Error Cookiemanager.AddOrUpdateCookie, object not initialized.",
                                      "Error Cookiemanager.AddOrUpdateCookie, API failed."},
                                     kAddNull,
                                     "Error Cookiemanager.AddOrUpdateCookie, ICoreCookie object not passed."};
  return PassCookie(cookie, texts,
                    [](Manager* manager, ICoreWebView2Cookie* engineCookie) {
                      return manager->AddOrUpdateCookie(engineCookie);
                    });
}

// Result is cleared first because PassCookie can return S_OK without having run the call. A null
// Result is then the host's sign that no copy was made.
STDMETHODIMP TLumiqCookieManager::CopyCookie(ILumiqCookie* cookie, ILumiqCookie** Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  static constexpr CookieTexts texts{{"Error Cookiemanager.CopyCookie, object not initialized.",
                                      "Error Cookiemanager.CopyCookie, API failed."},
                                     kCopyNull,
                                     "Error Cookiemanager.CopyCookie, ICoreCookie object in not passed."};
  // Capturing Result by reference works because PassCookie runs the lambda before it returns.
  return PassCookie(cookie, texts, [&](Manager* manager, ICoreWebView2Cookie* engineCookie) {
    ComPtr<ICoreWebView2Cookie> copy;
    HRESULT hr = manager->CopyCookie(engineCookie, copy.put());
    // The caller takes over the new wrapper's reference, and the wrapper holds the engine's copy
    // from then on.
    if (SUCCEEDED(hr) && copy) *Result = TLumiqCookie::Create(copy.Get()).Detach()->DefaultInterface();
    return hr;
  });
}

// The new cookie is only an object until it is passed to AddOrUpdateCookie; creating it does not
// put it in the store.
STDMETHODIMP TLumiqCookieManager::CreateCookie(BSTR Name, BSTR Value, BSTR domain, BSTR path, ILumiqCookie** Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  return EngineCall(kCreate, [&](Manager* manager) {
    ComPtr<ICoreWebView2Cookie> cookie;
    // The converted texts are temporaries that last until the end of this statement, long enough
    // for the engine call but not beyond it.
    HRESULT hr = manager->CreateCookie(EngineText(Name), EngineText(Value), EngineText(domain), EngineText(path),
                                       cookie.put());
    if (SUCCEEDED(hr) && cookie) *Result = TLumiqCookie::Create(cookie.Get()).Detach()->DefaultInterface();
    return hr;
  });
}

STDMETHODIMP TLumiqCookieManager::DeleteAllCookies() {
  return EngineCall(kDeleteAll, [](Manager* manager) { return manager->DeleteAllCookies(); });
}

STDMETHODIMP TLumiqCookieManager::DeleteCookie(ILumiqCookie* cookie) {
  static constexpr CookieTexts texts{{"Error Cookiemanager.DeleteCookie, object not initialized.",
                                      "Error Cookiemanager.DeleteCookie, API failed."},
                                     kDeleteNull,
                                     "Error Cookiemanager.DeleteCookie, ICoreCookie object not passed."};
  return PassCookie(cookie, texts, [](Manager* manager, ICoreWebView2Cookie* engineCookie) {
    return manager->DeleteCookie(engineCookie);
  });
}

STDMETHODIMP TLumiqCookieManager::DeleteCookies(BSTR Name, BSTR URI) {
  return EngineCall(kDeleteCookies,
                    [&](Manager* manager) { return manager->DeleteCookies(EngineText(Name), EngineText(URI)); });
}

STDMETHODIMP TLumiqCookieManager::DeleteCookiesWithDomainAndPath(BSTR Name, BSTR domain, BSTR path) {
  return EngineCall(kDeleteWithDomainAndPath, [&](Manager* manager) {
    return manager->DeleteCookiesWithDomainAndPath(EngineText(Name), EngineText(domain), EngineText(path));
  });
}

// Returns before the cookies are known. S_OK does not tell whether the read succeeded: that comes
// later as the event's error code.
STDMETHODIMP TLumiqCookieManager::GetCookies(BSTR URI) {
  return WrapperCall([&]() -> HRESULT {
    if (!FArgsInterface) {
      WriteFailureText(kGetCookiesNotInitialized);
      return S_OK;
    }
    // The handler holds this object until the engine answers or lets the handler go, so a host
    // that releases the manager before then never has its completion reach a destroyed object.
    ComPtr<TLumiqCookieManager> self(this);
    // The lambda holds a copy of self, so the manager's reference is given back when the engine
    // releases the handler, whether or not it was called.
    auto handler = Callback<ICoreWebView2GetCookiesCompletedHandler>(
        [self](HRESULT errorCode, ICoreWebView2CookieList* list) { return self->GetCookiesCompleted(errorCode, list); });
    FArgsInterface->GetCookies(EngineText(URI), handler.Get());
    return S_OK;
  });
}

// Runs when the engine answers. The error code is passed to the host as it came, so failed reads
// raise the event too.
HRESULT TLumiqCookieManager::GetCookiesCompleted(HRESULT errorCode, ICoreWebView2CookieList* list) {
  try {
    // The sink is checked here and not in GetCookies, so a host may still connect between the
    // request and the answer.
    if (!FConnectionPoint || !FConnectionPoint->IsConnected()) {
      WriteFailureText(kGetCookiesNotWired);
      return S_OK;
    }
    // A null list gives a not-initialized list object, so the event carries an object even then.
    // The local ComPtr keeps it alive during the event; a sink that wants it longer must take its
    // own reference.
    ComPtr<TLumiqCookieList> wrapped = TLumiqCookieList::Create(list);
    // The casts fix the argument types as LONG and IDispatch*, in the order error code, then list.
    FConnectionPoint->Fire(kOnGetCookieListDispId, static_cast<LONG>(errorCode),
                           static_cast<IDispatch*>(wrapped->DefaultInterface()));
  } catch (...) {
  }
  // The engine is the caller here, so exceptions are swallowed above and it is told S_OK in each
  // case.
  return S_OK;
}

}  // namespace lumiq
