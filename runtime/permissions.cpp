// PermissionRequested: the page script holds the page's request until the host has answered; the
// answer becomes the browser's permission setting for the page's origin, then the page goes on.
#include "runtime/eventargs.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Joins three names of one permission: the word the page script sends, the name
// Browser.setPermission expects, and the value the host sees. pageName must match the script's
// text exactly; "camera", for example, becomes "videoCapture" for the browser.
struct PermissionKind {
  const char* pageName;
  const char* browserName;
  COREWEBVIEW2_PERMISSION_KIND kind;
};

constexpr PermissionKind kPermissionKinds[] = {
    {"geolocation", "geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
    {"notifications", "notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
    {"camera", "videoCapture", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
    {"microphone", "audioCapture", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
    {"clipboard-read", "clipboardReadWrite", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
};

class PermissionArgs : public ComObject<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind, bool userInitiated, std::function<void()> finish)
      : uri_(std::move(uri)), kind_(kind), userInitiated_(userInitiated), finish_(std::move(finish)) {}
  COREWEBVIEW2_PERMISSION_STATE State() const { return state_; }
  bool Deferred() const { return deferred_; }

  STDMETHODIMP get_Uri(LPWSTR* v) override { return OutString(uri_, v); }
  STDMETHODIMP get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* v) override { return OutValue(kind_, v); }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { return OutValue<BOOL>(userInitiated_, v); }
  STDMETHODIMP get_State(COREWEBVIEW2_PERMISSION_STATE* v) override { return OutValue(state_, v); }
  STDMETHODIMP put_State(COREWEBVIEW2_PERMISSION_STATE v) override {
    // A value outside the enumeration leaves the earlier state in place.
    if (v < COREWEBVIEW2_PERMISSION_STATE_DEFAULT || v > COREWEBVIEW2_PERMISSION_STATE_DENY) return E_INVALIDARG;
    state_ = v;
    return S_OK;
  }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    // One deferral at most, so only one holder can complete the request later.
    if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // OnPermissionAsked reads this after the event and then leaves finishing to the deferral.
    deferred_ = true;
    *deferral = Deferral::Make(finish_).Detach();
    return S_OK;
  }
  STDMETHODIMP get_Handled(BOOL* v) override { return OutValue<BOOL>(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override {
    handled_ = v != 0;
    return S_OK;
  }
  STDMETHODIMP get_SavesInProfile(BOOL* v) override { return OutValue<BOOL>(saves_, v); }
  STDMETHODIMP put_SavesInProfile(BOOL v) override {
    saves_ = v != 0;
    return S_OK;
  }

 private:
  friend class ComObject<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs3>;
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryOlder<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs, ICoreWebView2PermissionRequestedEventArgs2>(
        this, riid, ppv);
  }

  std::string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool userInitiated_;
  std::function<void()> finish_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool deferred_ = false, handled_ = false, saves_ = true;
};

std::string OriginOf(const std::string& url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  return url.substr(0, url.find('/', scheme + 3));
}

}  // namespace

void WebView::OnPermissionAsked(const Json& payload) {
  const PermissionKind* kind = nullptr;
  std::string asked = JsonString(payload, "permission");
  for (auto& k : kPermissionKinds)
    if (asked == k.pageName) kind = &k;
  auto id = static_cast<std::int64_t>(JsonNumber(payload, "id"));
  ComPtr<WebView> self(this);
  // Taken before the host is asked, so a navigation during a deferral cannot move the answer to
  // another origin.
  std::string origin = OriginOf(source_);
  // Carries no verdict: it only releases the page's waiting call, and the browser's setting then
  // decides.
  auto resume = [self, id] {
    self->Send("Runtime.evaluate",
               {{"expression", "globalThis.chrome.webview.__lumiqPermissionAnswered(" + std::to_string(id) + ")"}});
  };
  // With nobody to ask or no origin to set, the page must still be released, or its promise would
  // stay pending.
  if (!kind || PermissionRequested_.Empty() || origin.empty()) return resume();
  // Filled after finish exists, since the arguments need finish first; null again marks the
  // request as finished.
  auto slot = std::make_shared<PermissionArgs*>(nullptr);
  // Holds the arguments alive through a deferral. They own finish, which owns this pointer, and
  // the Reset at the end of finish breaks that cycle.
  auto keep = std::make_shared<ComPtr<PermissionArgs>>();
  std::string browserName = kind->browserName;
  auto finish = [self, slot, keep, resume, origin, browserName] {
    // A second call does nothing, and a closed view sends nothing more.
    if (!*slot || self->closed_) return;
    PermissionArgs* args = *slot;
    *slot = nullptr;
    COREWEBVIEW2_PERMISSION_STATE state = args->State();
    if (state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
      Json params = {{"permission", {{"name", browserName}}},
                     {"setting", state == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "granted" : "denied"},
                     {"origin", origin}};
      // Limits the setting to this view's browser context when it has one.
      if (!self->browserContextId_.empty()) params["browserContextId"] = self->browserContextId_;
      // The page goes on once the browser holds the answer.
      self->connection_->Send("Browser.setPermission", std::move(params), [resume](HRESULT, const Json&) { resume(); });
    } else {
      // The host left the default, so no setting is changed.
      resume();
    }
    keep->Reset();
  };
  auto args = PermissionArgs::Make(source_, kind->kind, JsonBool(payload, "user"), finish);
  *slot = args.Get();
  *keep = args;
  PermissionRequested_.Raise(this, args.Get());
  // Without a deferral the host's answer is final once the handlers return.
  if (!args->Deferred()) finish();
}

}  // namespace lumiq::runtime
