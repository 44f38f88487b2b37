// Members of the later interface versions that the runtime serves through the protocol: scripts
// for new documents, suspending the page, bounds and zoom in one call, protocol calls to a named
// session, and the plain values the runtime keeps for the host.
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// Gives each test a fresh engine, a server and a log already attached to the view. The view member
// is a later interface of the same object as engine.webView, so either can be used for a call.
class LaterVersionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here leaves SetUp, and gtest then skips the test body, so tests can use view
    // without checking it.
    ASSERT_EQ(engine.Create(), S_OK);
    ASSERT_EQ(engine.webView.As(&view), S_OK);
    log.Attach(engine.webView.Get());
  }

  // Adds a script for new documents and waits for its identifier.
  std::string AddDocumentScript(const std::string& script, HRESULT* result = nullptr) {
    // The handler writes to these locals, so the function waits for it before returning. The
    // identifier is copied inside the handler, and a null text becomes an empty string.
    bool done = false;
    std::string id;
    HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(
        Utf8ToUtf16(script).c_str(),
        Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&](HRESULT e, LPCWSTR text) {
          done = true;
          if (result) *result = e;
          id = text ? Utf16ToUtf8(text) : std::string();
        }).Get());
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(WaitFor([&] { return done; }));
    return id;
  }

  Engine engine;
  ComPtr<ICoreWebView2_13> view;
  NavigationLog log;
  HttpServer server;
};

// The page notes what it finds when its own first script runs.
constexpr const char* kProbePage = R"(<script>window.seenFirst = String(window.marks);</script>)";

