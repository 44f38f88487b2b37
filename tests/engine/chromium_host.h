// A browser component driven against the real engine runtime and Chromium: the runtime is the
// component's loader library, pages come from a local HTTP server, and every component event is
// recorded as a short text for the test to look for.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ole.h"
#include "platform/strings.h"
#include "tests/engine/component_host.h"
#include "tests/support/httpserver/httpserver.h"

namespace lumiq::test {

// Generous: a cold browser start takes about a second, and a loaded machine may be much slower.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  // WebView2 delivers its callbacks through the message loop of the thread that created it, so a
  // wait has to pump messages; a plain sleep would hold back the very event it waits for.
  return PumpUntil(done, timeout);
}

// Takes over a string that an engine getter allocated and frees it on return, so each pointer may
// be passed here once and not used afterwards. Handlers ignore the getter's result, so the pointer
// can still be null here.
inline std::string Text(LPWSTR s) {
  CoTaskMemString owned = CoTaskMemString::Adopt(s);
  return Utf16ToUtf8(owned.View());
}

// The folder of the built engine runtime, which holds it under the loader's file name.
inline std::filesystem::path RuntimeFolder() { return std::filesystem::path(LUMIQ_RUNTIME_LIBRARY).parent_path(); }

// Every component event of one component, as "<event> <values>" in the order they arrived.
struct EventRecord {
  // Only appended to by the handlers. Open keeps an index into it while it waits, so clearing it
  // during a wait would break that search.
  std::vector<std::string> seen;

