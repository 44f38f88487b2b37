// Web messages: the page's chrome.webview.postMessage arrives through the page binding; the host's
// messages are delivered to the document's "message" listeners by an evaluation.
#include "runtime/controller.h"
#include "runtime/eventargs.h"
#include "runtime/frames.h"
#include "runtime/page_scripts.h"
#include "runtime/settings.h"
#include "runtime/webview.h"

namespace lumiq::runtime {

// The page script's own reports and the page's messages share one binding, so the payload's keys
// decide: the first match wins, and only what no branch claims goes on as a web message.
void WebView::OnBindingCalled(const Json& params) {
  if (JsonString(params, "name") != kPageBindingName) return;
  // Parsing without exceptions turns malformed text into a discarded value, which passes none of
  // the is_object tests below.
  Json payload = Json::parse(JsonString(params, "payload"), nullptr, false);
  if (payload.is_object() && payload.contains("title")) return OnTitleReported(params, JsonString(payload, "title"));
  if (payload.is_object() && payload.contains("status")) {
    std::string text = JsonString(payload, "status");
    if (text == statusText_) return;
    // Stored before the event is raised, so a handler that calls get_StatusBarText reads the new
    // text.
    statusText_ = text;
    auto args = EmptyArgs::Make();
    return StatusBarTextChanged_.Raise(this, args.Get());
  }
  if (payload.is_object() && payload.contains("fullscreen")) {
    bool value = JsonBool(payload, "fullscreen");
    if (value == fullScreen_) return;
    fullScreen_ = value;
    auto args = EmptyArgs::Make();
    return ContainsFullScreenElementChanged_.Raise(this, args.Get());
  }
  if (payload.is_object() && payload.contains("audio")) {
    bool value = JsonBool(payload, "audio");
    if (value == playingAudio_) return;
    playingAudio_ = value;
    auto args = EmptyArgs::Make();
    return IsDocumentPlayingAudioChanged_.Raise(this, args.Get());
  }
  if (payload.is_object() && payload.contains("permission")) return OnPermissionAsked(payload);
  if (payload.is_object() && payload.contains("moveFocus")) {
    // The temporary ComPtr keeps the controller alive during the call, even if a host handler
    // releases it; after Close the pointer is null and the report is dropped.
    if (controller_) ComPtr<Controller>(controller_)->OnMoveFocusAsked(JsonString(payload, "moveFocus"));
    return;
  }
  if (payload.is_object() && payload.contains("key")) {
    if (controller_) ComPtr<Controller>(controller_)->OnKeyReported(payload);
    return;
  }
  if (JsonBool(payload, "close")) {
    auto args = EmptyArgs::Make();
    return WindowCloseRequested_.Raise(this, args.Get());
  }
  // Tested only here, so that titles, keys, permissions and the other reports above still work
  // while the host has web messages turned off.
  if (!payload.is_object() || !settings_->WebMessagesEnabled()) return;
  if (!JsonBool(payload, "top")) {
    // A message from a context that belongs to no known frame is dropped; it is not raised on the
    // web view instead.
    if (Frame* frame = FrameOfContext(static_cast<std::int64_t>(JsonNumber(params, "executionContextId"))))
      ComPtr<Frame>(frame)->OnMessage(JsonString(payload, "source"), JsonMember(payload, "message"));
    return;
  }
  auto args = WebMessageArgs::Make(JsonString(payload, "source"), JsonMember(payload, "message"));
  WebMessageReceived_.Raise(this, args.Get());
}

// S_OK means accepted, not delivered: with web messages turned off the message is dropped, and the
// evaluation's outcome is not awaited.
HRESULT WebView::PostToPage(const Json& message) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (!settings_->WebMessagesEnabled()) return S_OK;
  Send("Runtime.evaluate", {{"expression", DispatchMessageScript(Dump(message))}});
  return S_OK;
}

STDMETHODIMP WebView::PostWebMessageAsJson(LPCWSTR webMessageAsJson) {
  if (!webMessageAsJson) return E_INVALIDARG;
  Json message = Json::parse(Utf8(webMessageAsJson), nullptr, false);
  // Bad JSON is refused before PostToPage checks the state, so a closed view also answers
  // E_INVALIDARG for it.
  if (message.is_discarded()) return E_INVALIDARG;
  return PostToPage(message);
}

STDMETHODIMP WebView::PostWebMessageAsString(LPCWSTR webMessageAsString) {
  if (!webMessageAsString) return E_INVALIDARG;
  // Wrapped as a JSON string, not parsed: the text 5 reaches the page as "5", where
  // PostWebMessageAsJson would deliver the number 5.
  return PostToPage(Json(Utf8(webMessageAsString)));
}

}  // namespace lumiq::runtime
