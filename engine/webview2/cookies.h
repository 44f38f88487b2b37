// Engine declarations: the cookie manager of a web view's profile, its cookies and cookie lists.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

struct ICoreWebView2Cookie : IUnknown {
  LUMIQ_IID("AD26D6BE-1486-43E6-BF87-A2034006CA21");
  STDMETHOD(get_Name)(LPWSTR* name) = 0;
  STDMETHOD(get_Value)(LPWSTR* value) = 0;
  STDMETHOD(put_Value)(LPCWSTR value) = 0;
  STDMETHOD(get_Domain)(LPWSTR* domain) = 0;
  STDMETHOD(get_Path)(LPWSTR* path) = 0;
  // Seconds since 1970-01-01 00:00:00 UTC; -1 for a session cookie.
  STDMETHOD(get_Expires)(double* expires) = 0;
  STDMETHOD(put_Expires)(double expires) = 0;
  STDMETHOD(get_IsHttpOnly)(BOOL* isHttpOnly) = 0;
  STDMETHOD(put_IsHttpOnly)(BOOL isHttpOnly) = 0;
  STDMETHOD(get_SameSite)(COREWEBVIEW2_COOKIE_SAME_SITE_KIND* sameSite) = 0;
  STDMETHOD(put_SameSite)(COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite) = 0;
  STDMETHOD(get_IsSecure)(BOOL* isSecure) = 0;
  STDMETHOD(put_IsSecure)(BOOL isSecure) = 0;
  STDMETHOD(get_IsSession)(BOOL* isSession) = 0;
};

struct ICoreWebView2CookieList : IUnknown {
  LUMIQ_IID("F7F6F714-5D2A-43C6-9503-346ECE02D186");
  STDMETHOD(get_Count)(UINT32* count) = 0;
  STDMETHOD(GetValueAtIndex)(UINT32 index, ICoreWebView2Cookie** cookie) = 0;
};

struct ICoreWebView2CookieManager : IUnknown {
  LUMIQ_IID("177CD9E7-B6F5-451A-94A0-5D7A3A4C4141");
  // Creates a cookie object only; AddOrUpdateCookie stores it.
  STDMETHOD(CreateCookie)(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                          ICoreWebView2Cookie** cookie) = 0;
  STDMETHOD(CopyCookie)(ICoreWebView2Cookie* cookieParam, ICoreWebView2Cookie** cookie) = 0;
  // An empty uri asks for every cookie of the profile.
  STDMETHOD(GetCookies)(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) = 0;
  STDMETHOD(AddOrUpdateCookie)(ICoreWebView2Cookie* cookie) = 0;
  STDMETHOD(DeleteCookie)(ICoreWebView2Cookie* cookie) = 0;
  STDMETHOD(DeleteCookies)(LPCWSTR name, LPCWSTR uri) = 0;
  STDMETHOD(DeleteCookiesWithDomainAndPath)(LPCWSTR name, LPCWSTR domain, LPCWSTR path) = 0;
  STDMETHOD(DeleteAllCookies)() = 0;
};
