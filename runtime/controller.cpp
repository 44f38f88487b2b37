#include "runtime/controller.h"

#include "platform/queue.h"
#include "runtime/environment.h"
#include "runtime/webview.h"

namespace lumiq::runtime {

Controller::Controller(Environment* environment, std::shared_ptr<Browser> browser,
                       std::shared_ptr<DevToolsConnection> connection, HWND parent, std::string profileName, bool inPrivate)
    : parent_(parent), profileName_(std::move(profileName)), inPrivate_(inPrivate) {
  webView_ = WebView::Make(environment, this, std::move(browser), std::move(connection));
}

// A controller that goes away closes its web view, as an explicit Close would.
Controller::~Controller() { Close(); }

HRESULT Controller::CheckOpen() const { return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK; }

STDMETHODIMP Controller::get_IsVisible(BOOL* isVisible) { return OutValue<BOOL>(visible_, isVisible); }

STDMETHODIMP Controller::put_IsVisible(BOOL isVisible) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  visible_ = isVisible != 0;
  // A web view that becomes visible wakes up, as the engine's does.
  if (visible_) {
    BOOL suspended = FALSE;
    if (SUCCEEDED(webView_->get_IsSuspended(&suspended)) && suspended) webView_->Resume();
  }
  return S_OK;
}

STDMETHODIMP Controller::get_Bounds(RECT* bounds) { return OutValue(bounds_, bounds); }

STDMETHODIMP Controller::put_Bounds(RECT bounds) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  bounds_ = bounds;
  webView_->ApplyBounds(bounds);
  return S_OK;
}

STDMETHODIMP Controller::get_ZoomFactor(double* zoomFactor) { return OutValue(zoom_, zoomFactor); }

STDMETHODIMP Controller::put_ZoomFactor(double zoomFactor) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (!(zoomFactor >= 0.25 && zoomFactor <= 5.0)) return E_INVALIDARG;
  if (zoomFactor == zoom_) return S_OK;
  zoom_ = zoomFactor;
  webView_->ApplyZoom(zoomFactor);
  // The engine reports the change after the setter has returned.
  ComPtr<Controller> self(this);
  PostTask(webView_->Connection().UiThread(), [self] {
    if (self->closed_) return;
    auto args = EmptyArgs::Make();
    self->ZoomFactorChanged_.Raise(self.Get(), args.Get());
  });
  return S_OK;
}

// Checked as a pair before either is applied, so that a refused zoom leaves the bounds too.
STDMETHODIMP Controller::SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (!(zoomFactor >= 0.25 && zoomFactor <= 5.0)) return E_INVALIDARG;
  if (HRESULT hr = put_Bounds(bounds); FAILED(hr)) return hr;
  return put_ZoomFactor(zoomFactor);
}

// The page's viewport follows the bounds alone; where the parent sits on the screen reaches
// nothing a headless page can see, so there is nothing to bring up to date.
STDMETHODIMP Controller::NotifyParentWindowPositionChanged() { return CheckOpen(); }

STDMETHODIMP Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (focused_) return S_OK;
  focused_ = true;
  auto args = EmptyArgs::Make();
  GotFocus_.Raise(this, args.Get());
  return S_OK;
}

STDMETHODIMP Controller::get_ParentWindow(HWND* parentWindow) { return OutValue(parent_, parentWindow); }

STDMETHODIMP Controller::put_ParentWindow(HWND parentWindow) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  parent_ = parentWindow;
  return S_OK;
}

STDMETHODIMP Controller::Close() {
  if (closed_) return S_OK;
  closed_ = true;
  if (focused_) {
    focused_ = false;
    auto args = EmptyArgs::Make();
    LostFocus_.Raise(this, args.Get());
  }
  webView_->Close();
  return S_OK;
}

STDMETHODIMP Controller::get_CoreWebView2(ICoreWebView2** coreWebView2) {
  if (!coreWebView2) return E_POINTER;
  *coreWebView2 = nullptr;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return OutObject(ComPtr<ICoreWebView2>(static_cast<ICoreWebView2*>(webView_.Get())), coreWebView2);
}

}  // namespace lumiq::runtime
