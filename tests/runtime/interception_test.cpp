/*
 * Tests the points where the host steps into a page's traffic and prompts: answering requests,
 * mapping a folder to a host name, script dialogs, basic authentication and reports of responses.
 * Each test gets a fresh engine, navigation log and local HTTP server from the fixture. It sets up
 * its handlers or mappings first, then navigates, then lets the page itself make requests through
 * PageGet or PageAwait. The expectations compare what the page received with what the handlers
 * noted and, in places, with the requests the server saw.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/stream.h"
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// The status and text a synchronous request from the page gets for path.
std::string PageGet(ICoreWebView2* view, const std::string& path) {
  // The request is synchronous, so the script's own value already holds the answer, for example
  // "200:untouched" with its JSON quotes. The path is pasted between single quotes without
  // escaping, so it must contain no quote or backslash. It resolves against the current page, so a
  // page of the wanted origin has to be open.
  return RunScript(view, "(() => { const x = new XMLHttpRequest(); x.open('GET', " + ("'" + path + "'") +
                             ", false); x.send(); return x.status + ':' + x.responseText; })()")
      .json;
}

// The string a promise the page makes settles with.
std::string PageAwait(ICoreWebView2* view, const std::string& expression) {
  // Goes through Runtime.evaluate because awaitPromise makes the reply wait until the promise
  // settles. The string comes back bare, without the JSON quotes that PageGet's answers carry.
  std::string answer;
  bool done = false;
  nlohmann::json params = {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}};
  view->CallDevToolsProtocolMethod(u"Runtime.evaluate", Utf8ToUtf16(params.dump()).c_str(),
                                   Callback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([&](HRESULT, LPCWSTR json) {
                                     // With exceptions turned off, unparsable text gives a
                                     // discarded value that is no object. In that case, or when
                                     // the value is not a string, the answer stays empty, and done
                                     // is still set so that the wait ends.
                                     auto result = nlohmann::json::parse(Utf16ToUtf8(json), nullptr, false);
                                     if (result.is_object() && result["result"]["value"].is_string())
                                       answer = result["result"]["value"];
                                     done = true;
                                   }).Get());
  EXPECT_TRUE(WaitFor([&] { return done; })) << expression;
  return answer;
}

// Members are destroyed in reverse order: the server first, then the log, and the engine last.
class Interception : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a live web
  // view and an attached log.
  void SetUp() override {
    ASSERT_EQ(engine.Create(), S_OK);
    log.Attach(engine.webView.Get());
  }
  bool Open(const std::string& url) { return log.NavigateAndWait(engine.webView.Get(), url); }
  Engine engine;
  NavigationLog log;
  HttpServer server;
};

TEST_F(Interception, WebResourceRequestedAnswersMatchingRequestsAndLetsOthersThrough) {
  server.Serve("/page", "<title>page</title>");
  server.Serve("/api/live", HttpResponse{200, "text/plain", "from the server", {}});
  server.Serve("/other", HttpResponse{200, "text/plain", "untouched", {}});
  ComPtr<ICoreWebView2Environment> env = engine.environment;
  std::vector<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts;
  EventRegistrationToken token;
  engine.webView->add_WebResourceRequested(
      Callback<ICoreWebView2WebResourceRequestedEventHandler>([&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        args->get_ResourceContext(&context);
        contexts.push_back(context);
        ComPtr<ICoreWebView2WebResourceRequest> request;
        args->get_Request(request.put());
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        // Returning without a response or a deferral leaves the request to take its normal way.
        if (Text(uri).find("/api/live") != std::string::npos) return;  // on to the server
        std::string body = "replaced by the host";
        // The stream gets its own copy of the bytes, so body may go out of scope before the
        // response is read. AdoptRef takes over the reference that the function returns instead of
        // adding another.
        ComPtr<IStream> content = AdoptRef(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
        ComPtr<ICoreWebView2WebResourceResponse> response;
        env->CreateWebResourceResponse(content.Get(), 200, u"OK", u"Content-Type: text/plain", response.put());
        // Answered later, through the deferral.
        ComPtr<ICoreWebView2Deferral> deferral;
        // Taken before the handler returns, so that the request stays open until the posted task
        // completes it. The task holds its own reference to the deferral.
        args->GetDeferral(deferral.put());
        args->put_Response(response.Get());
        PostTask([deferral] { deferral->Complete(); });
      }).Get(),
      &token);
  // Both the pattern and the context must match: the page itself and /other fall outside the
  // pattern and never reach the handler.
  ASSERT_EQ(engine.webView->AddWebResourceRequestedFilter(u"*/api/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST), S_OK);
  ASSERT_TRUE(Open(server.Url("/page")));

  EXPECT_EQ(PageGet(engine.webView.Get(), "/api/made-up"), "\"200:replaced by the host\"");
  EXPECT_EQ(PageGet(engine.webView.Get(), "/api/live"), "\"200:from the server\"");
  EXPECT_EQ(PageGet(engine.webView.Get(), "/other"), "\"200:untouched\"");
  // Exactly two events, one for /api/made-up and one for /api/live.
  EXPECT_EQ(contexts, (std::vector<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(2, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST)));
  // A request answered by the host must not reach the server at all.
  EXPECT_TRUE(server.RequestsFor("/api/made-up").empty());

  // Removing a filter that was never added is an error, not a silent success.
  EXPECT_EQ(engine.webView->RemoveWebResourceRequestedFilter(u"*/nothing/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

// The mapped folder sits one level below the temporary root, with secret.txt beside it. The file
// outside is tried through a symbolic link inside the folder and through several spellings of the
// parent path.
TEST_F(Interception, VirtualHostServesOnlyFilesInsideItsFolder) {
  TempFolder root;
  std::filesystem::path site = std::filesystem::path(root.Path()) / "site";
  std::filesystem::create_directories(site / "sub");
  std::ofstream(site / "index.html") << "<title>mapped</title>home";
  std::ofstream(site / "sub" / "file.txt") << "inside";
  std::ofstream(std::filesystem::path(root.Path()) / "secret.txt") << "outside";
  std::filesystem::create_symlink(std::filesystem::path(root.Path()) / "secret.txt", site / "link.txt");

  ComPtr<ICoreWebView2_3> view3;
  ASSERT_EQ(engine.webView.As(&view3), S_OK);
  ASSERT_EQ(view3->SetVirtualHostNameToFolderMapping(u"app.test", Utf8ToUtf16(site.string()).c_str(),
                                                     COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW),
            S_OK);
  // The page must come from the mapped host, since PageGet's paths resolve against it.
  ASSERT_TRUE(Open("http://app.test/index.html"));
  EXPECT_TRUE(log.lastSuccess);
  // The browser itself resolves plain and %2e dot segments, so /../secret.txt is asked for as
  // /secret.txt, which the folder lacks. Encoded slashes and backslashes stay in the path:
  // /sub%2f..%2f..%2fsecret.txt, once decoded, would climb from sub past the mapped folder to the
  // secret file. A directory such as /sub gets the same 404 as a missing file.
  struct Case {
    const char* path;
    const char* answer;
  } cases[] = {
      {"/sub/file.txt", "\"200:inside\""},
      {"/sub/./file.txt", "\"200:inside\""},
      {"/link.txt", "\"404:<title>Not found</title>Not found\""},
      {"/../secret.txt", "\"404:<title>Not found</title>Not found\""},
      {"/sub/%2e%2e/%2e%2e/secret.txt", "\"404:<title>Not found</title>Not found\""},
      {"/sub%2f..%2f..%2fsecret.txt", "\"404:<title>Not found</title>Not found\""},
      {"/sub%5c..%5c..%5csecret.txt", "\"404:<title>Not found</title>Not found\""},
      {"/missing.txt", "\"404:<title>Not found</title>Not found\""},
      {"/sub", "\"404:<title>Not found</title>Not found\""},
  };
  for (auto& c : cases) EXPECT_EQ(PageGet(engine.webView.Get(), c.path), c.answer) << c.path;

  // A folder that does not exist is refused when it is mapped, not later when a page asks for a
  // file.
  EXPECT_EQ(view3->SetVirtualHostNameToFolderMapping(u"other.test", u"/no/such/folder", COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

// Loads the same files from a page of another origin under each access kind. A script element
// makes a request without CORS, while fetch makes one with CORS, and this is what tells DENY_CORS
// apart from the other two kinds.
TEST_F(Interception, VirtualHostAccessKindDecidesWhatOtherOriginsMayLoad) {
  TempFolder root;
  std::ofstream(std::filesystem::path(root.Path()) / "index.html") << "<title>mapped</title>";
  std::ofstream(std::filesystem::path(root.Path()) / "data.txt") << "mapped data";
  std::ofstream(std::filesystem::path(root.Path()) / "tool.js") << "window.toolLoaded = true;";
  server.Serve("/elsewhere", "<title>elsewhere</title>");
  // Both outcomes settle the promise, so a refused load gives an answer instead of a wait that
  // runs out.
  const std::string loadScript = R"((new Promise(done => { const s = document.createElement('script');
      s.onload = () => done('loaded'); s.onerror = () => done('refused');
      s.src = 'http://app.test/tool.js'; document.head.appendChild(s); })))";
  const std::string fetchData = "fetch('http://app.test/data.txt').then(r => r.text(), () => 'refused')";
  struct Case {
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind;
    const char* script;  // a plain script element of another origin
    const char* fetch;   // a CORS request of another origin
  } cases[] = {
      {COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW, "loaded", "mapped data"},
      {COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS, "loaded", "refused"},
      {COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY, "refused", "refused"},
  };
  ComPtr<ICoreWebView2_3> view3;
  ASSERT_EQ(engine.webView.As(&view3), S_OK);
  for (auto& c : cases) {
    // Mapping the same name again replaces the earlier mapping, so each round runs under its own
    // kind.
    ASSERT_EQ(view3->SetVirtualHostNameToFolderMapping(u"app.test", Utf8ToUtf16(root.Path()).c_str(), c.kind), S_OK);
    // The mapped host's own documents reach all of its files.
    ASSERT_TRUE(Open("http://app.test/index.html"));
    EXPECT_EQ(PageAwait(engine.webView.Get(), "fetch('/data.txt').then(r => r.text(), () => 'refused')"), "mapped data") << c.kind;
    ASSERT_TRUE(Open(server.Url("/elsewhere")));
    EXPECT_EQ(PageAwait(engine.webView.Get(), loadScript), c.script) << c.kind;
    EXPECT_EQ(PageAwait(engine.webView.Get(), fetchData), c.fetch) << c.kind;
  }
  // A value that is none of the three kinds is rejected, even though the name and folder are
  // valid.
  EXPECT_EQ(view3->SetVirtualHostNameToFolderMapping(u"app.test", Utf8ToUtf16(root.Path()).c_str(),
                                                     static_cast<COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND>(7)),
            E_INVALIDARG);
}

// With default dialogs on, confirm returns false and the host hears nothing. With them off, the
// handler's answer decides what the script gets.
TEST_F(Interception, ScriptDialogsGoToTheHostOnlyWhenDefaultDialogsAreOff) {
  std::vector<std::string> dialogs;
  EventRegistrationToken token;
  engine.webView->add_ScriptDialogOpening(
      Callback<ICoreWebView2ScriptDialogOpeningEventHandler>([&](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        LPWSTR message = nullptr;
        args->get_Message(&message);
        dialogs.push_back(Text(message));
        // Set for every dialog, but only prompt returns text; confirm just reflects the Accept.
        args->put_ResultText(u"Ada");
        args->Accept();
      }).Get(),
      &token);
  ASSERT_EQ(engine.webView->NavigateToString(u"<title>dialogs</title>"), S_OK);
  // NavigateToString only starts the load, so its completion is awaited through the log.
  ASSERT_TRUE(WaitFor([&] { return log.completed > 0; }));
  EXPECT_EQ(RunScript(engine.webView.Get(), "confirm('with defaults?')").json, "false");
  EXPECT_TRUE(dialogs.empty());

  ComPtr<ICoreWebView2Settings> settings;
  engine.webView->get_Settings(settings.put());
  // Takes effect in the document that is already open; no navigation follows before the next
  // dialogs.
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  EXPECT_EQ(RunScript(engine.webView.Get(), "confirm('sure?')").json, "true");
  // The host's text wins over the page's default 'x'.
  EXPECT_EQ(RunScript(engine.webView.Get(), "prompt('name?', 'x')").json, "\"Ada\"");
  EXPECT_EQ(dialogs, (std::vector<std::string>{"sure?", "name?"}));
}

TEST_F(Interception, BasicAuthenticationUsesTheHostsCredentialsOrCancels) {
  server.Serve("/secret", "<title>secret</title>welcome");
  server.RequireBasicAuth("/secret", "ada", "lovelace");
  bool cancel = false;
  std::string challengeUri;
  ComPtr<ICoreWebView2_10> view10;
  ASSERT_EQ(engine.webView.As(&view10), S_OK);
  EventRegistrationToken token;
  view10->add_BasicAuthenticationRequested(
      Callback<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            challengeUri = Text(uri);
            // The cast to void drops the HRESULT, so that both ways out of the lambda return
            // nothing.
            if (cancel) return void(args->put_Cancel(TRUE));
            ComPtr<ICoreWebView2BasicAuthenticationResponse> response;
            args->get_Response(response.put());
            response->put_UserName(u"ada");
            response->put_Password(u"lovelace");
          })
          .Get(),
      &token);
  // Refused first: once accepted, the browser keeps the credentials for the realm.
  cancel = true;
  ASSERT_TRUE(Open(server.Url("/secret")));
  // The challenge names the full address of the request, not just its path.
  EXPECT_EQ(challengeUri, server.Url("/secret"));
  EXPECT_NE(RunScript(engine.webView.Get(), "document.body.textContent").json, "\"welcome\"");

  cancel = false;
  // The query gives the navigation a new address, yet the server still lists the request under
  // /secret, where the last entry is the one sent with credentials.
  ASSERT_TRUE(Open(server.Url("/secret?again")));
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.body.textContent").json, "\"welcome\"");
  EXPECT_EQ(server.RequestsFor("/secret").back().Header("authorization"), "Basic " + Base64Encode("ada:lovelace"));
}

}  // namespace

