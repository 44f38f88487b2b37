/*
 * Exercises a profile on a live engine with a local HTTP server: where downloads land, how they
 * pause, resume, cancel and fail, and whether colour scheme and data clearing reach the page. Most
 * download tests serve a body that stops at a gate, start it by navigating, act on the operation
 * while it is unfinished and then open the gate. State read from an operation is compared with
 * events counted while WaitFor pumps the queue, since the two may change at different moments. The
 * fixture creates the engine before it takes the profile from its web view.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/oledate.h"
#include "runtime/downloads.h"
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so tests may use engine and profile
  // unchecked.
  void SetUp() override {
    ASSERT_EQ(engine.Create(), S_OK);
    // The profile is reachable only from this later version of the web view interface, hence the
    // query.
    ComPtr<ICoreWebView2_13> view13;
    ASSERT_EQ(engine.webView.As(&view13), S_OK);
    ASSERT_EQ(view13->get_Profile(profile.put()), S_OK);
    log.Attach(engine.webView.Get());
    server.Serve("/page", "<title>page</title>");
    // The attachment disposition is what turns a navigation to this address into a download.
    server.Serve("/report", HttpResponse{200, "text/plain", "report body", {{"Content-Disposition", "attachment; filename=\"report.txt\""}}});
    // Still arriving when the host cancels it: the rest of the body waits for a gate never opened.
    // (The browser begins a download once it has enough bytes to tell their type.)
    HttpResponse slow{200, "text/plain", std::string(2048, 's'), {{"Content-Disposition", "attachment; filename=\"slow.txt\""}}};
    // Half of the 2048 bytes go out at once. The gate on the next line is held by the response
    // alone, so nothing can open it later.
    slow.bodyBytesBeforeDelay = 1024;
    slow.bodyGate = std::make_shared<std::atomic<bool>>(false);
    server.Serve("/slow-report", slow);
  }
  // Declared first and so destroyed last: the profile pointer below is released before the engine
  // goes.
  Engine engine;
  ComPtr<ICoreWebView2Profile> profile;
  NavigationLog log;
  HttpServer server;
};

// What the handlers saw of one download, copied into plain strings. They write through a raw
// pointer, so it must stay alive until the download has ended and the subscription is removed.
struct Download {
  std::string uri;
  std::string path;
  std::string mimeType, disposition;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  std::string estimatedEnd;
  bool ended = false;
};

// Subscribes to DownloadStarting; the token goes back through `token` for the unsubscription.
void WatchDownloads(ICoreWebView2_4* view4, Download* download, bool cancel, EventRegistrationToken* token) {
  // The capture copies the pointer, not the struct, so both handlers write into the caller's
  // Download.
  view4->add_DownloadStarting(
      Callback<ICoreWebView2DownloadStartingEventHandler>([=](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        args->get_DownloadOperation(operation.put());
        LPWSTR uri = nullptr, path = nullptr;
        operation->get_Uri(&uri);
        args->get_ResultFilePath(&path);
        download->uri = Text(uri);
        download->path = Text(path);
        LPWSTR mime = nullptr, disposition = nullptr;
        operation->get_MimeType(&mime);
        operation->get_ContentDisposition(&disposition);
        download->mimeType = Text(mime);
        download->disposition = Text(disposition);
        // Cancelling does not return early: the state handler below is still added, because the
        // test waits for a cancelled download to end too.
        if (cancel) args->put_Cancel(TRUE);
        EventRegistrationToken stateToken;
        operation->add_StateChanged(Callback<ICoreWebView2StateChangedEventHandler>([=](ICoreWebView2DownloadOperation* op, IUnknown*) {
                                      op->get_State(&download->state);
                                      LPWSTR end = nullptr;
                                      op->get_EstimatedEndTime(&end);
                                      download->estimatedEnd = Text(end);
                                      // Completed and interrupted both count as ended. A pause
                                      // would as well, since it also reads as interrupted, so this
                                      // helper suits only downloads that nobody pauses.
                                      download->ended = download->state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                                    }).Get(),
                                    &stateToken);
      }).Get(),
      token);
}

TEST_F(ProfileTest, DownloadsLandInTheProfilesFolderOrAreCancelled) {
  TempFolder downloads;
  ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Utf8ToUtf16(downloads.Path()).c_str()), S_OK);
  ComPtr<ICoreWebView2_4> view4;
  ASSERT_EQ(engine.webView.As(&view4), S_OK);
  // The first round lets a short report finish; the second cancels one whose body can never arrive
  // in full, so it cannot complete before the cancellation takes effect.
  for (bool cancel : {false, true}) {
    Download download;
    EventRegistrationToken token;
    WatchDownloads(view4.Get(), &download, cancel, &token);
    std::string url = server.Url(cancel ? "/slow-report" : "/report");
    engine.webView->Navigate(Utf8ToUtf16(url).c_str());
    ASSERT_TRUE(WaitFor([&] { return download.ended; })) << cancel;
    EXPECT_EQ(download.uri, url);
    EXPECT_EQ(download.mimeType, "text/plain");
    EXPECT_EQ(download.disposition, cancel ? "attachment; filename=\"slow.txt\"" : "attachment; filename=\"report.txt\"");
    if (!cancel) {
      EXPECT_EQ(download.state, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
      // The path was recorded when the download started, so this also proves that the folder set
      // above was in force by then.
      EXPECT_EQ(download.path, downloads.Path() + "/report.txt");
      std::ifstream in(download.path);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), "report body");
      // A completed download's estimated end is when it ended, in a form hosts can read.
      EXPECT_TRUE(DateFromIso8601(Utf8ToUtf16(download.estimatedEnd)).has_value()) << download.estimatedEnd;
    } else {
      EXPECT_EQ(download.state, COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
      // A result path was announced for the cancelled download too, but no file may be left there.
      EXPECT_FALSE(std::filesystem::exists(download.path));
    }
    // Without this the next round would call both handlers, and the older one would write into a
    // Download that no longer exists.
    view4->remove_DownloadStarting(token);
  }
}

// The operation of the next download the web view starts.
ComPtr<ICoreWebView2DownloadOperation> NextDownload(ICoreWebView2_2* view, const std::string& url) {
  // Subscribes before navigating, so the event cannot be missed, and unsubscribes before
  // returning, because the handler refers to locals of this function. On a timeout the result is
  // null, which callers must check.
  ComPtr<ICoreWebView2_4> view4;
  view->QueryInterface(IID_PPV_ARGS(view4.put()));
  ComPtr<ICoreWebView2DownloadOperation> operation;
  EventRegistrationToken token;
  view4->add_DownloadStarting(
      Callback<ICoreWebView2DownloadStartingEventHandler>([&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        args->get_DownloadOperation(operation.put());
      }).Get(),
      &token);
  view->Navigate(Utf8ToUtf16(url).c_str());
  EXPECT_TRUE(WaitFor([&] { return operation != nullptr; })) << url;
  view4->remove_DownloadStarting(token);
  return operation;
}

// The three values that together tell running, paused, cancelled and failed apart. State alone is
// not enough: paused and cancelled are both interrupted and differ in reason and in whether they
// can resume.
struct DownloadState {
  COREWEBVIEW2_DOWNLOAD_STATE state{};
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason{};
  BOOL canResume = FALSE;
  bool operator==(const DownloadState&) const = default;
};

// Reads all three without pumping the queue in between, so no queued event is handled halfway
// through the snapshot.
DownloadState StateOf(ICoreWebView2DownloadOperation* operation) {
  DownloadState s;
  operation->get_State(&s.state);
  operation->get_InterruptReason(&s.reason);
  operation->get_CanResume(&s.canResume);
  return s;
}

// Counts the operation's StateChanged events into *count; the token undoes the subscription.
EventRegistrationToken CountStateChanges(ICoreWebView2DownloadOperation* operation, int* count) {
  // The handler keeps the raw pointer, so the counter must outlive the subscription or the
  // operation's last event.
  EventRegistrationToken token{};
  operation->add_StateChanged(
      Callback<ICoreWebView2StateChangedEventHandler>([count](ICoreWebView2DownloadOperation*, IUnknown*) { ++*count; }).Get(),
      &token);
  return token;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DownloadState; failed comparisons then print the fields instead of raw bytes.
void PrintTo(const DownloadState& s, std::ostream* out) {
  *out << "state " << s.state << ", reason " << s.reason << ", can resume " << s.canResume;
}

TEST_F(ProfileTest, PausedDownloadsHoldTheirBytesUntilResumedOrCancelled) {
  TempFolder downloads;
  ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Utf8ToUtf16(downloads.Path()).c_str()), S_OK);
  const std::string body(256 * 1024, 'd');
  const DownloadState running{COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, FALSE};
  const DownloadState paused{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED, TRUE};
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled while paused" : "resumed");
    // The server holds all but the first bytes until the pause has reached the browser.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // Each round has its own path, gate and response, so opening the first gate cannot release the
    // second body.
    std::string path = cancel ? "/held-cancel" : "/held";
    HttpResponse held{200, "application/octet-stream", body, {{"Content-Disposition", "attachment; filename=\"held.bin\""}}};
    held.bodyBytesBeforeDelay = 1024;
    held.bodyGate = gate;
    server.Serve(path, held);
    ComPtr<ICoreWebView2DownloadOperation> operation = NextDownload(engine.webView.Get(), server.Url(path));
    ASSERT_TRUE(operation);
    int stateChanges = 0;
    const EventRegistrationToken token = CountStateChanges(operation.Get(), &stateChanges);
    // Confirms the starting point: 1,024 of 262,144 bytes are allowed out, so the download cannot
    // have finished already.
    EXPECT_EQ(StateOf(operation.Get()), running);

    // The state changes at once; the event comes from the message queue.
    ASSERT_EQ(operation->Pause(), S_OK);
    EXPECT_EQ(StateOf(operation.Get()), paused);
    EXPECT_EQ(stateChanges, 0);
    // Pausing twice succeeds but must add no second event; the wait below wants the count to be
    // exactly one.
    EXPECT_EQ(operation->Pause(), S_OK);
    // The public interface does not tell when the browser has carried out a pause, so the test
    // looks at the runtime's own class. The cast holds only because this runtime created the
    // operation.
    auto* runtimeOperation = static_cast<runtime::DownloadOperation*>(operation.Get());
    ASSERT_TRUE(WaitFor([&] { return stateChanges == 1 && !runtimeOperation->ControlPending(); }));
    EXPECT_EQ(StateOf(operation.Get()), paused);

    // Everything is on its way now, and none of it may finish the download while it is paused.
    *gate = true;
    // This wait is meant to time out. It goes on pumping for 1.5 seconds, so a late completion or
    // a state that flips back would be noticed.
    EXPECT_FALSE(WaitFor([&] { return StateOf(operation.Get()) != paused; }, std::chrono::milliseconds(1500)));
    INT64 received = 0;
    operation->get_BytesReceived(&received);
    // Less than the full 262,144 bytes, though the server was free to send them all.
    EXPECT_LT(received, static_cast<INT64>(body.size()));

    LPWSTR resultPath = nullptr;
    operation->get_ResultFilePath(&resultPath);
    const std::string result = Text(resultPath);
    if (cancel) {
      ASSERT_EQ(operation->Cancel(), S_OK);
      const DownloadState cancelled{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED, FALSE};
      EXPECT_EQ(StateOf(operation.Get()), cancelled);
      // One event for the pause and one for the cancellation. The state had already changed above,
      // before the second event was delivered.
      ASSERT_TRUE(WaitFor([&] { return stateChanges == 2; }));
      // Cancelling is final, so a download that could be resumed a moment ago now refuses.
      EXPECT_EQ(operation->Resume(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
      EXPECT_FALSE(std::filesystem::exists(result));
    } else {
      ASSERT_EQ(operation->Resume(), S_OK);
      EXPECT_EQ(StateOf(operation.Get()), running);
      ASSERT_TRUE(WaitFor([&] { return StateOf(operation.Get()).state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED; }));
      std::ifstream in(result, std::ios::binary);
      std::stringstream data;
      data << in.rdbuf();
      // Comparing the whole body shows that the pause neither lost nor repeated bytes.
      EXPECT_EQ(data.str(), body);
      // Ended downloads neither pause nor resume.
      EXPECT_EQ(operation->Pause(), S_OK);
      EXPECT_EQ(operation->Resume(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
      EXPECT_EQ(StateOf(operation.Get()).state, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
    }
    // The counter belongs to this round, so the handler pointing at it has to go first.
    operation->remove_StateChanged(token);
  }
}

TEST_F(ProfileTest, ADownloadTheServerCutsShortEndsWithTheBrowsersReason) {
  TempFolder downloads;
  ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Utf8ToUtf16(downloads.Path()).c_str()), S_OK);
  HttpResponse cut{200, "application/octet-stream", std::string(64 * 1024, 'c'), {{"Content-Disposition", "attachment"}}};
  // 16 KiB of a 64 KiB body are sent before the server cuts the transfer, so the browser sees a
  // length that does not match.
  cut.bodyBytesBeforeDelay = 16 * 1024;
  cut.cutShort = true;
  server.Serve("/cut", cut);
  ComPtr<ICoreWebView2DownloadOperation> operation = NextDownload(engine.webView.Get(), server.Url("/cut"));
  ASSERT_TRUE(operation);
  int stateChanges = 0;
  CountStateChanges(operation.Get(), &stateChanges);
  ASSERT_TRUE(WaitFor([&] { return stateChanges > 0; }));
  // Interrupted like a pause, but not resumable.
  const DownloadState expected{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                               COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH, FALSE};
  EXPECT_EQ(StateOf(operation.Get()), expected);
  // The failure must arrive as a single change, not as one event for each property.
  EXPECT_EQ(stateChanges, 1);
}

// A further web view of the test's environment, in a named or a private profile.
ComPtr<ICoreWebView2_2> ProfileView(ICoreWebView2Environment* environment, const char16_t* name, bool inPrivate,
                                    ComPtr<ICoreWebView2Controller>* controller) {
  // Controller options, which carry the profile's name and privacy, are created through this
  // version of the environment interface.
  ComPtr<ICoreWebView2Environment10> environment10;
  EXPECT_EQ(ComPtr<ICoreWebView2Environment>(environment).As(&environment10), S_OK);
  // The expectation above does not leave the function, so the null case needs its own way out.
  // Callers assert on the returned view.
  if (!environment10) return nullptr;
  ComPtr<ICoreWebView2ControllerOptions> options;
  EXPECT_EQ(environment10->CreateCoreWebView2ControllerOptions(options.put()), S_OK);
  options->put_ProfileName(name);
  options->put_IsInPrivateModeEnabled(inPrivate);
  // Serves as a marker that the completion has not run; the wait below ends when it is
  // overwritten.
  HRESULT created = Engine::E_PENDING;
  EXPECT_EQ(environment10->CreateCoreWebView2ControllerWithOptions(
                nullptr, options.Get(),
                Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([&](HRESULT hr, ICoreWebView2Controller* c) {
                  created = hr;
                  *controller = c;
                }).Get()),
            S_OK);
  // The completion writes to `created` by reference, so the function pumps here until it has been
  // called.
  EXPECT_TRUE(WaitFor([&] { return created != Engine::E_PENDING; }));
  EXPECT_EQ(created, S_OK);
  if (FAILED(created)) return nullptr;
  ComPtr<ICoreWebView2> view;
  (*controller)->get_CoreWebView2(view.put());
  // NextDownload takes this interface. The controller goes back separately, because the caller
  // needs it to close the view.
  ComPtr<ICoreWebView2_2> view2;
  view.As(&view2);
  return view2;
}

// A named profile is the browser's own profile in a browser of its own, so its downloads can be
// held; the browser keeps extensions out of the separate contexts that private profiles run in, so
// there Pause refuses and the download goes on.
TEST_F(ProfileTest, DownloadsOfANamedProfilePauseThoseOfAPrivateOneCannot) {
  for (bool inPrivate : {false, true}) {
    SCOPED_TRACE(inPrivate ? "private" : "named");
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2_2> view2 = ProfileView(engine.environment.Get(), inPrivate ? u"" : u"work", inPrivate, &controller);
    ASSERT_TRUE(view2);
    auto gate = std::make_shared<std::atomic<bool>>(false);
    const std::string body(4096, 'p');
    HttpResponse held{200, "application/octet-stream", body, {{"Content-Disposition", "attachment"}}};
    held.bodyBytesBeforeDelay = 1024;
    held.bodyGate = gate;
    const std::string path = inPrivate ? "/private-held" : "/named-held";
    server.Serve(path, held);
    ComPtr<ICoreWebView2DownloadOperation> operation = NextDownload(view2.Get(), server.Url(path));
    ASSERT_TRUE(operation);
    const DownloadState running{COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, FALSE};
    const DownloadState paused{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED, TRUE};
    if (inPrivate) {
      // A refused pause must change nothing: the download still reads as running, and opening the
      // gate lets it finish.
      EXPECT_EQ(operation->Pause(), E_NOTIMPL);
      EXPECT_EQ(StateOf(operation.Get()), running);
      *gate = true;
    } else {
      ASSERT_EQ(operation->Pause(), S_OK);
      auto* runtimeOperation = static_cast<runtime::DownloadOperation*>(operation.Get());
      // The gate may open only once the browser has carried out the pause; otherwise the remaining
      // 3,072 bytes could complete the download first.
      ASSERT_TRUE(WaitFor([&] { return !runtimeOperation->ControlPending(); }));
      EXPECT_EQ(StateOf(operation.Get()), paused);
      *gate = true;
      EXPECT_FALSE(WaitFor([&] { return StateOf(operation.Get()) != paused; }, std::chrono::milliseconds(1500)));
      ASSERT_EQ(operation->Resume(), S_OK);
    }
    // Both rounds end here, the private download without interruption and the named one after
    // Resume.
    EXPECT_TRUE(WaitFor([&] { return StateOf(operation.Get()).state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED; }));
    LPWSTR resultPath = nullptr;
    operation->get_ResultFilePath(&resultPath);
    std::ifstream in(Text(resultPath), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    EXPECT_EQ(data.str(), body);
    controller->Close();
  }
}

TEST_F(ProfileTest, ColorSchemeAndClearingReachThePage) {
  // Set before the navigation, so the page is loaded with the dark scheme in force.
  ASSERT_EQ(profile->put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK), S_OK);
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/page")));
  EXPECT_EQ(RunScript(engine.webView.Get(), "matchMedia('(prefers-color-scheme: dark)').matches").json, "true");
  // No member of the enumeration has the value 7, so it must be refused.
  EXPECT_EQ(profile->put_PreferredColorScheme(static_cast<COREWEBVIEW2_PREFERRED_COLOR_SCHEME>(7)), E_INVALIDARG);

  // The trailing 1 gives the script a simple result instead of whatever the last call returns.
  RunScript(engine.webView.Get(), "document.cookie = 'a=1'; localStorage.setItem('k', 'v'); 1");
  ComPtr<ICoreWebView2Profile2> profile2;
  ASSERT_EQ(profile.As(&profile2), S_OK);
  HRESULT cleared = Engine::E_PENDING;
  // The kinds are bit flags, so one call clears both stores.
  ASSERT_EQ(profile2->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES | COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE,
                                        Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT hr) { cleared = hr; }).Get()),
            S_OK);
  ASSERT_TRUE(WaitFor([&] { return cleared != Engine::E_PENDING; }));
  EXPECT_EQ(cleared, S_OK);
  // Script results are JSON: an empty cookie string comes back as two quote characters, and a
  // missing storage key as null. The same page is asked again without a reload.
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.cookie").json, "\"\"");
  EXPECT_EQ(RunScript(engine.webView.Get(), "localStorage.getItem('k')").json, "null");
}

}  // namespace
