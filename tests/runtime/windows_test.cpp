/*
 * Checks how windows opened and closed by a page reach the host. The page calls window.open or
 * window.close through an injected script, and the host's handler records the request or answers
 * it; each test then waits for the recorded state. Opener and popup are served over HTTP so that
 * the relative address /popup has something to resolve against.
 */
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

TEST(Windows, WindowOpenGoesToTheWebViewTheHostSupplies) {
  HttpServer server;
  server.Serve("/opener", "<title>opener</title>");
  server.Serve("/popup", "<title>popup</title>popped");
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  // A second web view of the same environment receives the window.
  HRESULT secondResult = Engine::E_PENDING;
  ComPtr<ICoreWebView2Controller> second;
  engine.environment->CreateCoreWebView2Controller(
      nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([&](HRESULT hr, ICoreWebView2Controller* c) {
                 secondResult = hr;
                 second = c;
               }).Get());
  // The second controller has to exist before the page opens a window, because the handler below
  // hands out its view at once.
  ASSERT_TRUE(WaitFor([&] { return secondResult != Engine::E_PENDING; }));
  ASSERT_EQ(secondResult, S_OK);
  ComPtr<ICoreWebView2> secondView;
  second->get_CoreWebView2(secondView.put());

  std::string requested;
  EventRegistrationToken token;
  engine.webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        requested = Text(uri);
        // Supplying the view and marking the request handled sends the popup into the second web
        // view, in place of a window of the browser's own.
        args->put_NewWindow(secondView.Get());
        args->put_Handled(TRUE);
      }).Get(),
      &token);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/opener")));
  // The final 1 keeps the window object that window.open returns from becoming the script's
  // result.
  RunScript(engine.webView.Get(), "window.open('/popup', 'named'); 1");
  ASSERT_TRUE(WaitFor([&] { return !requested.empty(); }));
  EXPECT_EQ(requested, server.Url("/popup"));
  // The popup's navigation starts only after the handler has answered, so the second view's source
  // is polled until it shows the address.
  ASSERT_TRUE(WaitFor([&] {
    LPWSTR source = nullptr;
    secondView->get_Source(&source);
    return Text(source) == server.Url("/popup");
  }));
  second->Close();
}

TEST(Windows, WindowCloseIsReportedToTheHost) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  int closeRequests = 0;
  EventRegistrationToken token;
  engine.webView->add_WindowCloseRequested(
      Callback<ICoreWebView2WindowCloseRequestedEventHandler>([&](ICoreWebView2*, IUnknown*) { ++closeRequests; }).Get(), &token);
  RunScript(engine.webView.Get(), "window.close(); 1");
  ASSERT_TRUE(WaitFor([&] { return closeRequests > 0; }));
  // The page itself is still there until the host closes it.
  EXPECT_EQ(RunScript(engine.webView.Get(), "2").json, "2");
}

}  // namespace

namespace {

TEST(Windows, WindowFeaturesAreThoseThePageAskedFor) {
  HttpServer server;
  server.Serve("/opener", "<title>opener</title>");
  server.Serve("/popup", "popped");
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  struct Seen {
    BOOL hasPosition, hasSize, toolbar;
    UINT32 left, top, width, height;
  };
  std::vector<Seen> seen;
  EventRegistrationToken token;
  engine.webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Handled is set without supplying a view: this test needs the features of the request and
        // no window.
        args->put_Handled(TRUE);
        ComPtr<ICoreWebView2WindowFeatures> features;
        // A fatal failure here leaves only the lambda, before anything is recorded, and then shows
        // up as a failed wait below.
        ASSERT_EQ(args->get_WindowFeatures(features.put()), S_OK);
        Seen s{};
        features->get_HasPosition(&s.hasPosition);
        features->get_HasSize(&s.hasSize);
        features->get_ShouldDisplayToolbar(&s.toolbar);
        features->get_Left(&s.left);
        features->get_Top(&s.top);
        features->get_Width(&s.width);
        features->get_Height(&s.height);
        seen.push_back(s);
      }).Get(),
      &token);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/opener")));
  RunScript(engine.webView.Get(), "window.open('/popup'); 1");
  // Waiting after each window.open fixes the order, so seen[0] is the call without features and
  // seen[1] the one with them.
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 1; }));
  RunScript(engine.webView.Get(), "window.open('/popup', '', 'left=10,top=20,width=300,height=200'); 1");
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));

  EXPECT_FALSE(seen[0].hasPosition);
  EXPECT_FALSE(seen[0].hasSize);
  EXPECT_TRUE(seen[0].toolbar);
  EXPECT_TRUE(seen[1].hasPosition);
  EXPECT_TRUE(seen[1].hasSize);
  // Asking for a position and size without naming a toolbar turns the toolbar off, whereas a plain
  // window.open reports it as shown.
  EXPECT_FALSE(seen[1].toolbar);
  EXPECT_EQ(seen[1].left, 10u);
  EXPECT_EQ(seen[1].top, 20u);
  EXPECT_EQ(seen[1].width, 300u);
  EXPECT_EQ(seen[1].height, 200u);
}

}  // namespace
