#include "runtime/webview.h"

#include <cstdlib>
#include <map>

#include "platform/queue.h"
#include "runtime/browser.h"
#include "runtime/controller.h"
#include "runtime/cookies.h"
#include "runtime/downloads.h"
#include "runtime/environment.h"
#include "runtime/eventargs.h"
#include "runtime/frames.h"
#include "runtime/page_scripts.h"
#include "runtime/profile.h"
#include "runtime/settings.h"
#include "runtime/value_text.h"

namespace lumiq::runtime {
namespace {

// Given both before Start has finished and after Close.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
// A script that throws, or a result the page cannot hand over.
constexpr HRESULT kScriptFailed = E_FAIL;
// How long the navigation events wait for a busy page to tell its title.
constexpr UINT kTitleWaitMs = 1000;

// One per protocol event name; subscribers get every event of that name from this page.
class DevToolsEventReceiver : public ComObject<DevToolsEventReceiver, ICoreWebView2DevToolsProtocolEventReceiver> {
 public:
  // The sender is held uncounted; WebView::Close calls Detach before the pointer can go stale, as
  // the host may keep the receiver longer.
  explicit DevToolsEventReceiver(ICoreWebView2* sender) : sender_(sender) {}
  void Detach() { sender_ = nullptr; }
  void Deliver(const std::string& json) {
    // Without a sender or a subscriber the arguments are not built at all.
    if (!sender_ || events_.Empty()) return;
    auto args = DevToolsEventArgs::Make(json);
    events_.Raise(sender_, args.Get());
  }
  STDMETHODIMP add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return events_.Add(handler, token);
  }
  STDMETHODIMP remove_DevToolsProtocolEventReceived(EventRegistrationToken token) override { return events_.Remove(token); }

 private:
  ICoreWebView2* sender_;
  EventList<ICoreWebView2DevToolsProtocolEventReceivedEventHandler> events_;
};

// Receivers by web view, then by event name. GetDevToolsProtocolEventReceiver adds entries and
// WebView::Close removes those of its view, so no key is left pointing at a destroyed view.
std::map<WebView*, std::map<std::string, ComPtr<DevToolsEventReceiver>>>& Receivers() {
  static std::map<WebView*, std::map<std::string, ComPtr<DevToolsEventReceiver>>> receivers;
  return receivers;
}

// The JSON text of an evaluation result: the value when the page could hand it over, "null" for
// undefined and for what JSON has no form for.
std::string DefaultDownloadFolder() {
  const char* home = std::getenv("HOME");
  // HOME=/home/u gives /home/u/Downloads; an unset or empty HOME gives /tmp/Downloads.
  return std::string(home && *home ? home : "/tmp") + "/Downloads";
}

// The value sits one level down: {"result":{"type":"number","value":3}} gives 3, while
// {"result":{"type":"undefined"}} has no value member and gives null.
std::string ResultJson(const Json& result) {
  const Json& remote = JsonMember(result, "result");
  if (remote.is_object() && remote.contains("value")) return Dump(remote["value"]);
  return "null";
}

}  // namespace

WebView::WebView(Environment* environment, Controller* controller, std::shared_ptr<Browser> browser,
                 std::shared_ptr<DevToolsConnection> connection)
    : environment_(environment), controller_(controller), browser_(std::move(browser)), connection_(std::move(connection)) {
  // The settings get a plain pointer back to this view, which Close takes away again.
  settings_ = Settings::Make(this);
}

// Close returns at once when the host has already closed the view.
WebView::~WebView() { Close(); }

bool WebView::QueryOther(REFIID riid, void** ppv) {
  return QueryOlder<WebView, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4, ICoreWebView2_5,
                    ICoreWebView2_6, ICoreWebView2_7, ICoreWebView2_8, ICoreWebView2_9, ICoreWebView2_10,
                    ICoreWebView2_11, ICoreWebView2_12>(this, riid, ppv);
}

HRESULT WebView::CheckOpen() const {
  if (closed_ || !started_) return kClosed;
  return S_OK;
}

