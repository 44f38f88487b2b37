// The cookie manager of a web view, over the page session's cookie commands, and the cookie
// objects it hands out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/common.h"

namespace lumiq::runtime {

// Keeps one cookie's fields as plain data, wraps them in a COM object that the host can read and
// change, and declares the manager that works on such objects for a web view. A Cookie owns its
// CookieData, so a setter changes that object alone and sends nothing to the browser. The manager
// points back to its web view without owning it, and carries a counter and a queue that order
// reads after writes.
class WebView;

struct CookieData {
  std::string name, value, domain, path;
  double expires = -1;  // seconds since 1970; -1 for a session cookie
  bool httpOnly = false, secure = false;
  COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
};

class Cookie : public ComObject<Cookie, ICoreWebView2Cookie> {
 public:
  explicit Cookie(CookieData data) : data_(std::move(data)) {}
  static CookieData Read(ICoreWebView2Cookie* cookie);

  STDMETHODIMP get_Name(LPWSTR* v) override { return OutString(data_.name, v); }
  STDMETHODIMP get_Value(LPWSTR* v) override { return OutString(data_.value, v); }
  STDMETHODIMP put_Value(LPCWSTR v) override {
    if (!v) return E_INVALIDARG;
    data_.value = Utf8(v);
    return S_OK;
  }
  STDMETHODIMP get_Domain(LPWSTR* v) override { return OutString(data_.domain, v); }
  STDMETHODIMP get_Path(LPWSTR* v) override { return OutString(data_.path, v); }
  STDMETHODIMP get_Expires(double* v) override { return OutValue(data_.expires, v); }
  STDMETHODIMP put_Expires(double v) override {
    // Any negative time is folded into -1, the session marker: -5 is stored as -1, while 0 stays 0
    // and still counts as a cookie with an expiry.
    data_.expires = v < 0 ? -1 : v;
    return S_OK;
  }
  STDMETHODIMP get_IsHttpOnly(BOOL* v) override { return OutValue<BOOL>(data_.httpOnly, v); }
  STDMETHODIMP put_IsHttpOnly(BOOL v) override { data_.httpOnly = v != 0; return S_OK; }
  STDMETHODIMP get_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND* v) override { return OutValue(data_.sameSite, v); }
  STDMETHODIMP put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND v) override {
    // The range test relies on the enum running None, Lax, Strict as 0, 1, 2; a value such as 3 is
    // refused and the old setting stays.
    if (v < COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE || v > COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT) return E_INVALIDARG;
    data_.sameSite = v;
    return S_OK;
  }
  STDMETHODIMP get_IsSecure(BOOL* v) override { return OutValue<BOOL>(data_.secure, v); }
  STDMETHODIMP put_IsSecure(BOOL v) override { data_.secure = v != 0; return S_OK; }
  // Derived from the expiry rather than stored, so put_Expires(-1) turns a persistent cookie into
  // a session cookie and the two can't disagree.
  STDMETHODIMP get_IsSession(BOOL* v) override { return OutValue<BOOL>(data_.expires < 0, v); }

 private:
  CookieData data_;
};

class CookieManager : public ComObject<CookieManager, ICoreWebView2CookieManager> {
 public:
  explicit CookieManager(WebView* owner) : owner_(owner) {}
  // The host may hold a counted reference to the manager for longer than the web view lives, so
  // the plain back pointer has to be cleared before the view goes; after this call owner_ is null.
  void Detach() { owner_ = nullptr; }

  STDMETHODIMP CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path, ICoreWebView2Cookie** cookie) override;
  STDMETHODIMP CopyCookie(ICoreWebView2Cookie* cookieParam, ICoreWebView2Cookie** cookie) override;
  STDMETHODIMP GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) override;
  STDMETHODIMP AddOrUpdateCookie(ICoreWebView2Cookie* cookie) override;
  STDMETHODIMP DeleteCookie(ICoreWebView2Cookie* cookie) override;
  STDMETHODIMP DeleteCookies(LPCWSTR name, LPCWSTR uri) override;
  STDMETHODIMP DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain, LPCWSTR path) override;
  STDMETHODIMP DeleteAllCookies() override;

 private:
  HRESULT Command(std::string_view method, Json params);
  void RunWhenWritten(std::function<void()> read);

  WebView* owner_;
  // Reads wait for the writes sent before them: the browser answers cookie commands out of order.
  int writesInFlight_ = 0;
  std::vector<std::function<void()>> waitingReads_;
};

}  // namespace lumiq::runtime