namespace {

// Needs no filter, unlike WebResourceRequested: both the navigation's own response and that of a
// later script request are reported.
TEST_F(Interception, ResponsesAreReportedWithStatusHeadersAndBody) {
  server.Serve("/page", HttpResponse{200, "text/html", "<title>page</title>body text", {{"X-Fixture", "yes"}}});
  std::vector<std::pair<std::string, int>> seen;
  ComPtr<ICoreWebView2WebResourceResponseView> pageResponse;
  EventRegistrationToken token;
  engine.webView->add_WebResourceResponseReceived(
      Callback<ICoreWebView2WebResourceResponseReceivedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            ComPtr<ICoreWebView2WebResourceResponseView> response;
            args->get_Request(request.put());
            args->get_Response(response.put());
            LPWSTR uri = nullptr;
            int status = 0;
            request->get_Uri(&uri);
            response->get_StatusCode(&status);
            seen.emplace_back(Text(uri), status);
            // The response object is kept past the event, because its headers and body are read
            // only after the navigation.
            if (seen.back().first == server.Url("/page")) pageResponse = response;
          })
          .Get(),
      &token);
  ASSERT_TRUE(Open(server.Url("/page")));
  // Only the event matters here, so the page's answer is dropped; the server has nothing at this
  // path and replies 404.
  PageGet(engine.webView.Get(), "/missing");
  // Looks for single entries instead of comparing the whole list, so further requests by the
  // browser do no harm.
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(server.Url("/page"), 200)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(server.Url("/missing"), 404)), seen.end());

  ASSERT_TRUE(pageResponse);
  ComPtr<ICoreWebView2HttpResponseHeaders> headers;
  pageResponse->get_Headers(headers.put());
  LPWSTR value = nullptr;
  // The server sent X-Fixture; looking it up in lower case shows that header names match
  // regardless of case.
  ASSERT_EQ(headers->GetHeader(u"x-fixture", &value), S_OK);
  EXPECT_EQ(Text(value), "yes");
  std::string body;
  bool done = false;
  // The body arrives through a callback. done is set even on failure, so the wait ends and the
  // comparison then fails on an empty body.
  pageResponse->GetContent(Callback<ICoreWebView2WebResourceResponseViewGetContentCompletedHandler>([&](HRESULT hr, IStream* content) {
                             done = true;
                             if (SUCCEEDED(hr) && content) {
                               auto bytes = MemoryStreamBytes(content);
                               body.assign(bytes.begin(), bytes.end());
                             }
                           }).Get());
  ASSERT_TRUE(WaitFor([&] { return done; }));
  EXPECT_EQ(body, "<title>page</title>body text");
}

}  // namespace
