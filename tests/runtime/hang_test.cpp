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
}

}  // namespace