TEST_F(LaterVersionsTest, DocumentScriptsRunBeforeThePagesOwnUntilRemoved) {
  server.Serve("/page", kProbePage);
  ASSERT_TRUE(log.NavigateAndWait(view.Get(), server.Url("/page")));
  // Each script appends its own letter, so the final text shows both which scripts ran and in what
  // order: a then b gives "ab".
  std::string first = AddDocumentScript("window.marks = (window.marks || '') + 'a';");
  std::string second = AddDocumentScript("window.marks = (window.marks || '') + 'b';");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // The document that is already there is left as it is.
  EXPECT_EQ(RunScript(view.Get(), "String(window.marks)").json, "\"undefined\"");

  ASSERT_TRUE(log.NavigateAndWait(view.Get(), server.Url("/page")));
  EXPECT_EQ(RunScript(view.Get(), "window.seenFirst").json, "\"ab\"");

  ASSERT_EQ(view->RemoveScriptToExecuteOnDocumentCreated(Utf8ToUtf16(first).c_str()), S_OK);
  // Identifiers never handed out change nothing, whatever the runtime uses for its own scripts.
  for (std::string id : {"0", "1", "2", "3", "4", "5", "6", "not an id"}) {
    // The loop guesses at identifiers, and one guess may be the real one of the second script,
    // which has to stay registered for the check below.
    if (id == second) continue;
    EXPECT_EQ(view->RemoveScriptToExecuteOnDocumentCreated(Utf8ToUtf16(id).c_str()), S_OK) << id;
  }
  ASSERT_TRUE(log.NavigateAndWait(view.Get(), server.Url("/page")));
  EXPECT_EQ(RunScript(view.Get(), "window.seenFirst").json, "\"b\"");
  // The guesses must not have removed the script behind window.chrome.webview either, so the
  // page's messaging function is checked on the newly loaded document.
  EXPECT_EQ(RunScript(view.Get(), "typeof window.chrome.webview.postMessage").json, "\"function\"");

  EXPECT_EQ(view->AddScriptToExecuteOnDocumentCreated(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(view->RemoveScriptToExecuteOnDocumentCreated(nullptr), E_INVALIDARG);
  engine.controller->Close();
  EXPECT_EQ(view->AddScriptToExecuteOnDocumentCreated(u"1", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

TEST_F(LaterVersionsTest, SuspendFreezesThePageAndResumeOrShowingWakesIt) {
  server.Serve("/page", R"(<script>
    window.freezes = 0; window.resumes = 0;
    document.addEventListener('freeze', () => ++window.freezes);
    document.addEventListener('resume', () => ++window.resumes);
  </script>)");
  ASSERT_TRUE(log.NavigateAndWait(view.Get(), server.Url("/page")));
  // The S_OK from TrySuspend only says that the request was taken; whether the page was suspended
  // arrives later in the handler, so both are checked.
  auto suspend = [&] {
    bool done = false;
    HRESULT result = E_FAIL;
    BOOL suspended = FALSE;
    EXPECT_EQ(view->TrySuspend(Callback<ICoreWebView2TrySuspendCompletedHandler>([&](HRESULT e, BOOL ok) {
                                 done = true;
                                 result = e;
                                 suspended = ok;
                               }).Get()),
              S_OK);
    EXPECT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(suspended);
  };
  // The view is hidden first because TrySuspend works only on an invisible one.
  ASSERT_EQ(engine.controller->put_IsVisible(FALSE), S_OK);
  suspend();
  BOOL isSuspended = FALSE;
  EXPECT_EQ(view->get_IsSuspended(&isSuspended), S_OK);
  EXPECT_TRUE(isSuspended);
  ASSERT_EQ(view->Resume(), S_OK);
  EXPECT_EQ(view->get_IsSuspended(&isSuspended), S_OK);
  EXPECT_FALSE(isSuspended);
  // The counters live in the page, so they also show that the same document survived: one freeze
  // and one resume.
  EXPECT_EQ(RunScript(view.Get(), "window.freezes + ',' + window.resumes").json, "\"1,1\"");

  // Nothing has made the view visible since the first round, so it can be suspended again without
  // hiding it.
  suspend();
  ASSERT_EQ(engine.controller->put_IsVisible(TRUE), S_OK);
  EXPECT_EQ(view->get_IsSuspended(&isSuspended), S_OK);
  EXPECT_FALSE(isSuspended);
  // Showing the view was enough to wake it without a call to Resume, and the page saw a second
  // pair of events.
  EXPECT_EQ(RunScript(view.Get(), "window.freezes + ',' + window.resumes").json, "\"2,2\"");
}

TEST_F(LaterVersionsTest, BoundsAndZoomFactorChangeTogetherOrNotAtAll) {
  int changes = 0;
  EventRegistrationToken token;
  engine.controller->add_ZoomFactorChanged(
      Callback<ICoreWebView2ZoomFactorChangedEventHandler>([&](ICoreWebView2Controller*, IUnknown*) {
        ++changes;
      }).Get(),
      &token);
  ASSERT_EQ(engine.controller->SetBoundsAndZoomFactor(RECT{0, 0, 800, 600}, 2.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
  // The bounds size the page's layout; the zoom scales its view.
  ASSERT_TRUE(
      WaitFor([&] { return RunScript(view.Get(), "innerWidth + ',' + visualViewport.scale").json == "\"800,2\""; }));

  // A refused zoom leaves the bounds too.
  EXPECT_EQ(engine.controller->SetBoundsAndZoomFactor(RECT{0, 0, 100, 100}, 0), E_INVALIDARG);
  RECT bounds{};
  double zoom = 0;
  engine.controller->get_Bounds(&bounds);
  engine.controller->get_ZoomFactor(&zoom);
  EXPECT_EQ(bounds.right, 800);
  EXPECT_EQ(zoom, 2.0);

  EXPECT_EQ(engine.controller->NotifyParentWindowPositionChanged(), S_OK);
  engine.controller->Close();
  EXPECT_EQ(engine.controller->NotifyParentWindowPositionChanged(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

TEST_F(LaterVersionsTest, ProtocolCallsGoToTheNamedSession) {
  struct Answer {
    bool done = false;
    HRESULT hr = S_OK;
    std::string json;
  };
  // Folds both ways a call can fail into one hr: a refusal returned at once, after which no
  // handler is awaited, and an error delivered to the handler.
  auto call = [&](LPCWSTR session, LPCWSTR method, LPCWSTR params) {
    Answer a;
    HRESULT hr = view->CallDevToolsProtocolMethodForSession(
        session, method, params,
        Callback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([&](HRESULT e, LPCWSTR json) {
          a.done = true;
          a.hr = e;
          a.json = Utf16ToUtf8(json);
        }).Get());
    if (FAILED(hr))
      a.hr = hr;
    else
      EXPECT_TRUE(WaitFor([&] { return a.done; }));
    return a;
  };
  // No session is the page's own.
  for (LPCWSTR session : {static_cast<LPCWSTR>(nullptr), u""}) {
    Answer a = call(session, u"Runtime.evaluate", uR"({"expression":"6*7","returnByValue":true})");
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_NE(a.json.find("42"), std::string::npos) << a.json;
  }
  Answer unknown = call(u"no-such-session", u"Runtime.evaluate", uR"({"expression":"1"})");
  // Only failure is required here, not a particular code, and it may come from the call or from
  // the handler.
  EXPECT_TRUE(FAILED(unknown.hr));
  EXPECT_EQ(call(u"", u"Runtime.evaluate", u"not json").hr, E_INVALIDARG);
}

TEST_F(LaterVersionsTest, ValuesKeptForTheHost) {
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(view->get_Settings(settings.put()), S_OK);
  // Starts as FALSE so that the TRUE expected below can only have been written by the getter.
  BOOL allowed = FALSE;
  EXPECT_EQ(settings->get_AreHostObjectsAllowed(&allowed), S_OK);
  EXPECT_TRUE(allowed);
  ASSERT_EQ(settings->put_AreHostObjectsAllowed(FALSE), S_OK);
  settings->get_AreHostObjectsAllowed(&allowed);
  EXPECT_FALSE(allowed);

  POINT margin{};
  ASSERT_EQ(view->put_DefaultDownloadDialogMargin(POINT{12, 34}), S_OK);
  ASSERT_EQ(view->get_DefaultDownloadDialogMargin(&margin), S_OK);
  EXPECT_EQ(margin.x, 12);
  EXPECT_EQ(margin.y, 34);

  ComPtr<ICoreWebView2Environment7> environment7;
  ASSERT_EQ(engine.environment.As(&environment7), S_OK);
  LPWSTR folder = nullptr;
  ASSERT_EQ(environment7->get_UserDataFolder(&folder), S_OK);
  // The folder is the temporary one that Engine fills in when a request names none.
  EXPECT_EQ(Text(folder), engine.folder.Path());
  // Every version between the first and the newest is there.
  ComPtr<ICoreWebView2Environment3> environment3;
  ComPtr<ICoreWebView2Environment10> environment10;
  EXPECT_EQ(engine.environment.As(&environment3), S_OK);
  EXPECT_EQ(engine.environment.As(&environment10), S_OK);
}

}  // namespace
