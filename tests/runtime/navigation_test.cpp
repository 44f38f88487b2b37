/*
 * Drives a web view against a loopback HTTP server and checks how navigations start, end and
 * report themselves: event order, ids, titles, history, error statuses and hand-built requests.
 * The fixture serves two pages, creates the engine and then attaches a log, and the tests read
 * what the log recorded. Plain addresses go through NavigateAndWait. Other ways of navigating copy
 * log.completed first and wait until the counter passes that copy, so the copy has to be taken
 * before the navigation is started.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/stream.h"
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// A loopback port with nothing listening on it.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The braces zero the whole address, so sin_port is 0 and bind lets the kernel pick a free port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // bind does not write the chosen port back into addr. Without this call the function would
  // return 0.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The socket is closed without ever having listened, so a connection to the port finds nobody to
  // accept it.
  close(fd);
  return ntohs(addr.sin_port);
}

// Shared setting of the navigation tests. A failed ASSERT in SetUp makes GoogleTest skip the test
// body, so the tests can use engine.webView without checking it. The log is attached last because
// the view to listen to exists only after Create.
class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Serve("/first", "<html><head><title>First page</title></head><body>one</body></html>");
    server.Serve("/second", "<html><head><title>Second page</title></head><body>two</body></html>");
    ASSERT_EQ(engine.Create(), S_OK);
    log.Attach(engine.webView.Get());
  }
  std::string Source() {
    LPWSTR s = nullptr;
    engine.webView->get_Source(&s);
    return Text(s);
  }
  // Members are destroyed in reverse order: the log first, then the engine, and the server last,
  // so the server outlives the view that loads from it.
  HttpServer server;
  Engine engine;
  NavigationLog log;
};

TEST_F(Navigation, RaisesTheEngineEventsInOrderWithOneIdPerNavigation) {
  // What a host reads from its NavigationCompleted handler: title and history are already current.
  struct AtCompletion {
    std::string title;
    BOOL back = FALSE, forward = FALSE;
  } seen;
  EventRegistrationToken token;
  // The values are read inside the handler, not after the wait, because the test is about what a
  // host sees at that very moment.
  engine.webView->add_NavigationCompleted(Callback<ICoreWebView2NavigationCompletedEventHandler>(
                                              [&](ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs*) {
                                                LPWSTR title = nullptr;
                                                view->get_DocumentTitle(&title);
                                                seen.title = Text(title);
                                                view->get_CanGoBack(&seen.back);
                                                view->get_CanGoForward(&seen.forward);
                                              })
                                              .Get(),
                                          &token);
  std::string first = server.Url("/first");
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), first));
  UINT64 id = log.lastId;
  // The log ends id-carrying entries with this suffix: id 7 gives "Completed ok #7".
  std::string n = " #" + std::to_string(id);
  // The whole list is compared, so an extra, missing or swapped event fails, and so does an event
  // carrying another navigation's id. SourceChanged and HistoryChanged are logged without an id.
  EXPECT_EQ(log.events, (std::vector<std::string>{"Starting " + first + n, "ContentLoading" + n, "SourceChanged new",
                                                  "HistoryChanged", "DOMContentLoaded" + n, "Completed ok" + n}));
  EXPECT_EQ(Source(), first);
  EXPECT_EQ(seen.title, "First page");
  // The blank page the view starts with is not a page to go back to.
  EXPECT_FALSE(seen.back);
  EXPECT_FALSE(seen.forward);

  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/second")));
  EXPECT_GT(log.lastId, id);
  EXPECT_EQ(seen.title, "Second page");
  EXPECT_TRUE(seen.back);
  EXPECT_FALSE(seen.forward);

  // The history is /first, /second with the view on /second. The first pass goes back to /first,
  // where back is false and forward true; the second pass goes forward again and expects the
  // reverse.
  for (bool back : {true, false}) {
    int before = log.completed;
    log.events.clear();
    ASSERT_EQ(back ? engine.webView->GoBack() : engine.webView->GoForward(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return log.completed > before; }));
    EXPECT_TRUE(log.lastSuccess);
    EXPECT_EQ(Source(), server.Url(back ? "/first" : "/second"));
    EXPECT_EQ(seen.title, back ? "First page" : "Second page");
    EXPECT_EQ(seen.back, !back) << ::testing::PrintToString(log.events);
    EXPECT_EQ(seen.forward, back) << ::testing::PrintToString(log.events);
  }

  // A new page from the middle of the history drops the pages ahead of it; the same address again
  // adds no entry. Each navigation tells its history once.
  ASSERT_EQ(engine.webView->GoBack(), S_OK);
  // The last pass above left seen.forward false, so its turning true shows that the handler has
  // run for this step back.
  ASSERT_TRUE(WaitFor([&] { return seen.forward == TRUE; }));
  server.Serve("/third", "<html><head><title>Third page</title></head><body>three</body></html>");
  // From /first, the first pass replaces /second and leaves /first, /third; the second pass must
  // leave that list as it is.
  for (const char* path : {"/third", "/third"}) {
    log.events.clear();
    ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url(path)));
    // The events are cleared on each pass, so the count covers this navigation alone.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "HistoryChanged"), 1) << ::testing::PrintToString(log.events);
    EXPECT_TRUE(seen.back);
    EXPECT_FALSE(seen.forward);
  }
  // One step has to be enough to reach /first. Had the repeated address added an entry, this would
  // land on /third instead.
  ASSERT_EQ(engine.webView->GoBack(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return seen.forward == TRUE; }));
  EXPECT_EQ(Source(), first);
  EXPECT_FALSE(seen.back);
}

// The title a NavigationCompleted handler reads is the one the document has when it has loaded,
// whenever the page set it: while parsing, from its scripts before or at DOMContentLoaded, or from
// its load handler.
TEST_F(Navigation, TheTitleIsCurrentAtCompletionWheneverThePageSetsIt) {
  struct Case {
    // Despite the name, this markup is put inside the head element of the served page.
    const char* body;
    const char* title;
  } cases[] = {
      {"<title>Parsed</title>", "Parsed"},
      {"<title>Parsed</title><script>document.title = 'Script'</script>", "Script"},
      {"<title>Parsed</title><script>addEventListener('DOMContentLoaded', () => document.title = 'Ready')</script>",
       "Ready"},
      {"<title>Parsed</title><script>addEventListener('load', () => document.title = 'Loaded')</script>", "Loaded"},
      {"<script>addEventListener('load', () => document.title = 'Late')</script>", "Late"},
      // An iframe's own title is not the page's.
      {"<title>Main</title><iframe srcdoc='<title>In</title><script>document.title = \"Set\"</script>'></iframe>",
       "Main"},
      {"<title>Parsed</title><script>setTimeout(() => document.title = 'Timer', 0)</script>"
       "<img src='/slow-image'>",
       "Timer"},
  };
  HttpResponse slowImage{200, "image/png", "", {}};
  // The load event waits for the image, so the delay leaves the zero-delay timer of the last case
  // time to set the title before the page has loaded.
  slowImage.bodyDelayMs = 300;
  server.Serve("/slow-image", slowImage);
  std::string title;
  EventRegistrationToken token;
  engine.webView->add_NavigationCompleted(
      Callback<ICoreWebView2NavigationCompletedEventHandler>([&](ICoreWebView2* view,
                                                                 ICoreWebView2NavigationCompletedEventArgs*) {
        LPWSTR text = nullptr;
        view->get_DocumentTitle(&text);
        title = Text(text);
      }).Get(),
      &token);
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets an address of its own, /titled0, /titled1 and so on, so none is a repeated
    // visit to the page before it.
    const std::string path = "/titled" + std::to_string(n++);
    server.Serve(path, std::string("<html><head>") + c.body + "</head><body>text</body></html>");
    ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url(path)));
    EXPECT_EQ(title, c.title) << c.body;
  }
  // With scripts off the document cannot tell its title itself; it is current all the same.
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(engine.webView->get_Settings(settings.put()), S_OK);
  // Scripts are turned off last because most of the cases above set their title by script.
  ASSERT_EQ(settings->put_IsScriptEnabled(FALSE), S_OK);
  server.Serve("/quiet", "<html><head><title>Quiet</title></head><body>text</body></html>");
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/quiet")));
  EXPECT_EQ(title, "Quiet");
}

// The endless loop starts from a timer set in the load handler, so the load event itself can
// finish; only what is asked of the page afterwards meets a blocked thread.
TEST_F(Navigation, APageThatNeverAnswersStillCompletesItsNavigation) {
  // The page's main thread spins from its load event on, so it never tells its title.
  server.Serve("/busy", "<title>busy</title><script>addEventListener('load', () => setTimeout(() => { for (;;) {} }))</script>");
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/busy")));
  EXPECT_TRUE(log.lastSuccess);
  EXPECT_EQ(log.events.back(), "Completed ok #" + std::to_string(log.lastId));
}

TEST_F(Navigation, FailuresAndCancellationEndWithTheirWebErrorStatus) {
  struct Case {
    // The second address carries the query "cancelled" so that the server's record can be searched
    // for it at the end.
    std::string url;
    bool cancel;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {server.Url("/first?cancelled"), true, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"data:text/html,<p>cancelled", true, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
  };
  for (auto& c : cases) {
    // Set on every pass, so each case decides for itself whether its navigation is cancelled.
    log.cancelNext = c.cancel;
    // A true result means that the navigation ended, not that it succeeded; success is checked
    // separately below.
    ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), c.url)) << c.url;
    EXPECT_FALSE(log.lastSuccess) << c.url;
    EXPECT_EQ(log.lastStatus, c.status) << c.url;
  }
  // A cancelled navigation must not have reached the server at all. This concerns the /first case,
  // as a data address involves no server.
  for (auto& r : server.Requests()) EXPECT_NE(r.query, "cancelled");
}

TEST_F(Navigation, RefusesAddressesThatAreNotAbsolute) {
  // The second address has no scheme, and the third starts with a digit, which no scheme may. The
  // refusal is the return value of the call, so there is no completion to wait for.
  for (const char16_t* bad : {u"", u"example.com/page", u"1http://x"})
    EXPECT_EQ(engine.webView->Navigate(bad), E_INVALIDARG);
  EXPECT_EQ(engine.webView->Navigate(nullptr), E_INVALIDARG);
}

TEST_F(Navigation, NavigateToStringShowsTheMarkup) {
  int before = log.completed;
  ASSERT_EQ(engine.webView->NavigateToString(u"<title>Inline</title><p id=x>héllo</p>"), S_OK);
  ASSERT_TRUE(WaitFor([&] { return log.completed > before; }));
  EXPECT_TRUE(log.lastSuccess);
  // The é shows that text beyond ASCII survives the way into the page and back. The result is
  // JSON, hence the quotes inside the expected string.
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.getElementById('x').textContent").json, "\"héllo\"");
  // A page shown from a string has no address of its own.
  EXPECT_EQ(Source(), "about:blank");
}

TEST_F(Navigation, NavigateWithWebResourceRequestSendsMethodHeadersAndBody) {
  // The page echoes the method and body it was asked with, so the request can be checked both in
  // the server's record and in what the view shows.
  server.Handle("/post", [](const HttpRequest& r) {
    return HttpResponse{200, "text/html", "<title>posted</title>" + r.method + " " + r.body, {}};
  });
  ComPtr<ICoreWebView2Environment2> env2;
  ASSERT_EQ(engine.environment.As(&env2), S_OK);
  std::string body = "a=1&b=two";
  // SHCreateMemStream returns a reference that the caller already owns, so it is adopted rather
  // than counted once more.
  ComPtr<IStream> content = AdoptRef(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  ComPtr<ICoreWebView2WebResourceRequest> request;
  ASSERT_EQ(env2->CreateWebResourceRequest(Utf8ToUtf16(server.Url("/post")).c_str(), u"POST", content.Get(),
                                           u"Content-Type: application/x-www-form-urlencoded\r\nX-Lumiq: yes",
                                           request.put()),
            S_OK);
  int before = log.completed;
  ASSERT_EQ(engine.webView->NavigateWithWebResourceRequest(request.Get()), S_OK);
  ASSERT_TRUE(WaitFor([&] { return log.completed > before; }));
  auto requests = server.RequestsFor("/post");
  // Exactly one request: the form must not be posted twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].Header("x-lumiq"), "yes");
  // The title element ends up in the head, so the body's text is the echo alone.
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.body.textContent").json, "\"POST a=1&b=two\"");
}

TEST_F(Navigation, ARequestTheBrowserRefusesEndsInAFailedNavigation) {
  server.Serve("/refused", "<title>refused</title>");
  ComPtr<ICoreWebView2Environment2> env2;
  ASSERT_EQ(engine.environment.As(&env2), S_OK);
  // Headers no client may set on a request, and a name that is no header name.
  const char16_t* refused[] = {u"Host: example.com", u"Content-Length: 5",  u"Transfer-Encoding: chunked",
                               u"Keep-Alive: 300",   u"Upgrade: websocket", u"Proxy-Authorization: Basic eDp5",
                               u"Bad Name: 1"};
  // Both creating the request and starting the navigation return S_OK for these headers; the
  // refusal shows only in the completion, as a failure with UNEXPECTED_ERROR.
  for (const char16_t* header : refused) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    ASSERT_EQ(env2->CreateWebResourceRequest(Utf8ToUtf16(server.Url("/refused")).c_str(), u"GET", nullptr, header,
                                             request.put()),
              S_OK);
    int before = log.completed;
    ASSERT_EQ(engine.webView->NavigateWithWebResourceRequest(request.Get()), S_OK);
    ASSERT_TRUE(WaitFor([&] { return log.completed > before; })) << Utf16ToUtf8(header);
    EXPECT_FALSE(log.lastSuccess) << Utf16ToUtf8(header);
    EXPECT_EQ(log.lastStatus, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR) << Utf16ToUtf8(header);
  }
  EXPECT_TRUE(server.RequestsFor("/refused").empty());
  // The view goes on navigating.
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/first")));
  // The last refused request left lastSuccess false, so true here comes from this navigation.
  EXPECT_TRUE(log.lastSuccess);
}

}  // namespace
