// The options handed to the engine when an environment is created: extra browser switches, the
// user-interface language, the lowest engine version accepted and single sign-on.
#pragma once

#include <string>

#include "engine/WebView2.h"

namespace lumiq {

class TWebView2EnvironmentOptions : public ComObject<TWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
 public:
  TWebView2EnvironmentOptions(std::u16string AdditionalBrowserArguments, std::u16string Language,
                              std::u16string TargetCompatibleBrowserVersion,
                              bool AllowSingleSignOnUsingOSPrimaryAccount);

  // Strings go out as CoTaskMemAlloc copies that the engine frees, or nullptr for an empty field;
  // a null string coming in empties the field. Every method answers S_OK.
  STDMETHODIMP get_AdditionalBrowserArguments(LPWSTR* value) override;
  STDMETHODIMP put_AdditionalBrowserArguments(LPCWSTR value) override;
  STDMETHODIMP get_Language(LPWSTR* value) override;
  STDMETHODIMP put_Language(LPCWSTR value) override;
  STDMETHODIMP get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  STDMETHODIMP put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  STDMETHODIMP get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  STDMETHODIMP put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

 private:
  std::u16string FAdditionalBrowserArguments;
  std::u16string FLanguage;
  std::u16string FTargetCompatibleBrowserVersion;
  bool FAllowSingleSignOnUsingOSPrimaryAccount;
};

}  // namespace lumiq
