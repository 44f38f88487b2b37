// A renderer that stops answering. While a navigation waits on the page, the page is asked a
// trivial question every probe interval; a question left unanswered for the unresponsive time
// (an open script dialog does not count) is reported as ProcessFailed with the unresponsive-renderer
// kind, once per hang. A document committed meanwhile comes from a renderer that works: the
// question to the previous one no longer counts.
#include <algorithm>
#include <chrono>
#include <string_view>

#include "platform/queue.h"
#include "runtime/eventargs.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

constexpr UINT kProbeIntervalMs = 1000;
constexpr std::chrono::seconds kUnresponsiveAfter{5};

// Commands that set a page session up, as the page keeps them: replayed in their order on a page
// that replaces a hung one. Of a kind that overrides the previous command, only the latest is kept.
struct PageSetupCommand {
  std::string_view method;
  bool latestOnly;
};
constexpr PageSetupCommand kPageSetup[] = {
    {"Page.enable", true},
    {"Runtime.enable", true},
    {"Network.enable", true},
    {"Inspector.enable", true},
    {"Page.setLifecycleEventsEnabled", true},
    {"Runtime.addBinding", false},
    // Their identifiers count up per page, so replaying every add and remove in order gives the
    // new page the identifiers the host was given.
    {"Page.addScriptToEvaluateOnNewDocument", false},
    {"Page.removeScriptToEvaluateOnNewDocument", false},
    {"Fetch.enable", true},
    {"Emulation.setPageScaleFactor", true},
    {"Emulation.setDeviceMetricsOverride", true},
    {"Emulation.setScriptExecutionDisabled", true},
    {"Emulation.setUserAgentOverride", true},
    {"Emulation.setEmulatedMedia", true},
};

}  // namespace

void WebView::RememberPageSetup(std::string_view method, const Json& params) {
  for (const PageSetupCommand& command : kPageSetup) {
    if (command.method != method) continue;
    // The latest of an overriding kind goes last, where it took effect.
    if (command.latestOnly)
      std::erase_if(pageSetup_, [&](const auto& kept) { return kept.first == method; });
    pageSetup_.emplace_back(std::string(method), params);
    return;
  }
}

// Closing the hung page ends its renderer at once (the browser does not wait for a page that does
// not answer); the view then goes on with a fresh page of the same browser context, set up as the
// old one was. The view object, its handlers and its settings stay as they are.
void WebView::ReplaceHungPage(std::function<void()> then) {
  ComPtr<WebView> self(this);
  StopWatchingRenderer();
  const std::uint64_t generation = hang_.generation + 1;  // the old page's answers are stale
  hang_ = HangWatch{};
  hang_.generation = generation;
  if (navigation_) Complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  connection_->Send("Target.closeTarget", {{"targetId", targetId_}});
  targetId_.clear();  // what the browser still tells of the old page is no longer this view's
  connection_->FailSession(sessionId_);
  connection_->Unsubscribe(pageSubscription_);
  pageSubscription_ = 0;
  sessionId_.clear();
  DestroyFrames();
  contexts_.clear();
  frameOrigins_.clear();
  historyIndex_ = -1;  // the fresh page has a history of its own
  Json params = {{"url", "about:blank"}};
  if (!browserContextId_.empty()) params["browserContextId"] = browserContextId_;
  auto attached = [self, then](HRESULT hr, const Json& result) {
    if (self->closed_) return;
    self->sessionId_ = SUCCEEDED(hr) ? JsonString(result, "sessionId") : std::string();
    if (self->sessionId_.empty()) return then();  // the navigation then fails as on a gone page
    self->pageSubscription_ = self->connection_->Subscribe(
        self->sessionId_, [raw = self.Get()](const std::string& m, const Json& p) { raw->OnPageEvent(m, p); });
    for (const auto& [method, commandParams] : self->pageSetup_)
      self->connection_->Send(method, commandParams, self->sessionId_, nullptr);
    // The page answers in order: once this one is answered, the set-up is in place.
    self->connection_->Send("Runtime.evaluate", {{"expression", "0"}}, self->sessionId_,
                            [self, then](HRESULT, const Json&) {
                              if (!self->closed_) then();
                            });
  };
  connection_->Send("Target.createTarget", std::move(params), [self, then, attached](HRESULT hr, const Json& result) {
    if (self->closed_) return;
    const std::string targetId = SUCCEEDED(hr) ? JsonString(result, "targetId") : std::string();
    if (targetId.empty()) return then();
    self->targetId_ = targetId;
    self->connection_->Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, attached);
  });
}

void WebView::WatchRenderer() {
  if (hang_.timer != 0 || closed_) return;
  hang_.timer = SetTaskTimer(kProbeIntervalMs, [this] { ProbeRenderer(); });
}

void WebView::StopWatchingRenderer() {
  if (hang_.timer != 0) KillTaskTimer(hang_.timer);
  hang_.timer = 0;
}

void WebView::ProbeRenderer() {
  if (closed_) return StopWatchingRenderer();
  ComPtr<WebView> self(this);  // a ProcessFailed handler may release the last outside reference
  const auto now = std::chrono::steady_clock::now();
  if (hang_.probing) {
    if (!hang_.reported && !hang_.dialogOpen && now - hang_.probeSent >= kUnresponsiveAfter) {
      hang_.reported = true;
      auto args = ProcessFailedArgs::Make(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                          COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0, "renderer");
      ProcessFailed_.Raise(this, args.Get());
    }
    return;
  }
  if (!navigation_) return StopWatchingRenderer();
  if (hang_.dialogOpen) return;
  hang_.probing = true;
  hang_.probeSent = now;
  const std::uint64_t generation = hang_.generation;
  Send("Runtime.evaluate", {{"expression", "0"}}, [self, generation](HRESULT, const Json&) {
    // Any answer, an error too, comes from a renderer that is working again.
    if (self->hang_.generation != generation) return;
    self->hang_.probing = false;
    self->hang_.reported = false;
  });
}

void WebView::OnRendererEvent(const std::string& method, const Json& params) {
  if (method == "Page.javascriptDialogOpening") {
    hang_.dialogOpen = true;
  } else if (method == "Page.javascriptDialogClosed") {
    hang_.dialogOpen = false;
    hang_.probeSent = std::chrono::steady_clock::now();
  } else if (method == "Page.frameNavigated" && !JsonMember(params, "frame").contains("parentId")) {
    ++hang_.generation;
    hang_.probing = false;
    hang_.reported = false;
  }
}

}  // namespace lumiq::runtime
