// The browser's cookie store as hosts see it: create, copy, store and delete cookies, and read the
// cookies of an address asynchronously. GetCookies answers with OnGetCookieList on this object's
// own sink; the object stays alive until each of its pending completions has arrived, so a host
// that lets go of it early causes no harm.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

inline constexpr DISPID kOnGetCookieListDispId = 202;

class TLumiqCookieManager
    : public EngineWrapperWithEvents<TLumiqCookieManager, ILumiqCookieManager, ICoreWebView2CookieManager> {
 public:
  // A new object over manager; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqCookieManager> Create(ICoreWebView2CookieManager* manager);

  STDMETHODIMP AddOrUpdateCookie(ILumiqCookie* cookie) override;
  STDMETHODIMP CopyCookie(ILumiqCookie* cookie, ILumiqCookie** Result) override;
  STDMETHODIMP CreateCookie(BSTR Name, BSTR Value, BSTR domain, BSTR path, ILumiqCookie** Result) override;
  STDMETHODIMP DeleteAllCookies() override;
  STDMETHODIMP DeleteCookie(ILumiqCookie* cookie) override;
  STDMETHODIMP DeleteCookies(BSTR Name, BSTR URI) override;
  STDMETHODIMP DeleteCookiesWithDomainAndPath(BSTR Name, BSTR domain, BSTR path) override;
  STDMETHODIMP GetCookies(BSTR URI) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqCookieManager(ICoreWebView2CookieManager* manager);
  friend ComBase;

 private:
  struct CookieTexts {
    FailureTexts failures;
    std::string_view nullArgument;
    std::string_view noEngineCookie;
  };
  // The steps shared by the members that hand a host cookie to the engine: call(manager, cookie)
  // runs only when both exist.
  template <class Call>
  HRESULT PassCookie(ILumiqCookie* cookie, const CookieTexts& texts, Call&& call) noexcept;

  HRESULT GetCookiesCompleted(HRESULT errorCode, ICoreWebView2CookieList* list);
};

}  // namespace lumiq
