/*
 * Keeps the start-up settings as UTF-16 strings and one flag, and serves them to the engine
 * through COM property accessors. The constructor fills the fields, and the engine reads them back
 * through the getters while it creates an environment. The string accessors go through GetText and
 * PutText, so the rules for null and empty text live in one place.
 */
#include "engine/WebView2EnvironmentOptions.h"

#include <utility>

#include "platform/ole.h"

namespace lumiq {
namespace {

// Detach gives up the buffer before the temporary ends, so ownership passes to the caller instead
// of the text being freed on return.
HRESULT GetText(const std::u16string& field, LPWSTR* value) {
  if (!value) return S_OK;  // nothing to fill; the engine gets its answer, never a failure
  *value = field.empty() ? nullptr : CoTaskMemString::From(field).Detach();
  return S_OK;
}

HRESULT PutText(std::u16string& field, LPCWSTR value) {
  // The null test comes first because a u16string must not be built from a null pointer. The text
  // is copied, so the caller may free its buffer afterwards.
  field = value ? std::u16string(AsU16(value)) : std::u16string();
  return S_OK;
}

}  // namespace

TWebView2EnvironmentOptions::TWebView2EnvironmentOptions(std::u16string AdditionalBrowserArguments,
                                                         std::u16string Language,
                                                         std::u16string TargetCompatibleBrowserVersion,
                                                         bool AllowSingleSignOnUsingOSPrimaryAccount)
    : FAdditionalBrowserArguments(std::move(AdditionalBrowserArguments)),
      FLanguage(std::move(Language)),
      FTargetCompatibleBrowserVersion(std::move(TargetCompatibleBrowserVersion)),
      FAllowSingleSignOnUsingOSPrimaryAccount(AllowSingleSignOnUsingOSPrimaryAccount) {}

STDMETHODIMP TWebView2EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return GetText(FAdditionalBrowserArguments, value);
}
STDMETHODIMP TWebView2EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  return PutText(FAdditionalBrowserArguments, value);
}
STDMETHODIMP TWebView2EnvironmentOptions::get_Language(LPWSTR* value) { return GetText(FLanguage, value); }
STDMETHODIMP TWebView2EnvironmentOptions::put_Language(LPCWSTR value) { return PutText(FLanguage, value); }
STDMETHODIMP TWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return GetText(FTargetCompatibleBrowserVersion, value);
}
STDMETHODIMP TWebView2EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  return PutText(FTargetCompatibleBrowserVersion, value);
}
STDMETHODIMP TWebView2EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (allow) *allow = FAllowSingleSignOnUsingOSPrimaryAccount ? 1 : 0;
  return S_OK;
}
STDMETHODIMP TWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  // A nonzero value other than 1 also counts as true: -1 is stored as true and read back as 1.
  FAllowSingleSignOnUsingOSPrimaryAccount = allow != 0;
  return S_OK;
}

}  // namespace lumiq
