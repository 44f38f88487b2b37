// The controller: places one web view in a host window and keeps its bounds, visibility, zoom and
// focus. Headless pages have no pixels on the host's screen; the bounds become the page's viewport.
#pragma once

#include <memory>

#include "runtime/common.h"

namespace lumiq::runtime {

class Browser;
class DevToolsConnection;
class Environment;
class WebView;

class Controller : public ComObject<Controller, ICoreWebView2Controller> {
 public:
  // connection: the running browser of the profile, with a use the web view takes over.
  Controller(Environment* environment, std::shared_ptr<Browser> browser, std::shared_ptr<DevToolsConnection> connection,
             HWND parent, std::string profileName, bool inPrivate);
  ~Controller() override;
  WebView* View() const { return webView_.Get(); }
  const std::string& ProfileName() const { return profileName_; }
  bool InPrivate() const { return inPrivate_; }
  // Reports of the page script (input.cpp): Tab leaving the document, and an accelerator key.
  void OnMoveFocusAsked(const std::string& direction);
  void OnKeyReported(const Json& key);

  STDMETHODIMP get_IsVisible(BOOL* isVisible) override;
  STDMETHODIMP put_IsVisible(BOOL isVisible) override;
  STDMETHODIMP get_Bounds(RECT* bounds) override;
  STDMETHODIMP put_Bounds(RECT bounds) override;
  STDMETHODIMP get_ZoomFactor(double* zoomFactor) override;
  STDMETHODIMP put_ZoomFactor(double zoomFactor) override;
  LUMIQ_RUNTIME_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler);
  STDMETHODIMP SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override;
  STDMETHODIMP MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  LUMIQ_RUNTIME_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler);
  LUMIQ_RUNTIME_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler);
  STDMETHODIMP get_ParentWindow(HWND* parentWindow) override;
  STDMETHODIMP put_ParentWindow(HWND parentWindow) override;
  STDMETHODIMP NotifyParentWindowPositionChanged() override;
  STDMETHODIMP Close() override;
  STDMETHODIMP get_CoreWebView2(ICoreWebView2** coreWebView2) override;

 private:
  HRESULT CheckOpen() const;

  ComPtr<WebView> webView_;
  HWND parent_;
  RECT bounds_{};
  bool visible_ = true;
  bool focused_ = false;
  double zoom_ = 1.0;
  bool closed_ = false;
  std::string profileName_;
  bool inPrivate_;
};

class ControllerOptions : public ComObject<ControllerOptions, ICoreWebView2ControllerOptions> {
 public:
  STDMETHODIMP get_ProfileName(LPWSTR* value) override { return OutString(profileName_, value); }
  STDMETHODIMP put_ProfileName(LPCWSTR value) override { profileName_ = Utf8(value); return S_OK; }
  STDMETHODIMP get_IsInPrivateModeEnabled(BOOL* value) override { return OutValue<BOOL>(inPrivate_, value); }
  STDMETHODIMP put_IsInPrivateModeEnabled(BOOL value) override { inPrivate_ = value != 0; return S_OK; }

 private:
  std::string profileName_;
  bool inPrivate_ = false;
};

}  // namespace lumiq::runtime
