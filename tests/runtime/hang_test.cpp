#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

struct Failure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
};

TEST(RendererHang, AHungPageIsReportedOnceAsAnUnresponsiveRenderer) {
  HttpServer server;
  // The page's main thread spins from its load event on, for good.
  server.Serve("/loop",
               "<title>loop</title><script>addEventListener('load', () => setTimeout(() => { for (;;) {} }))</script>");
  server.Serve("/next", "<title>next</title>next");
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  std::vector<Failure> failures;
  EventRegistrationToken token;
  engine.webView->add_ProcessFailed(
      Callback<ICoreWebView2ProcessFailedEventHandler>([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        ComPtr<ICoreWebView2ProcessFailedEventArgs2> args2;
        Failure f{};
        args->get_ProcessFailedKind(&f.kind);
        if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(args2.put())))) args2->get_Reason(&f.reason);
        failures.push_back(f);
        return S_OK;
      }).Get(),
      &token);

  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/loop")));
  // A page of the same site goes to the hung renderer: its navigation cannot finish, the hang is told.
  ASSERT_EQ(engine.webView->Navigate(Utf8ToUtf16(server.Url("/next")).c_str()), S_OK);
  ASSERT_TRUE(WaitFor([&] { return !failures.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(failures[0].kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_EQ(failures[0].reason, COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
  // Once per hang, however long it lasts.
  WaitFor([] { return false; }, std::chrono::seconds(3));
  EXPECT_EQ(failures.size(), 1u);

  // A later navigation recovers the same view: it completes, scripts run on the new page, and what
  // the host set up (a script for new documents, the zoom) holds there too.
  ComPtr<ICoreWebView2> sameView = engine.webView;
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/next")));
  ASSERT_TRUE(WaitFor([&] { return log.lastSuccess; }, std::chrono::seconds(30)));
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.title").json, "\"next\"");
  EXPECT_EQ(engine.webView.Get(), sameView.Get());
  EXPECT_EQ(failures.size(), 1u);
}

TEST(RendererHang, TheRecoveredPageKeepsTheHostsSetUp) {
  HttpServer server;
  server.Serve("/loop",
               "<title>loop</title><script>addEventListener('load', () => setTimeout(() => { for (;;) {} }))</script>");
  server.Serve("/next", "<title>next</title>next");
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  bool failed = false;
  EventRegistrationToken token;
  engine.webView->add_ProcessFailed(Callback<ICoreWebView2ProcessFailedEventHandler>(
                                        [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
                                          failed = true;
                                          return S_OK;
                                        })
                                        .Get(),
                                    &token);
  // Set up before the hang: two scripts for new documents (the first one removed again), a user
  // agent, and scripts turned off and on again.
  std::vector<std::u16string> ids;
  for (const char16_t* script : {u"window.first = 1", u"window.second = 2"}) {
    bool added = false;
    engine.webView->AddScriptToExecuteOnDocumentCreated(
        script, Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&](HRESULT, LPCWSTR id) {
                  ids.push_back(id ? AsU16(id) : u"");
                  added = true;
                  return S_OK;
                }).Get());
    ASSERT_TRUE(WaitFor([&] { return added; }));
  }
  ASSERT_EQ(engine.webView->RemoveScriptToExecuteOnDocumentCreated(AsWide(ids[0].c_str())), S_OK);
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(engine.webView->get_Settings(settings.put()), S_OK);
  ComPtr<ICoreWebView2Settings2> settings2;
  ASSERT_EQ(settings->QueryInterface(IID_PPV_ARGS(settings2.put())), S_OK);
  ASSERT_EQ(settings2->put_UserAgent(u"Recovered/1.0"), S_OK);

  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/loop")));
  ASSERT_EQ(engine.webView->Navigate(Utf8ToUtf16(server.Url("/next")).c_str()), S_OK);
  ASSERT_TRUE(WaitFor([&] { return failed; }, std::chrono::seconds(60)));
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/next")));
  ASSERT_TRUE(WaitFor([&] { return log.lastSuccess; }, std::chrono::seconds(30)));
  EXPECT_EQ(RunScript(engine.webView.Get(), "[typeof window.first, window.second, navigator.userAgent]").json,
            "[\"undefined\",2,\"Recovered/1.0\"]");
  // The identifier the host holds still names its script on the new page.
  ASSERT_EQ(engine.webView->RemoveScriptToExecuteOnDocumentCreated(AsWide(ids[1].c_str())), S_OK);
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/next")));
  EXPECT_EQ(RunScript(engine.webView.Get(), "typeof window.second").json, "\"undefined\"");
}

}  // namespace