void WebView::Send(std::string_view method, Json params, DevToolsConnection::Completion done) {
  // A closed page answers nothing more; its late commands fail from the queue like the pending ones.
  if (closed_) {
    // Posted rather than called, so that a completion does not run inside the call that sent the
    // command.
    if (done) PostTask(connection_->UiThread(), [done = std::move(done)] { done(kBrowserGone, nullptr); });
    return;
  }
  // Sees each command that goes through Send before it leaves. Commands given straight to
  // connection_ bypass it.
  RememberPageSetup(method, params);
  connection_->Send(method, std::move(params), sessionId_, std::move(done));
}

// Runs the chain: browser context, Target.createTarget, Target.attachToTarget, page set-up, and
// last a question for the user agent. `done` is called at the end of the chain or at the step that
// fails; a failing step closes the view first.
void WebView::Start(std::function<void(HRESULT)> done) {
  // The subscriptions capture a plain `this`. That holds because Close, which the destructor also
  // runs, removes them.
  exitSubscription_ = connection_->OnExit([this](int status) { OnBrowserExit(status); });
  browserSubscription_ =
      connection_->Subscribe("", [this](const std::string& m, const Json& p) { OnBrowserEvent(m, p); });
  // Captured by the steps below, so the view lives until the chain is through.
  ComPtr<WebView> self(this);
  auto fail = [self, done](HRESULT hr) {
    self->Close();
    done(hr);
  };
  auto attach = [self, done, fail](HRESULT hr, const Json& result) {
    if (FAILED(hr)) return fail(hr);
    // The host closed the view while the answer was on its way; Close has cleaned up already, so
    // just the caller is told.
    if (self->closed_) return done(E_ABORT);
    self->sessionId_ = JsonString(result, "sessionId");
    if (self->sessionId_.empty()) return fail(E_FAIL);
    // A plain pointer on purpose: this callback stays registered until Close, and a counted one
    // would keep the view from ever being destroyed.
    self->pageSubscription_ = self->connection_->Subscribe(
        self->sessionId_, [raw = self.Get()](const std::string& m, const Json& p) { raw->OnPageEvent(m, p); });
    self->Send("Page.enable", Json::object());
    self->Send("Runtime.enable", Json::object());
    self->Send("Network.enable", Json::object());
    self->Send("Inspector.enable", Json::object());
    self->Send("Page.setLifecycleEventsEnabled", {{"enabled", true}});
    self->Send("Runtime.addBinding", {{"name", kPageBindingName}});
    // Registered for documents to come; runImmediately also runs it in the blank page that is
    // already there.
    self->Send("Page.addScriptToEvaluateOnNewDocument", {{"source", WebViewObjectScript()}, {"runImmediately", true}});
    // Pauses document requests alone before they are sent; they come back as Fetch.requestPaused.
    // With handleAuthRequests, credential questions arrive as Fetch.authRequired.
    self->Send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}})},
                                {"handleAuthRequests", true}});
    // The answer to the last set-up command means the page is ready for the host.
    self->Send("Runtime.evaluate", {{"expression", "navigator.userAgent"}, {"returnByValue", true}},
               [self, done, fail](HRESULT hr, const Json& result) {
                 if (FAILED(hr)) return fail(hr);
                 if (self->closed_) return done(E_ABORT);
                 // Stored before started_ is set: get_Settings refuses until then, so the host
                 // does not see an empty user agent.
                 self->settings_->SetDefaultUserAgent(JsonString(JsonMember(result, "result"), "value"));
                 // From here on CheckOpen lets the host's calls through.
                 self->started_ = true;
                 done(S_OK);
               });
  };
  auto create = [self, done, fail, attach](HRESULT hr, const Json& result) {
    if (FAILED(hr)) return fail(hr);
    if (self->closed_) return done(E_ABORT);
    self->targetId_ = JsonString(result, "targetId");
    if (self->targetId_.empty()) return fail(E_FAIL);
    // Sent on the connection itself, since the page has no session yet. With flatten, the page's
    // messages travel on this same connection, marked with the session id.
    self->connection_->Send("Target.attachToTarget", {{"targetId", self->targetId_}, {"flatten", true}}, attach);
  };
  std::string profile = controller_ ? controller_->ProfileName() : std::string();
  bool inPrivate = controller_ && controller_->InPrivate();
  // A named profile is its browser's own profile; a private one lives in a context of its own.
  auto withContext = [self, fail, create](HRESULT hr, std::string contextId) {
    if (FAILED(hr)) return fail(hr);
    Json params = {{"url", "about:blank"}};
    // Without a context id the target is created in the browser's default context.
    if (!contextId.empty()) params["browserContextId"] = contextId;
    self->browserContextId_ = contextId;
    self->SetDownloadFolder(DefaultDownloadFolder());
    self->connection_->Send("Target.createTarget", params, create);
  };
  // Without a private context the chain still begins from the queue, so Start returns before the
  // first target command goes out.
  if (inPrivate) browser_->PrivateContext(connection_, profile, withContext);
  else PostTask(connection_->UiThread(), [withContext] { withContext(S_OK, std::string()); });
}

