// Windows the page opens and closes. window.open is reported as NewWindowRequested from
// Page.windowOpen; the browser's new page target (its opener is this page) is then kept, closed,
// or replaced by the web view the host supplied. window.close reaches the host through the page
// binding, since the browser ignores it for a window a script did not open.
#include "runtime/eventargs.h"
#include "runtime/webview.h"
#include "runtime/window_features.h"

namespace lumiq::runtime {
namespace {

class NewWindowArgs : public ComObject<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs2> {
 public:
  // finish is stored only so that GetDeferral can pass it to a Deferral; the args never run it
  // themselves.
  NewWindowArgs(std::string uri, std::string name, bool userInitiated, ComPtr<ICoreWebView2WindowFeatures> features,
                std::function<void()> finish)
      : uri_(std::move(uri)),
        name_(std::move(name)),
        userInitiated_(userInitiated),
        features_(std::move(features)),
        finish_(std::move(finish)) {}
  // Lends the host's web view without adding a reference, so the pointer is good only while these
  // args hold it.
  ICoreWebView2* NewWindow() const { return newWindow_.Get(); }
  bool Handled() const { return handled_; }
  bool Deferred() const { return deferred_; }
  const std::string& Uri() const { return uri_; }

  STDMETHODIMP get_Uri(LPWSTR* v) override { return OutString(uri_, v); }
  STDMETHODIMP put_NewWindow(ICoreWebView2* v) override {
    newWindow_ = v;
    return S_OK;
  }
  STDMETHODIMP get_NewWindow(ICoreWebView2** v) override { return OutObject(newWindow_, v); }
  STDMETHODIMP put_Handled(BOOL v) override {
    handled_ = v != 0;
    return S_OK;
  }
  STDMETHODIMP get_Handled(BOOL* v) override { return OutValue<BOOL>(handled_, v); }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { return OutValue<BOOL>(userInitiated_, v); }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    // One deferral per event: a second request fails, and the flag set below makes OnWindowOpen
    // leave finish to the deferral.
    if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    deferred_ = true;
    *deferral = Deferral::Make(finish_).Detach();
    return S_OK;
  }
  STDMETHODIMP get_WindowFeatures(ICoreWebView2WindowFeatures** v) override { return OutObject(features_, v); }
  STDMETHODIMP get_Name(LPWSTR* v) override { return OutString(name_, v); }

 private:
  friend class ComObject<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs2>;
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryOlder<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs>(this, riid, ppv);
  }

  std::string uri_, name_;
  bool userInitiated_;
  ComPtr<ICoreWebView2WindowFeatures> features_;
  std::function<void()> finish_;
  ComPtr<ICoreWebView2> newWindow_;
  bool handled_ = false;
  bool deferred_ = false;
};

}  // namespace

void WebView::OnWindowOpen(const Json& params) {
  std::string url = JsonString(params, "url");
  if (NewWindowRequested_.Empty()) {
    // Even without a handler an entry is queued, because decisions and targets are paired by
    // position alone; leaving it out would give this window's target to the next decision.
    popupDecisions_.push_back(PopupDecision{});
    return ApplyPopupDecisions();
  }
  ComPtr<WebView> self(this);
  // finish must exist before the args it works on, so it reaches them through slot, filled once
  // Make has returned. keep holds the args while a deferral is open; that forms a cycle with the
  // copy of finish inside them, which the Reset ending finish breaks.
  auto slot = std::make_shared<NewWindowArgs*>(nullptr);
  auto keep = std::make_shared<ComPtr<NewWindowArgs>>();
  auto finish = [self, slot, keep] {
    // An empty slot means finish has already run, so a second call queues nothing.
    if (!*slot || self->closed_) return;
    NewWindowArgs* args = *slot;
    *slot = nullptr;
    // Handled alone gives up the browser's window and loads nothing elsewhere; a supplied web view
    // gives it up too and is sent to the page's address. With neither, replace is false.
    bool replace = args->Handled() || args->NewWindow();
    if (args->NewWindow() && !args->Uri().empty()) args->NewWindow()->Navigate(Utf8ToUtf16(args->Uri()).c_str());
    self->popupDecisions_.push_back(PopupDecision{true, replace});
    self->ApplyPopupDecisions();
    keep->Reset();
  };
  auto args = NewWindowArgs::Make(url, JsonString(params, "windowName"), JsonBool(params, "userGesture"),
                                 MakeWindowFeatures(JsonMember(params, "windowFeatures")), finish);
  *slot = args.Get();
  *keep = args;
  NewWindowRequested_.Raise(this, args.Get());
  // Without a deferral the host's answer is complete once the handlers have returned.
  if (!args->Deferred()) finish();
}

// A target may arrive before or after its decision; whichever comes second completes the pair.
void WebView::OnPopupTarget(const std::string& targetId) {
  popupTargets_.push_back(targetId);
  ApplyPopupDecisions();
}

void WebView::ApplyPopupDecisions() {
  // Front is matched with front until one queue runs dry: with two decisions and one target, the
  // second decision waits for the next target.
  while (!popupDecisions_.empty() && !popupTargets_.empty()) {
    PopupDecision decision = std::move(popupDecisions_.front());
    popupDecisions_.pop_front();
    std::string target = std::move(popupTargets_.front());
    popupTargets_.pop_front();
    // Unless the host took the window over, the browser's own window stays.
    if (decision.replace) connection_->Send("Target.closeTarget", {{"targetId", target}});
  }
}

}  // namespace lumiq::runtime
