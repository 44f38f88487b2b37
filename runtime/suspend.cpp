// Suspending the page: the browser freezes the document (timers, tasks and network callbacks
// stop) and wakes it again, as it does for a page in a background tab.
#include "runtime/webview.h"

namespace lumiq::runtime {

STDMETHODIMP WebView::TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  ComPtr<WebView> self(this);
  ComPtr<ICoreWebView2TrySuspendCompletedHandler> done(handler);
  resumeAsked_ = false;
  Send("Page.setWebLifecycleState", {{"state", "frozen"}}, [self, done](HRESULT hr, const Json&) {
    // A Resume that came first wins: the page stays awake.
    if (SUCCEEDED(hr) && !self->closed_ && !self->resumeAsked_) self->suspended_ = true;
    if (done) done->Invoke(hr, SUCCEEDED(hr) && self->suspended_ ? TRUE : FALSE);
  });
  return S_OK;
}

STDMETHODIMP WebView::Resume() {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  resumeAsked_ = true;
  suspended_ = false;
  Send("Page.setWebLifecycleState", {{"state", "active"}});
  return S_OK;
}

STDMETHODIMP WebView::get_IsSuspended(BOOL* value) { return OutValue<BOOL>(suspended_, value); }

}  // namespace lumiq::runtime