void WebView::Close() {
  if (closed_) return;
  closed_ = true;
  controller_ = nullptr;
  StopWatchingRenderer();
  if (!targetId_.empty() && connection_->Alive()) connection_->Send("Target.closeTarget", {{"targetId", targetId_}});
  connection_->FailSession(sessionId_);
  connection_->Unsubscribe(pageSubscription_);
  connection_->Unsubscribe(browserSubscription_);
  connection_->RemoveExitHandler(exitSubscription_);
  // The browser ends once none of its web views is left (after a grace).
  ReleaseUse(connection_);
  settings_->Detach();
  if (cookies_) cookies_->Detach();
  if (profile_) profile_->Detach();
  for (auto& [guid, operation] : downloads_) operation->Detach();
  downloads_.clear();
  DestroyFrames();
  auto receivers = Receivers().find(this);
  if (receivers != Receivers().end()) {
    for (auto& [name, receiver] : receivers->second) receiver->Detach();
    Receivers().erase(receivers);
  }
  waitingSteps_.clear();
  answersPending_ = 0;
  historyRetries_.clear();
  pendingResources_.clear();
  popupDecisions_.clear();
  navigation_.reset();
}

void WebView::OnPageEvent(const std::string& method, const Json& params) {
  if (closed_) return;
  ComPtr<WebView> self(this);  // a handler may release the last outside reference
  OnFrameEvent(method, params);
  if (closed_) return;
  OnRendererEvent(method, params);
  if (method.rfind("Network.", 0) == 0) OnNetworkEvent(method, params);
  if (closed_) return;
  if (method == "Fetch.requestPaused") OnRequestPaused(params);
  else if (method == "Fetch.authRequired") OnAuthRequired(params);
  else if (method == "Page.javascriptDialogOpening") OnDialogOpening(params);
  else if (method == "Page.windowOpen") OnWindowOpen(params);
  else if (method == "Page.frameNavigated") OnFrameNavigated(JsonMember(params, "frame"));
  else if (method == "Page.navigatedWithinDocument") OnNavigatedWithinDocument(params);
  else if (method == "Page.domContentEventFired") {
    OnDomContentLoaded();
    // A document whose script reports its title has told every change up to this event; the
    // title of another one is read.
    if (!titleReported_) RefreshTitle();
  } else if (method == "Page.loadEventFired" ||
             (method == "Page.frameStoppedLoading" && JsonString(params, "frameId") == targetId_)) {
    // The title is current when NavigationCompleted is raised (a page restored from the
    // back-forward cache has no load event, only the end of loading): reported, the changes up
    // to the end of the load handlers are already known; otherwise it is read. A change made
    // later (a pageshow handler, a timer) arrives as a title change of its own.
    if (navigation_ && navigation_->committed && !titleReported_) RefreshTitle();
    OnLoadFinished();
  } else if (method == "Network.loadingFailed") {
    if (JsonString(params, "type") == "Document" && navigation_ && navigation_->errorText.empty() &&
        !JsonBool(params, "canceled"))
      navigation_->errorText = JsonString(params, "errorText");
  } else if (method == "Runtime.bindingCalled") OnBindingCalled(params);
  if (closed_) return;
  auto receivers = Receivers().find(this);
  if (receivers != Receivers().end()) {
    auto it = receivers->second.find(method);
    if (it != receivers->second.end()) {
      ComPtr<DevToolsEventReceiver> receiver = it->second;
      receiver->Deliver(Dump(params));
    }
  }
}

