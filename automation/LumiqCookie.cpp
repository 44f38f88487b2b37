/*
 * Exposes one engine cookie, and a list of them, to automation hosts. Members forward to the
 * engine object with a pair of failure texts of their own, one for a missing engine object and one
 * for a failed call. Expiry is the exception to plain forwarding: it is converted between engine
 * seconds and an OLE date through two free functions that share one range check. The list makes a
 * new cookie wrapper for each successful lookup, and a cookie gives out its engine object through
 * get_DefaultInterface so that the cookie manager can pass it back to the engine.
 */
#include "automation/LumiqCookie.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "automation/ClassRegistry.h"
#include "platform/oledate.h"

namespace lumiq {

namespace {

// Neither class has a Create without arguments, so CreateForFactory calls Create(nullptr) and a
// host that creates one of these directly gets an object without an engine cookie or list.
[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqCookie, "LumiqCookie", &CreateForFactory<TLumiqCookie>) &&
    RegisterAutomationClass(CLSID_LumiqCookieList, "LumiqCookieList", &CreateForFactory<TLumiqCookieList>);

// Getter and setter of a property have separate pairs, so a log line tells whether reading or
// writing failed.
constexpr FailureTexts kDomain{"Error Cookie.Domain, object not initialized", "Error Cookie.Domain, API failed."};
constexpr FailureTexts kExpires{"Error Cookie.Expires, object not initialized", "Error Cookie.Expires, API failed."};
constexpr FailureTexts kSetExpires{"Error Cookie.SetExpires, object not initialized",
                                   "Error Cookie.SetExpires, API failed."};
constexpr FailureTexts kHttpOnly{"Error Cookie.HttpOnly, object not initialized",
                                 "Error Cookie.HttpOnly, API failed."};
constexpr FailureTexts kSetHttpOnly{"Error Cookie.SetHttpOnly, object not initialized",
                                    "Error Cookie.SetHttpOnly, API failed."};
constexpr FailureTexts kSecure{"Error Cookie.Secure, object not initialized", "Error Cookie.Secure, API failed."};
constexpr FailureTexts kSetSecure{"Error Cookie.SetSecure, object not initialized",
                                  "Error Cookie.SetSecure, API failed."};
constexpr FailureTexts kSession{"Error Cookie.Session, object not initialized", "Error Cookie.Session, API failed."};
constexpr FailureTexts kName{"Error Cookie.Name, object not initialized", "Error Cookie.Name, API failed."};
constexpr FailureTexts kPath{"Error Cookie.Path, object not initialized", "Error Cookie.Path, API failed."};
constexpr FailureTexts kSameSite{"Error Cookie.SameSite, object not initialized",
                                 "Error Cookie.SameSite, API failed."};
constexpr FailureTexts kSetSameSite{"Error Cookie.SetSameSite, object not initialized",
                                    "Error Cookie.SetSameSite, API failed."};
constexpr FailureTexts kValue{"Error Cookie.Value, object not initialized", "Error Cookie.Value, API failed."};
constexpr FailureTexts kSetValue{"Error Cookie.SetValue, object not initialized",
                                 "Error Cookie.SetValue, API failed."};
constexpr FailureTexts kCount{"Error CookieList.Count, object not initialized.", "Error CookieList.Count, API failed."};
constexpr FailureTexts kValueAtIndex{"Error CookieList.ValueAtIndex, object not initialized.",
                                     "Error CookieList.ValueAtIndex, API failed."};

// Whole seconds toward zero, when they fit a signed 32-bit count.
std::optional<double> WholeSeconds32(double seconds) {
  // NaN must be caught here: both range comparisons below are false for it, so it would pass as a
  // valid count.
  if (!std::isfinite(seconds)) return std::nullopt;
  // Truncating before the range check decides the edge: 2147483647.9 becomes 2147483647 and is
  // accepted, while 2147483648 is refused. Negative values move toward zero too, so -1.5 becomes
  // -1.
  double whole = std::trunc(seconds);
  if (whole < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      whole > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return whole;
}

}  // namespace

// An engine value of 86400.7 is cut to 86400 and gives 1970-01-02 00:00:00; a value of -1 gives
// 1969-12-31 23:59:59.
std::optional<DATE> CookieDateFromEngineSeconds(double seconds) {
  std::optional<double> whole = WholeSeconds32(seconds);
  if (!whole) return std::nullopt;
  return DateFromUnixSeconds(*whole);
}

// The reverse direction. OLE dates count days and 1970-01-01 is day 25569, so 25570.5 is one and a
// half days later and gives 129600 seconds.
std::optional<double> EngineSecondsFromCookieDate(DATE date) {
  // Keeps infinities and NaN out of the date arithmetic; the range check comes only after the
  // conversion.
  if (!std::isfinite(date)) return std::nullopt;
  return WholeSeconds32(UnixSecondsFromDate(date));
}

ComPtr<TLumiqCookie> TLumiqCookie::Create(ICoreWebView2Cookie* cookie) {
  ComPtr<TLumiqCookie> object = Make(cookie);
  object->Initialize();
  return object;
}

TLumiqCookie::TLumiqCookie(ICoreWebView2Cookie* cookie) : EngineWrapperWithEvents(cookie, DIID_ILumiqCookieEvents) {}

STDMETHODIMP TLumiqCookie::get_domain(BSTR* Value) {
  return GetProperty(Value, &ICoreWebView2Cookie::get_Domain, kDomain);
}

// The result is set to the current time first and overwritten only once the engine has answered
// and its seconds fit a date. Each earlier exit therefore leaves that time in place.
STDMETHODIMP TLumiqCookie::get_Expires(DATE* Value) {
  if (!Value) return E_POINTER;
  // Unlike every other member, a failure answers the current local time rather than 0.
  *Value = Now();
  return EngineCall(kExpires, [&](ICoreWebView2Cookie* cookie) {
    double seconds = 0;
    HRESULT hr = cookie->get_Expires(&seconds);
    if (FAILED(hr)) return hr;
    std::optional<DATE> date = CookieDateFromEngineSeconds(seconds);
    // An engine call that succeeded can still end here, for instance with an expiry after January
    // 2038.
    if (!date) throw ComError(E_UNEXPECTED, "The cookie's expiry lies outside the range a date can be read in");
    *Value = *date;
    return hr;
  });
}

// The date is taken as UTC, so a host holding a local time must convert it first. The conversion
// runs before the engine is called, so a refused date leaves the cookie's expiry as it was.
STDMETHODIMP TLumiqCookie::put_Expires(DATE Value) {
  return EngineCall(kSetExpires, [&](ICoreWebView2Cookie* cookie) {
    std::optional<double> seconds = EngineSecondsFromCookieDate(Value);
    // The two limits in the message are -2147483648 and 2147483647 seconds from 1970, the same
    // bounds WholeSeconds32 applies.
    if (!seconds)
      throw ComError(E_INVALIDARG,
                     "The expiry date must lie between 1901-12-13 20:45:52 and 2038-01-19 03:14:07 UTC");
    return cookie->put_Expires(*seconds);
  });
}

STDMETHODIMP TLumiqCookie::get_HttpOnly(VARIANT_BOOL* Value) {
  return GetProperty(Value, &ICoreWebView2Cookie::get_IsHttpOnly, kHttpOnly);
}
STDMETHODIMP TLumiqCookie::put_HttpOnly(VARIANT_BOOL Value) {
  return PutProperty(&ICoreWebView2Cookie::put_IsHttpOnly, EngineBool(Value), kSetHttpOnly);
}
STDMETHODIMP TLumiqCookie::get_Secure(VARIANT_BOOL* Value) {
  return GetProperty(Value, &ICoreWebView2Cookie::get_IsSecure, kSecure);
}
STDMETHODIMP TLumiqCookie::put_Secure(VARIANT_BOOL Value) {
  return PutProperty(&ICoreWebView2Cookie::put_IsSecure, EngineBool(Value), kSetSecure);
}
STDMETHODIMP TLumiqCookie::get_IsSession(VARIANT_BOOL* Value) {
  return GetProperty(Value, &ICoreWebView2Cookie::get_IsSession, kSession);
}
STDMETHODIMP TLumiqCookie::get_Name(BSTR* Value) { return GetProperty(Value, &ICoreWebView2Cookie::get_Name, kName); }
STDMETHODIMP TLumiqCookie::get_path(BSTR* Value) { return GetProperty(Value, &ICoreWebView2Cookie::get_Path, kPath); }

// Written out by hand because the host's enum and the engine's are different types. The cast keeps
// the number, so both enums must agree value for value.
STDMETHODIMP TLumiqCookie::get_SameSite(TxCookieSameSiteKind* Value) {
  if (!Value) return E_POINTER;
  *Value = TxCookieSameSiteKind{};
  return EngineCall(kSameSite, [&](ICoreWebView2Cookie* cookie) {
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind{};
    HRESULT hr = cookie->get_SameSite(&kind);
    // Copied only on success, so a failed call leaves the zero value set above.
    if (SUCCEEDED(hr)) *Value = static_cast<TxCookieSameSiteKind>(kind);
    return hr;
  });
}
STDMETHODIMP TLumiqCookie::put_SameSite(TxCookieSameSiteKind Value) {
  return PutProperty(&ICoreWebView2Cookie::put_SameSite, static_cast<COREWEBVIEW2_COOKIE_SAME_SITE_KIND>(Value),
                     kSetSameSite);
}

STDMETHODIMP TLumiqCookie::get_Value(BSTR* Value) { return GetProperty(Value, &ICoreWebView2Cookie::get_Value, kValue); }
STDMETHODIMP TLumiqCookie::put_Value(BSTR Value) {
  return PutProperty(&ICoreWebView2Cookie::put_Value, EngineText(Value), kSetValue);
}

// Success with a null result means that this wrapper has no engine cookie. The cookie manager
// relies on that to tell an empty cookie object from a failing one.
STDMETHODIMP TLumiqCookie::get_DefaultInterface(IUnknown** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  // The temporary ComPtr takes a reference of its own and Detach passes it to the caller, while
  // the wrapper keeps the one it holds.
  if (FArgsInterface) *Value = ComPtr<IUnknown>(FArgsInterface.Get()).Detach();
  return S_OK;
}

ComPtr<TLumiqCookieList> TLumiqCookieList::Create(ICoreWebView2CookieList* list) {
  ComPtr<TLumiqCookieList> object = Make(list);
  object->Initialize();
  return object;
}

TLumiqCookieList::TLumiqCookieList(ICoreWebView2CookieList* list)
    : EngineWrapperWithEvents(list, DIID_ILumiqCookieListEvents) {}

STDMETHODIMP TLumiqCookieList::get_Count(LONG* Value) {
  return GetProperty(Value, &ICoreWebView2CookieList::get_Count, kCount);
}

// Each successful call builds a new wrapper, so asking twice for the same index gives two distinct
// objects over the engine's cookie. The index is cast to unsigned: -1 becomes 4294967295.
STDMETHODIMP TLumiqCookieList::ValueAtIndex(LONG item, ILumiqCookie** Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  return EngineCall(kValueAtIndex, [&](ICoreWebView2CookieList* list) {
    // A negative index reaches the engine as an index past the end, which it refuses.
    ComPtr<ICoreWebView2Cookie> cookie;
    HRESULT hr = list->GetValueAtIndex(static_cast<UINT>(item), cookie.put());
    // Detach gives up the ComPtr's reference without releasing it, and that reference becomes the
    // caller's. Without it the new object would be destroyed before the host could use it.
    if (SUCCEEDED(hr) && cookie) *Result = TLumiqCookie::Create(cookie.Get()).Detach()->DefaultInterface();
    return hr;
  });
}

}  // namespace lumiq