  // Matches at the start of the text only: "NavigationStarting" does not count
  // "FrameNavigationStarting". With "Enter", "Exit", "Enter" recorded, Count("Enter") is 2. A
  // prefix that ends inside an address also counts longer addresses.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& s : seen) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  bool Has(const std::string& prefix) const { return Count(prefix) > 0; }
  // Searches from the newest event back and gives null when nothing matches. The pointer refers
  // into the vector, so the next recorded event may invalidate it; copy the text before pumping
  // again.
  const std::string* Last(const std::string& prefix) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return &*it;
    return nullptr;
  }

  // Assigns a recording handler to every component event; handlers a test assigns later replace them.
  void Attach(TCustomLumiqEdgeBrowser& b) {
    // Every handler holds a copy of this lambda and with it the address of the record. The record
    // must stay in place and outlive the component, or at least its handlers.
    auto add = [this](std::string s) { seen.push_back(std::move(s)); };
    auto n = [](UINT64 v) { return std::to_string(v); };
    b.OnCreateWebViewCompleted = [=](EdgeSender, HRESULT hr) { add("CreateWebViewCompleted " + HResultText(hr)); };
    b.OnExecuteScript = [=](EdgeSender, HRESULT hr, std::u16string_view json) {
      add("ExecuteScript " + HResultText(hr) + " " + Utf16ToUtf8(json));
    };
    b.OnCallDevToolsProtocolMethod = [=](EdgeSender, HRESULT hr, const std::u16string& json) {
      add("CallDevToolsProtocolMethod " + HResultText(hr) + " " + Utf16ToUtf8(json));
    };
    b.OnPrintToPdfCompleted = [=](EdgeSender, HRESULT hr, int ok) {
      add("PrintToPdfCompleted " + HResultText(hr) + " " + std::to_string(ok));
    };
    b.OnCapturePreviewCompleted = [=](EdgeSender, HRESULT hr) { add("CapturePreviewCompleted " + HResultText(hr)); };
    b.OnEnter = [=](EdgeSender) { add("Enter"); };
    b.OnExit = [=](EdgeSender) { add("Exit"); };
    // Open searches for this exact form, address first and "#" plus the id at the end, so the two
    // must change together. If a getter fails, the event is still recorded, with id 0.
    b.OnNavigationStarting = [=](EdgeSender, TNavigationStartingEventArgs* a) {
      LPWSTR uri = nullptr;
      UINT64 id = 0;
      a->ArgsInterface()->get_Uri(&uri);
      a->ArgsInterface()->get_NavigationId(&id);
      add("NavigationStarting " + Text(uri) + " #" + n(id));
    };
    // Gives "NavigationCompleted ok #7" or "NavigationCompleted failed 9 #7". The id stays last
    // because Open compares the end of the text.
    b.OnNavigationCompleted = [=](EdgeSender, bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
      add("NavigationCompleted " + std::string(ok ? "ok" : "failed " + std::to_string(status)) + " #" + n(id));
    };
    b.OnSourceChanged = [=](EdgeSender, bool isNew) { add(std::string("SourceChanged ") + (isNew ? "new" : "same")); };
    b.OnHistoryChanged = [=](EdgeSender) { add("HistoryChanged"); };
    b.OnContentLoading = [=](EdgeSender, bool error, UINT64 id) {
      add("ContentLoading " + std::string(error ? "error" : "page") + " #" + n(id));
    };
    b.OnDocumentTitleChanged = [=](EdgeSender, const std::u16string& title) {
      add("DocumentTitleChanged " + Utf16ToUtf8(title));
    };
    b.OnNewWindowRequested = [=](EdgeSender, TNewWindowRequestedEventArgs* a) {
      LPWSTR uri = nullptr;
      a->ArgsInterface()->get_Uri(&uri);
      a->ArgsInterface()->put_Handled(TRUE);  // no window of the browser's own
      add("NewWindowRequested " + Text(uri));
    };
    b.OnFrameNavigationStarting = [=](EdgeSender, TNavigationStartingEventArgs*) { add("FrameNavigationStarting"); };
    b.OnFrameNavigationCompleted = [=](EdgeSender, bool, COREWEBVIEW2_WEB_ERROR_STATUS, UINT64) {
      add("FrameNavigationCompleted");
    };
    // The event is recorded even when the request cannot be had; the text then carries no address,
    // so a count of the event stays right.
    b.OnWebResourceRequested = [=](EdgeSender, TWebResourceRequestedEventArgs* a) {
      ComPtr<ICoreWebView2WebResourceRequest> request;
      LPWSTR uri = nullptr;
      if (SUCCEEDED(a->ArgsInterface()->get_Request(request.put())) && request) request->get_Uri(&uri);
      add("WebResourceRequested " + Text(uri));
    };
    b.OnScriptDialogOpening = [=](EdgeSender, TScriptDialogOpeningEventArgs* a) {
      LPWSTR message = nullptr;
      a->ArgsInterface()->get_Message(&message);
      add("ScriptDialogOpening " + Text(message));
    };
    b.OnStatusBarTextChanged = [=](EdgeSender) { add("StatusBarTextChanged"); };
    b.OnPermissionRequested = [=](EdgeSender, TPermissionRequestedEventArgs* a) {
      // Starts at zero, so a failing getter records 0 and not an undefined value.
      COREWEBVIEW2_PERMISSION_KIND kind{};
      a->ArgsInterface()->get_PermissionKind(&kind);
      add("PermissionRequested " + std::to_string(kind));
    };
    b.OnProcessFailed = [=](EdgeSender, TProcessFailedEventArgs2* a) {
      COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
      a->ArgsInterface()->get_ProcessFailedKind(&kind);
      add("ProcessFailed " + std::to_string(kind));
    };
    // The message is kept as JSON, so a posted string hi is recorded with its quotes, as "hi".
    b.OnWebMessageReceived = [=](EdgeSender, TWebMessageReceivedEventArgs* a) {
      LPWSTR json = nullptr;
      a->ArgsInterface()->get_WebMessageAsJson(&json);
      add("WebMessageReceived " + Text(json));
    };
    b.OnContainsFullScreenElementChanged = [=](EdgeSender, bool full) {
      add(std::string("ContainsFullScreenElementChanged ") + (full ? "true" : "false"));
    };
    b.OnWindowCloseRequested = [=](EdgeSender) { add("WindowCloseRequested"); };
    // std::to_string writes six decimals: a factor of 1.5 is recorded as "ZoomFactorChanged
    // 1.500000".
    b.OnZoomFactorChanged = [=](EdgeSender, double zoom) { add("ZoomFactorChanged " + std::to_string(zoom)); };
    b.OnAcceleratorKeyPressed = [=](EdgeSender, TAcceleratorKeyPressedEventArgs*) { add("AcceleratorKeyPressed"); };
    b.OnWebResourceResponseReceived = [=](EdgeSender, TWebResourceResponseReceivedEventArgs* a) {
      ComPtr<ICoreWebView2WebResourceRequest> request;
      LPWSTR uri = nullptr;
      if (SUCCEEDED(a->ArgsInterface()->get_Request(request.put())) && request) request->get_Uri(&uri);
      add("WebResourceResponseReceived " + Text(uri));
    };
    b.OnDOMContentLoaded = [=](EdgeSender, UINT64 id) { add("DOMContentLoaded #" + n(id)); };
    b.OnDownloadStarting = [=](EdgeSender, TDownloadStartingEventArgs* a) {
      a->ArgsInterface()->put_Cancel(TRUE);  // nothing lands in a folder of the machine
      add("DownloadStarting");
    };
    b.OnFrameCreated = [=](EdgeSender, TFrameCreatedEventArgs* a) {
      ComPtr<ICoreWebView2Frame> frame;
      LPWSTR name = nullptr;
      if (SUCCEEDED(a->ArgsInterface()->get_Frame(frame.put())) && frame) frame->get_Name(&name);
      add("FrameCreated " + Text(name));
    };
    b.OnClientCertificateRequested = [=](EdgeSender, TClientCertificateRequestedEventArgs*) {
      add("ClientCertificateRequested");
    };
    // Answers the challenge inside the handler with fixed credentials, so that no login prompt of
    // the browser waits for a user.
    b.OnBasicAuthenticationRequested = [=](EdgeSender, TBasicAuthenticationRequestedEventArgs* a) {
      ComPtr<ICoreWebView2BasicAuthenticationResponse> response;
      if (SUCCEEDED(a->ArgsInterface()->get_Response(response.put())) && response) {
        response->put_UserName(u"lumiq");
        response->put_Password(u"secret");
      }
      add("BasicAuthenticationRequested");
    };
    b.OnIsDefaultDownloadDialogOpenChanged = [=](EdgeSender) { add("IsDefaultDownloadDialogOpenChanged"); };
    b.OnIsDocumentPlayingAudioChanged = [=](EdgeSender) { add("IsDocumentPlayingAudioChanged"); };
    b.OnIsMutedChanged = [=](EdgeSender) { add("IsMutedChanged"); };
    // The protocol event's name comes before its parameters, so a test can look for one kind of
    // event by prefix without knowing the JSON.
    b.OnDevToolsProtocolEventReceived = [=](EdgeSender, const std::u16string& name, const std::u16string& json) {
      add("DevToolsProtocolEventReceived " + Utf16ToUtf8(name) + " " + Utf16ToUtf8(json));
    };
  }
};