void WebView::OnBrowserEvent(const std::string& method, const Json& params) {
  if (closed_) return;
  ComPtr<WebView> self(this);
  if (method == "Browser.downloadWillBegin") {
    OnDownloadWillBegin(params);
  } else if (method == "Browser.downloadProgress") {
    OnDownloadProgress(params);
  } else if (method == "Target.targetCreated") {
    const Json& info = JsonMember(params, "targetInfo");
    if (JsonString(info, "type") == "page" && JsonString(info, "openerId") == targetId_ && !targetId_.empty())
      OnPopupTarget(JsonString(info, "targetId"));
  } else if (method == "Target.targetInfoChanged") {
    const Json& info = JsonMember(params, "targetInfo");
    if (JsonString(info, "targetId") == targetId_ && !targetId_.empty()) OnPageAddress(JsonString(info, "url"));
  } else if (method == "Target.targetCrashed" && JsonString(params, "targetId") == targetId_) {
    auto args = ProcessFailedArgs::Make(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                        COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, static_cast<int>(JsonNumber(params, "errorCode", -1)),
                                        "renderer");
    ProcessFailed_.Raise(this, args.Get());
  }
}

void WebView::RefreshTitle() {
  ComPtr<WebView> self(this);
  // The page answers from its main thread; one that is busy (a long script, an open dialog) keeps
  // the navigation events waiting only for a while, then the title follows when the page answers.
  auto held = std::make_shared<bool>(true);
  ++answersPending_;
  SetTaskTimeout(kTitleWaitMs, [self, held] {
    if (!*held || self->closed_) return;
    *held = false;
    self->AnswerArrived();
  });
  Send("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}},
       [self, held](HRESULT hr, const Json& result) {
         if (self->closed_) return;
         if (SUCCEEDED(hr)) self->ShowTitle(JsonString(JsonMember(result, "result"), "value"));
         if (*held && !self->closed_) {
           *held = false;
           self->AnswerArrived();
         }
       });
}

void WebView::OnTitleReported(const Json& params, std::string title) {
  // A report of a document that has been replaced since is no news about the current one.
  if (mainContext_ == 0 || static_cast<std::int64_t>(JsonNumber(params, "executionContextId")) != mainContext_) return;
  titleReported_ = true;
  // Raised after the events of the commit that are still waiting for answers.
  ComPtr<WebView> self(this);
  RunInOrder([self, title = std::move(title)] { self->ShowTitle(title); });
}

void WebView::ShowTitle(std::string title) {
  // A document without a title is shown by its address.
  if (title.empty()) title = source_;
  if (title == title_) return;
  title_ = std::move(title);
  auto args = EmptyArgs::Make();
  DocumentTitleChanged_.Raise(this, args.Get());
}

// Ends what depended on the browser, first the running navigation, then the downloads, and tells
// the host last. The view is not closed here; that is left to the host.
void WebView::OnBrowserExit(int status) {
  if (closed_) return;
  ComPtr<WebView> self(this);
  // By the usual convention a status above 128 is 128 plus a signal number: 137 means signal 9.
  bool signalled = status > 128;
  auto args = ProcessFailedArgs::Make(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                      signalled ? COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED
                                                : COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
                                      status, "browser");
  if (navigation_) Complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
  // The browser took its unfinished downloads with it; their operations would otherwise stay in
  // progress for ever.
  auto downloads = std::move(downloads_);
  // The loop below runs over the local map, as an operation's handler may lead back into this view
  // and change downloads_. A moved-from map has no guaranteed content, hence the clear.
  downloads_.clear();
  for (auto& [guid, operation] : downloads) {
    operation->Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED);
    operation->Detach();
  }
  ProcessFailed_.Raise(this, args.Get());
}

