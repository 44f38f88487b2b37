#include "runtime/frames.h"

#include "platform/queue.h"
#include "runtime/eventargs.h"
#include "runtime/page_scripts.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

class FrameCreatedArgs : public ComObject<FrameCreatedArgs, ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  STDMETHODIMP get_Frame(ICoreWebView2Frame** v) override { return OutObject(ComPtr<ICoreWebView2Frame>(frame_.Get()), v); }

 private:
  ComPtr<Frame> frame_;
};

}  // namespace

// owner_ is tested for null before it is used, since OnDestroyed clears it. Callers rely on this:
// after a success they use owner_ without a further test.
HRESULT Frame::CheckAlive() const {
  if (destroyed_ || !owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return S_OK;
}

// A frame is created with an empty name, so a first navigation without a name raises nothing,
// while one named menu raises the event once. The new name is stored first, so handlers already
// see it.
void Frame::OnNameSeen(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  auto args = EmptyArgs::Make();
  NameChanged_.Raise(this, args.Get());
}

// The id kept here is repeated in the content, DOM and completion events that follow, until the
// next start replaces it. Clearing errorPage_ keeps an earlier failed load from marking this one
// as failed.
void Frame::OnStartedLoading(UINT64 navigationId, const std::string& url) {
  navigationId_ = navigationId;
  loading_ = true;
  errorPage_ = false;
  // Too late to cancel by now: the frame has begun loading; the answer is not used.
  auto args = NavigationStartingArgs::Make(url, false, false, HeaderList{}, navigationId);
  NavigationStarting_.Raise(this, args.Get());
}

void Frame::OnCommitted(bool errorPage) {
  errorPage_ = errorPage;
  auto args = ContentLoadingArgs::Make(errorPage, navigationId_);
  ContentLoading_.Raise(this, args.Get());
}

void Frame::OnDomContentLoaded() {
  auto args = DOMContentLoadedArgs::Make(navigationId_);
  DOMContentLoaded_.Raise(this, args.Get());
}

void Frame::OnStoppedLoading() {
  // Each start yields at most one completion: a stop without a start, or a second stop, ends here.
  if (!loading_) return;
  loading_ = false;
  // The frame's net error is not reported separately; an error page counts as an unknown failure.
  auto args = NavigationCompletedArgs::Make(!errorPage_, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, navigationId_);
  NavigationCompleted_.Raise(this, args.Get());
}

void Frame::OnMessage(const std::string& source, const Json& message) {
  auto args = WebMessageArgs::Make(source, message);
  WebMessageReceived_.Raise(this, args.Get());
}

void Frame::OnDestroyed() {
  if (destroyed_) return;
  // Set before the event goes out, so a repeated call does nothing and a handler that tries to run
  // a script gets the invalid state error.
  destroyed_ = true;
  // A handler may release the host's last reference; this one keeps the object valid for the write
  // to owner_ below.
  ComPtr<Frame> self(this);
  auto args = EmptyArgs::Make();
  Destroyed_.Raise(this, args.Get());
  owner_ = nullptr;
}

STDMETHODIMP Frame::ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (!javaScript) return E_INVALIDARG;
  if (HRESULT hr = CheckAlive(); FAILED(hr)) return hr;
  return owner_->EvaluateIn(id_, Utf8(javaScript), handler);
}

STDMETHODIMP Frame::PostWebMessageAsJson(LPCWSTR webMessageAsJson) {
  if (!webMessageAsJson) return E_INVALIDARG;
  // Parsing runs without exceptions and marks bad text as discarded, so {a:1} is refused. The
  // script is then built from the reserialised value, not from the host's raw text.
  Json message = Json::parse(Utf8(webMessageAsJson), nullptr, false);
  if (message.is_discarded()) return E_INVALIDARG;
  if (HRESULT hr = CheckAlive(); FAILED(hr)) return hr;
  return owner_->EvaluateIn(id_, DispatchMessageScript(Dump(message)), nullptr);
}

STDMETHODIMP Frame::PostWebMessageAsString(LPCWSTR webMessageAsString) {
  if (!webMessageAsString) return E_INVALIDARG;
  if (HRESULT hr = CheckAlive(); FAILED(hr)) return hr;
  // Wrapping the text in a Json value makes Dump quote and escape it: say "hi" goes into the
  // script as "say \"hi\"".
  return owner_->EvaluateIn(id_, DispatchMessageScript(Dump(Json(Utf8(webMessageAsString)))), nullptr);
}