// Tests build a component with MakeBrowser, attach an EventRecord, call Create and then Open
// pages. Create keeps the attached handler working, and Open depends on the recorded navigation
// events.
class ChromiumComponentFixture : public ComponentHostFixture {
 protected:
  // A component as the control sets it up, finding the runtime in its own folder.
  std::unique_ptr<TLumiqEdgeBrowser> MakeBrowser() {
    // Nothing is started here; the paths only have to be set before creation. Two components made
    // in one test share the same user data folder.
    auto browser = std::make_unique<TLumiqEdgeBrowser>(parent_);
    browser->InitializeDefaults();
    browser->SetWebView2LoaderPath(RuntimeFolder().u16string());
    browser->SetUserDataFolder((root_ / "udf").u16string());
    return browser;
  }

  // Starts the creation and waits for its completion event; its result.
  static HRESULT Create(TCustomLumiqEdgeBrowser& browser) {
    std::optional<HRESULT> result;
    TWebViewStatusEvent before = browser.OnCreateWebViewCompleted;
    // Put in place before CreateWebView because a refused attempt can complete inside that call.
    // The earlier handler is called as well, so an attached record still sees the event.
    browser.OnCreateWebViewCompleted = [&](EdgeSender s, HRESULT hr) {
      result = hr;
      if (before) before(s, hr);
    };
    browser.CreateWebView();
    EXPECT_TRUE(WaitFor([&] { return result.has_value(); }));
    // The temporary handler refers to locals of this function, so it must be gone before the
    // return, after a timeout too; a late completion would otherwise write to a dead stack frame.
    browser.OnCreateWebViewCompleted = before;
    // Marks that no completion arrived. As an HRESULT it has the failure bit set, so it never
    // passes for success.
    return result.value_or(HR(0xDEADBEEF));
  }

  // Navigates and waits until that navigation (the one that started with this address) completes,
  // successfully or not; false when it did not.
  static bool Open(TCustomLumiqEdgeBrowser& browser, EventRecord& events, const std::string& url) {
    // Only events from here on count, so an earlier visit to the same address cannot satisfy the
    // wait.
    const std::size_t from = events.seen.size();
    // Navigate also returns false while the engine does not exist yet, so the component must be
    // created first.
    if (!browser.Navigate(Utf8ToUtf16(url))) return false;
    // The closing " #" makes the address match whole: "/a" does not match "/ab". The address must
    // be spelled as the engine reports it, for instance with the final slash after a bare host.
    const std::string starting = "NavigationStarting " + url + " #";
    // Each poll scans again from the saved index, first for the start and its id, then for a
    // completion ending in that id. The "#" belongs to the id, so "#7" does not match "#17".
    // Completions of other navigations are passed over.
    return WaitFor([&] {
      std::string id;
      for (std::size_t i = from; i < events.seen.size(); ++i) {
        const std::string& e = events.seen[i];
        if (e.rfind(starting, 0) == 0) id = e.substr(e.rfind('#'));
        if (!id.empty() && e.rfind("NavigationCompleted ", 0) == 0 && e.size() > id.size() &&
            e.compare(e.size() - id.size(), id.size(), id) == 0)
          return true;
      }
      return false;
    });
  }

  // Waits until an event of this prefix has arrived more often than `before`.
  static bool Arrives(const EventRecord& events, const std::string& prefix, int before = 0) {
    // Take Count before the action and pass it as `before`; with the default 0, an event that
    // arrived earlier ends the wait at once.
    return WaitFor([&] { return events.Count(prefix) > before; });
  }

  // Belongs to the fixture, so it outlives the components that are local to a test body.
  HttpServer server_;
};

}  // namespace lumiq::test