void WebView::ApplyZoom(double factor) {
  // Dropped without an error while the view is not open; ApplyBounds, ApplyScriptEnabled and
  // ApplyUserAgent behave the same.
  if (CheckOpen() == S_OK) Send("Emulation.setPageScaleFactor", {{"pageScaleFactor", factor}});
}

void WebView::ApplyBounds(const RECT& bounds) {
  if (CheckOpen() != S_OK) return;
  // Only the size matters to the page: left 10, right 810, top 20, bottom 620 gives 800 by 600.
  LONG width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  // An empty or inverted rectangle keeps the last size. In the protocol, a width or height of 0
  // would switch the override off.
  if (width <= 0 || height <= 0) return;
  Send("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void WebView::ApplyScriptEnabled(bool enabled) {
  // The protocol's switch is the opposite one: enabled scripts are sent as value false.
  if (CheckOpen() == S_OK) SendSetting("Emulation.setScriptExecutionDisabled", {{"value", !enabled}});
}

void WebView::ApplyUserAgent(const std::string& userAgent) {
  if (CheckOpen() == S_OK) SendSetting("Emulation.setUserAgentOverride", {{"userAgent", userAgent}});
}

// Counts the setting as pending until it is answered, so that AfterSettings can hold a step back
// until the page has it.
void WebView::SendSetting(std::string_view method, Json params) {
  ++settingsPending_;
  ComPtr<WebView> self(this);
  Send(method, std::move(params), [self](HRESULT, const Json&) {
    // Failures count as answers too, or one refused setting would block the waiting steps for
    // good. With two settings on their way the counter goes from 2 to 1, then 0, and the second
    // answer runs the steps.
    if (--self->settingsPending_ > 0) return;
    std::deque<std::function<void()>> steps;
    // Swapped out first: a step may queue new ones, which then wait for the next round and do not
    // disturb this loop.
    steps.swap(self->afterSettings_);
    for (auto& step : steps)
      if (!self->closed_) step();
  });
}

// Runs the step at once, inside this call, when no setting is pending; otherwise it waits in line,
// in order of arrival.
void WebView::AfterSettings(std::function<void()> step) {
  if (settingsPending_ > 0) afterSettings_.push_back(std::move(step));
  else step();
}

STDMETHODIMP WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (!settings) return E_POINTER;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return OutObject(ComPtr<ICoreWebView2Settings>(settings_.Get()), settings);
}

STDMETHODIMP WebView::get_Source(LPWSTR* uri) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return OutString(source_, uri);
}

STDMETHODIMP WebView::ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (!javaScript) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // The script goes from the host's text into the message in one pass, instead of through UTF-8,
  // a JSON tree and its writer.
  std::string params = "{\"expression\":";
  AppendJsonString(params, javaScript);
  params += ",\"returnByValue\":true,\"awaitPromise\":false}";
  EvaluateForScriptResult(std::move(params), handler);
  return S_OK;
}

void WebView::EvaluateForScriptResult(std::string params, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
  std::weak_ptr<DevToolsConnection> connection = connection_;
  auto deliver = [done, connection](HRESULT hr, const Json& result, std::u16string valueText) {
    if (!done) return;
    if (FAILED(hr)) {
      done->Invoke(hr, u"null");
    } else if (result.is_object() && result.contains("exceptionDetails")) {
      done->Invoke(kScriptFailed, u"null");
    } else {
      // A long value arrives as its text already; the handler gets that one copy.
      if (valueText.empty()) valueText = Utf8ToUtf16(ResultJson(result));
      done->Invoke(S_OK, valueText.c_str());
      if (auto kept = connection.lock()) kept->KeepValueRoom(std::move(valueText));
    }
  };
  // A closed page answers nothing more; its late commands fail from the queue like the pending ones.
  if (closed_) PostTask(connection_->UiThread(), [deliver] { deliver(kBrowserGone, nullptr, {}); });
  else connection_->SendForValueText("Runtime.evaluate", std::move(params), sessionId_, std::move(deliver));
}

STDMETHODIMP WebView::CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                 ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  // No session means the page's own one.
  return CallDevToolsProtocolMethodForSession(nullptr, methodName, parametersAsJson, handler);
}

