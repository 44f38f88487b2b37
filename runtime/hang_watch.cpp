// A renderer that stops answering. While a navigation waits on the page, the page is asked a
// trivial question every probe interval; a question left unanswered for the unresponsive time
// (an open script dialog does not count) is reported as ProcessFailed with the unresponsive-renderer
// kind, once per hang. A document committed meanwhile comes from a renderer that works: the
// question to the previous one no longer counts.
#include <chrono>

#include "platform/queue.h"
#include "runtime/eventargs.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

constexpr UINT kProbeIntervalMs = 1000;
constexpr std::chrono::seconds kUnresponsiveAfter{5};

}  // namespace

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