void WebView::OnFrameEvent(const std::string& method, const Json& params) {
  if (method == "Page.frameAttached") {
    if (JsonString(params, "parentFrameId") != targetId_) return;
    std::string id = JsonString(params, "frameId");
    if (id.empty() || frames_.count(id)) return;
    auto frame = Frame::Make(this, id, std::string());
    frames_[id] = frame;
    auto args = FrameCreatedArgs::Make(frame);
    FrameCreated_.Raise(this, args.Get());
  } else if (method == "Page.frameDetached") {
    auto it = frames_.find(JsonString(params, "frameId"));
    if (it == frames_.end()) return;
    ComPtr<Frame> frame = it->second;
    frames_.erase(it);
    frameOrigins_.erase(frame->Id());
    frame->OnDestroyed();
  } else if (method == "Page.frameStartedNavigating") {
    auto it = frames_.find(JsonString(params, "frameId"));
    if (it != frames_.end()) ComPtr<Frame>(it->second)->OnStartedLoading(nextNavigationId_++, JsonString(params, "url"));
  } else if (method == "Page.frameNavigated") {
    const Json& frame = JsonMember(params, "frame");
    auto it = frames_.find(JsonString(frame, "id"));
    if (it == frames_.end()) return;
    ComPtr<Frame> f = it->second;
    f->OnNameSeen(JsonString(frame, "name"));
    f->OnCommitted(!JsonString(frame, "unreachableUrl").empty());
  } else if (method == "Page.lifecycleEvent") {
    if (JsonString(params, "name") != "DOMContentLoaded") return;
    auto it = frames_.find(JsonString(params, "frameId"));
    if (it != frames_.end()) ComPtr<Frame>(it->second)->OnDomContentLoaded();
  } else if (method == "Page.frameStoppedLoading") {
    auto it = frames_.find(JsonString(params, "frameId"));
    if (it != frames_.end()) ComPtr<Frame>(it->second)->OnStoppedLoading();
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = JsonMember(params, "context");
    const Json& aux = JsonMember(context, "auxData");
    if (JsonBool(aux, "isDefault")) {
      const auto id = static_cast<std::int64_t>(JsonNumber(context, "id"));
      contexts_[id] = JsonString(aux, "frameId");
      frameOrigins_[JsonString(aux, "frameId")] = JsonString(context, "origin");
      if (JsonString(aux, "frameId") == targetId_) {
        mainContext_ = id;
        titleReported_ = false;
      }
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    const auto id = static_cast<std::int64_t>(JsonNumber(params, "executionContextId"));
    contexts_.erase(id);
    if (id == mainContext_) {
      mainContext_ = 0;
      titleReported_ = false;
    }
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.clear();
    mainContext_ = 0;
    titleReported_ = false;
  }
}

void WebView::DestroyFrames() {
  // Moves the table away first, so a handler that comes back into the view finds no frames and
  // cannot disturb this loop.
  auto frames = std::move(frames_);
  frames_.clear();
  for (auto& [id, frame] : frames) frame->OnDestroyed();
}

// Goes from context to frame id to Frame. The result is null for an unknown context and for a
// frame not in frames_, and the returned pointer carries no reference of its own.
Frame* WebView::FrameOfContext(std::int64_t contextId) const {
  auto context = contexts_.find(contextId);
  if (context == contexts_.end()) return nullptr;
  auto frame = frames_.find(context->second);
  return frame == frames_.end() ? nullptr : frame->second.Get();
}

HRESULT WebView::EvaluateIn(const std::string& frameId, const std::string& script,
                            ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
  std::int64_t contextId = 0;
  for (auto& [id, frame] : contexts_)
    if (frame == frameId) contextId = id;
  if (!contextId) {
    if (done) PostTask(connection_->UiThread(), [done] { done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), u"null"); });
    return S_OK;
  }
  EvaluateForScriptResult(
      Dump({{"expression", script}, {"contextId", contextId}, {"returnByValue", true}, {"awaitPromise", false}}),
      done.Get());
  return S_OK;
}

}  // namespace lumiq::runtime