// Another session is one the host attached itself (Target.attachToTarget with flatten); the
// browser answers a command to a session it does not know with a protocol error.
STDMETHODIMP WebView::CallDevToolsProtocolMethodForSession(
    LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
    ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  if (!methodName || !*methodName) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  std::string text = Utf8(parametersAsJson);
  // Missing parameters become an empty object. Malformed JSON, and valid JSON that is no object
  // such as [1], are refused before anything is sent.
  Json params = text.empty() ? Json::object() : Json::parse(text, nullptr, false);
  if (params.is_discarded() || !params.is_object()) return E_INVALIDARG;
  ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> done(handler);
  auto deliver = [done](HRESULT hr, const Json& result) {
    // A command that fails without a result object hands the host the text null along with the
    // error code.
    if (done) done->Invoke(hr, Utf8ToUtf16(result.is_null() ? std::string("null") : Dump(result)).c_str());
  };
  std::string session = Utf8(sessionId);
  // The page's own commands take the way through Send and so past RememberPageSetup; those for a
  // session of the host do not concern this page's set-up.
  if (session.empty()) Send(Utf8(methodName), std::move(params), std::move(deliver));
  else connection_->Send(Utf8(methodName), std::move(params), session, std::move(deliver));
  return S_OK;
}

// Asking for a receiver enables nothing in the browser: events of a protocol domain that Start
// does not switch on arrive once the host has enabled it.
STDMETHODIMP WebView::GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                       ICoreWebView2DevToolsProtocolEventReceiver** receiver) {
  if (!eventName || !*eventName) return E_INVALIDARG;
  if (!receiver) return E_POINTER;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // Asking again for the same name gives the same receiver, so the subscribers of one event share
  // one list.
  auto& slot = Receivers()[this][Utf8(eventName)];
  if (!slot) slot = DevToolsEventReceiver::Make(static_cast<ICoreWebView2*>(this));
  return OutObject(ComPtr<ICoreWebView2DevToolsProtocolEventReceiver>(slot.Get()), receiver);
}

STDMETHODIMP WebView::get_BrowserProcessId(UINT32* value) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // A browser that has ended has no process: its id may already name another one.
  return OutValue<UINT32>(connection_->Running() ? static_cast<UINT32>(connection_->BrowserPid()) : 0, value);
}

STDMETHODIMP WebView::get_DocumentTitle(LPWSTR* title) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return OutString(title_, title);
}

STDMETHODIMP WebView::get_CookieManager(ICoreWebView2CookieManager** cookieManager) {
  if (!cookieManager) return E_POINTER;
  *cookieManager = nullptr;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // Made at the first request and kept, so that later calls return the same object; Close detaches
  // it.
  if (!cookies_) cookies_ = CookieManager::Make(this);
  return OutObject(ComPtr<ICoreWebView2CookieManager>(cookies_.Get()), cookieManager);
}

STDMETHODIMP WebView::get_Environment(ICoreWebView2Environment** environment) {
  if (!environment) return E_POINTER;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return OutObject(ComPtr<ICoreWebView2Environment>(environment_.Get()), environment);
}

