// A single browser cookie and a list of cookies as the cookie manager delivers them. Both answer
// for their engine interface and log every failure at level 0.
//
// A cookie's expiry crosses to the host as an OLE date in UTC; the engine counts seconds since
// 1970-01-01 00:00:00 UTC. Only whole seconds that fit a signed 32-bit count are carried across:
// a date outside that range is refused rather than stored as some other date.
#pragma once

#include <optional>

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

// The engine's expiry as a DATE (UTC, no local-time conversion), the seconds truncated toward zero;
// nullopt when the whole seconds do not fit a signed 32-bit count (after 2038-01-19 03:14:07 UTC).
std::optional<DATE> CookieDateFromEngineSeconds(double seconds);
// The whole seconds from 1970-01-01 00:00:00 UTC to date (taken as UTC, negative before 1970), as
// the engine expects them; nullopt when they do not fit a signed 32-bit count.
std::optional<double> EngineSecondsFromCookieDate(DATE date);

class TLumiqCookie : public EngineWrapperWithEvents<TLumiqCookie, ILumiqCookie, ICoreWebView2Cookie> {
 public:
  // A new object over cookie; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqCookie> Create(ICoreWebView2Cookie* cookie);

  STDMETHODIMP get_domain(BSTR* Value) override;
  STDMETHODIMP get_Expires(DATE* Value) override;
  STDMETHODIMP put_Expires(DATE Value) override;
  STDMETHODIMP get_HttpOnly(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_HttpOnly(VARIANT_BOOL Value) override;
  STDMETHODIMP get_Secure(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Secure(VARIANT_BOOL Value) override;
  STDMETHODIMP get_IsSession(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_Name(BSTR* Value) override;
  STDMETHODIMP get_path(BSTR* Value) override;
  STDMETHODIMP get_SameSite(TxCookieSameSiteKind* Value) override;
  STDMETHODIMP put_SameSite(TxCookieSameSiteKind Value) override;
  STDMETHODIMP get_Value(BSTR* Value) override;
  STDMETHODIMP put_Value(BSTR Value) override;
  STDMETHODIMP get_DefaultInterface(IUnknown** Value) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqCookie(ICoreWebView2Cookie* cookie);
  friend ComBase;
};

class TLumiqCookieList
    : public EngineWrapperWithEvents<TLumiqCookieList, ILumiqCookieList, ICoreWebView2CookieList> {
 public:
  static ComPtr<TLumiqCookieList> Create(ICoreWebView2CookieList* list);

  STDMETHODIMP get_Count(LONG* Value) override;
  STDMETHODIMP ValueAtIndex(LONG item, ILumiqCookie** Result) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqCookieList(ICoreWebView2CookieList* list);
  friend ComBase;
};

}  // namespace lumiq
