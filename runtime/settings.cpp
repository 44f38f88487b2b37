/*
 * Stores the script switch and the user agent set by the host, then pushes each to the owning web
 * view while one is attached.
 */
#include "runtime/settings.h"

#include "runtime/webview.h"

namespace lumiq::runtime {

STDMETHODIMP Settings::put_IsScriptEnabled(BOOL value) {
  scripts_ = value != 0;
  if (owner_) owner_->ApplyScriptEnabled(scripts_);
  return S_OK;
}

STDMETHODIMP Settings::put_UserAgent(LPCWSTR value) {
  if (!value) return E_INVALIDARG;
  userAgent_ = Utf8(value);
  if (owner_) owner_->ApplyUserAgent(userAgent_);
  return S_OK;
}

}  // namespace lumiq::runtime