// Members the headless browser has nothing behind yet: they answer neutrally or refuse.
STDMETHODIMP WebView::OpenDevToolsWindow() { return CheckOpen(); }
// This state and playingAudio_ are the last ones the page script reported to OnBindingCalled.
STDMETHODIMP WebView::get_ContainsFullScreenElement(BOOL* value) { return OutValue<BOOL>(fullScreen_, value); }
STDMETHODIMP WebView::OpenTaskManagerWindow() { return CheckOpen(); }
STDMETHODIMP WebView::get_IsMuted(BOOL* value) { return OutValue<BOOL>(muted_, value); }
STDMETHODIMP WebView::get_IsDocumentPlayingAudio(BOOL* value) { return OutValue<BOOL>(playingAudio_, value); }
STDMETHODIMP WebView::get_IsDefaultDownloadDialogOpen(BOOL* value) { return OutValue<BOOL>(FALSE, value); }
STDMETHODIMP WebView::OpenDefaultDownloadDialog() { return CheckOpen(); }
STDMETHODIMP WebView::CloseDefaultDownloadDialog() { return CheckOpen(); }
STDMETHODIMP WebView::get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) {
  return OutValue(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_RIGHT, value);
}
// The wanted corner is not stored; the getter goes on answering top right.
STDMETHODIMP WebView::put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) {
  return CheckOpen();
}
// No dialog is ever shown, so the margin is only kept for the host.
STDMETHODIMP WebView::get_DefaultDownloadDialogMargin(POINT* value) { return OutValue(downloadDialogMargin_, value); }
STDMETHODIMP WebView::put_DefaultDownloadDialogMargin(POINT value) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  downloadDialogMargin_ = value;
  return S_OK;
}
// The headless browser shows no context menu and the protocol reports none being asked for:
// there is nothing to raise this event from.
STDMETHODIMP WebView::add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*, EventRegistrationToken*) {
  return E_NOTIMPL;
}
STDMETHODIMP WebView::remove_ContextMenuRequested(EventRegistrationToken) { return E_NOTIMPL; }
// The text last reported by the page; StatusBarTextChanged is raised when it changes.
STDMETHODIMP WebView::get_StatusBarText(LPWSTR* value) { return OutString(statusText_, value); }
STDMETHODIMP WebView::get_Profile(ICoreWebView2Profile** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // Built once. The name, privacy and path found at the first call stay with the object.
  if (!profile_) {
    std::string name = controller_ ? controller_->ProfileName() : std::string();
    bool inPrivate = controller_ && controller_->InPrivate();
    // A named profile keeps its data in the default profile folder of its own browser.
    std::string path = inPrivate ? environment_->UserDataFolder() + "/" + (name.empty() ? "Default" : name)
                                 : browser_->UserDataFolder() + "/Default";
    profile_ = Profile::Make(this, name, inPrivate, std::move(path));
  }
  return OutObject(ComPtr<ICoreWebView2Profile>(profile_.Get()), value);
}

// The browser cannot mute a page over the protocol: the page script mutes its media elements, in
// the documents there are now and, through a script for new documents, in those still to come.
STDMETHODIMP WebView::put_IsMuted(BOOL value) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  bool muted = value != FALSE;
  // No change, so no command and no IsMutedChanged.
  if (muted == muted_) return S_OK;
  muted_ = muted;
  std::string script = SetMutedScript(muted);
  // One evaluation for each known script context: without a contextId the script would run in the
  // main frame alone and leave embedded frames as they were.
  for (auto& [contextId, frameId] : contexts_) Send("Runtime.evaluate", {{"expression", script}, {"contextId", contextId}});
  if (contexts_.empty()) Send("Runtime.evaluate", {{"expression", script}});
  ComPtr<WebView> self(this);
  if (muted) {
    // The identifier needed to remove the script again comes with the answer, and the host may
    // have changed its mind by then. Mute followed quickly by unmute finds muteScriptId_ empty
    // below, removes nothing there, and leaves the removal to this completion, which sees muted_
    // false.
    Send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, [self](HRESULT hr, const Json& result) {
      std::string id = JsonString(result, "identifier");
      if (FAILED(hr) || id.empty() || self->closed_) return;
      // Unmuted (or muted once more) while the script was on its way: it is not wanted.
      if (!self->muted_ || !self->muteScriptId_.empty()) return self->Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}});
      self->muteScriptId_ = id;
    });
  } else if (!muteScriptId_.empty()) {
    Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", muteScriptId_}});
    muteScriptId_.clear();
  }
  // Posted, so that the event comes after this call has returned and does not run host code in the
  // middle of the setter.
  PostTask(connection_->UiThread(), [self] {
    if (self->closed_) return;
    auto args = EmptyArgs::Make();
    self->IsMutedChanged_.Raise(self.Get(), args.Get());
  });
  return S_OK;
}

void WebView::ApplyColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) {
  if (CheckOpen() != S_OK) return;
  const char* value = scheme == COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT  ? "light"
                      : scheme == COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK ? "dark"
                                                                           : "";
  // Sent as a setting, so steps queued with AfterSettings wait until the page has the new scheme.
  SendSetting("Emulation.setEmulatedMedia", {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", value}}})}});
}

}  // namespace lumiq::runtime
