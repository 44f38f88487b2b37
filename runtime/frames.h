// Iframes of the page's main document, as engine frames: name, destruction, their own navigation
// events, scripts and web messages in the frame's own document. Frames are those of the page's
// renderer; an iframe that the browser isolates in another process is not reported.
#pragma once

#include <string>

#include "runtime/common.h"

namespace lumiq::runtime {

class WebView;

class Frame : public ComObject<Frame, ICoreWebView2Frame2> {
 public:
  Frame(WebView* owner, std::string id, std::string name) : owner_(owner), id_(std::move(id)), name_(std::move(name)) {}
  const std::string& Id() const { return id_; }

  void OnNameSeen(const std::string& name);
  void OnStartedLoading(UINT64 navigationId, const std::string& url);
  void OnCommitted(bool errorPage);
  void OnDomContentLoaded();
  void OnStoppedLoading();
  void OnMessage(const std::string& source, const Json& message);
  void OnDestroyed();

  STDMETHODIMP get_Name(LPWSTR* name) override { return OutString(name_, name); }
  LUMIQ_RUNTIME_EVENT(NameChanged, ICoreWebView2FrameNameChangedEventHandler);
  // No host objects in pages (see WebView::AddHostObjectToScript).
  STDMETHODIMP AddHostObjectToScriptWithOrigins(LPCWSTR name, VARIANT* object, UINT32 originsCount,
                                                LPCWSTR* origins) override {
    if (!name || !*name || !object || (originsCount && !origins)) return E_INVALIDARG;
    return E_NOTIMPL;
  }
  STDMETHODIMP RemoveHostObjectFromScript(LPCWSTR name) override { return name && *name ? E_NOTIMPL : E_INVALIDARG; }
  LUMIQ_RUNTIME_EVENT(Destroyed, ICoreWebView2FrameDestroyedEventHandler);
  STDMETHODIMP IsDestroyed(BOOL* destroyed) override { return OutValue<BOOL>(destroyed_, destroyed); }
  LUMIQ_RUNTIME_EVENT(NavigationStarting, ICoreWebView2FrameNavigationStartingEventHandler);
  LUMIQ_RUNTIME_EVENT(ContentLoading, ICoreWebView2FrameContentLoadingEventHandler);
  LUMIQ_RUNTIME_EVENT(NavigationCompleted, ICoreWebView2FrameNavigationCompletedEventHandler);
  LUMIQ_RUNTIME_EVENT(DOMContentLoaded, ICoreWebView2FrameDOMContentLoadedEventHandler);
  STDMETHODIMP ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  STDMETHODIMP PostWebMessageAsJson(LPCWSTR webMessageAsJson) override;
  STDMETHODIMP PostWebMessageAsString(LPCWSTR webMessageAsString) override;
  LUMIQ_RUNTIME_EVENT(WebMessageReceived, ICoreWebView2FrameWebMessageReceivedEventHandler);

 private:
  friend class ComObject<Frame, ICoreWebView2Frame2>;
  bool QueryOther(REFIID riid, void** ppv) { return QueryOlder<Frame, ICoreWebView2Frame>(this, riid, ppv); }
  HRESULT CheckAlive() const;

  WebView* owner_;
  std::string id_, name_;
  bool destroyed_ = false;
  UINT64 navigationId_ = 0;
  bool loading_ = false;
  bool errorPage_ = false;
};

}  // namespace lumiq::runtime
