// The automation objects as a host meets them with the real engine runtime and Chromium: web
// resource requests answered by the host, the headers JSON of a real request, cookies, clearing
// browsing data and downloads, on pages from a local HTTP server.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/WebView2.h"
#include "platform/oledate.h"
#include "tests/automation/browser_support.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;
using test::CookiesOf;
using test::EventLog;
using test::HasLogLine;
using test::Listen;
using test::ObjectAs;
using test::Text;
using test::WaitFor;

namespace Events = ILumiqEventsDispId;

// A page that fetches url with the given init and posts what it got back to /report as
// "status|statusText|x-lumiq header|body".
std::string FetchingPage(const std::string& url, const std::string& init = "{}") {
  // url and init are pasted into the script unescaped: url lands between single quotes, init as a
  // JavaScript expression that brings its own braces. With "/api/data" and the default the page
  // runs fetch('/api/data', {}). A reply without the x-lumiq header puts the word null in the
  // third field.
  return "<!DOCTYPE html><html><body><script>"
         "fetch('" +
         url + "', " + init +
         ").then(r => r.text().then(t => fetch('/report', {method: 'POST', body: "
         "r.status + '|' + r.statusText + '|' + r.headers.get('x-lumiq') + '|' + t})));"
         "</script></body></html>";
}

// The helpers here return values or run inside callbacks, where a fatal assertion cannot end the
// test, so a test checks the returned object or a recorded value itself.
class BrowserObjects : public test::ControlHostTest {
 protected:
  // Runs handler for every OnWebResourceRequested with the event's arguments object.
  void OnWebResourceRequested(std::function<void(ILumiqWebResourceRequestedEventArgs*)> handler) {
    // The log has a single onEvent slot, so a second call replaces the earlier handler. Call it
    // before the page is shown, or the first requests go by without an answer.
    log_->onEvent = [handler = std::move(handler)](DISPID id, DISPPARAMS* params) {
      if (id != Events::OnWebResourceRequested) return;
      // Automation passes arguments in reverse order, so index 0 is the event's last argument.
      ComPtr<ILumiqWebResourceRequestedEventArgs> args =
          ObjectAs<ILumiqWebResourceRequestedEventArgs>(params->rgvarg[0]);
      // A failed ASSERT inside this callback only leaves the callback; the test body carries on
      // and has to notice through what the handler did not record.
      ASSERT_TRUE(args);
      handler(args.Get());
    };
  }

  // Pumps messages while waiting, because the handlers that answer the page run on this thread. A
  // timeout yields "no report" rather than a failure here, so the caller's comparison fails and
  // shows that text. When several reports came in, the first one counts.
  std::string WaitForReport() {
    if (!PumpUntil([&] { return !server_.RequestsFor("/report").empty(); }, test::kBrowserWait)) return "no report";
    return server_.RequestsFor("/report").front().body;
  }

  ComPtr<ILumiqCookieManager> CookieManager() {
    ComPtr<ILumiqCookieManager> manager;
    // EXPECT is used because googletest's ASSERT macros return without a value and so do not
    // compile in a function that returns one. On failure the caller gets the pointer as it stands
    // and must test it before use.
    EXPECT_EQ(control_->get_CookieManager(manager.put()), S_OK);
    return manager;
  }

  ComPtr<ILumiqProfile> Profile() {
    ComPtr<ILumiqProfile> profile;
    EXPECT_EQ(control_->get_Profile(profile.put()), S_OK);
    return profile;
  }
};

// The host answers the page's fetch inside the event. The proof comes from both ends: the page
// reports what it received, and the server's request list shows that the fetch never got there.
TEST_F(BrowserObjects, RequestAnsweredWithTheHostsResponseShowsTheHostsBodyToThePage) {
  // The filter has to be in place before the page loads, since the fetch starts as soon as the
  // page's script runs.
  ASSERT_EQ(control_->AddWebResourceRequestedFilter(Bstr(u"*/api/*").Get(), rcAll), S_OK);
  // The server has a different body ready, so an unanswered request would show up as "from the
  // server" in the report instead of as a missing page.
  server_.Serve("/api/data", "from the server");
  // Stays 0 unless the handler runs through to its last step, so the later check for 202 also
  // proves that the event came.
  LONG statusSeen = 0;
  OnWebResourceRequested([&](ILumiqWebResourceRequestedEventArgs* args) {
    ComPtr<ILumiqWebResourceRequest> request;
    ASSERT_EQ(args->get_Request(request.put()), S_OK);
    ASSERT_TRUE(request);
    // The wildcard could match other addresses too; the expectations below hold for this one fetch
    // only.
    if (Text(request.Get(), &ILumiqWebResourceRequest::get_URI) != server_.Url("/api/data")) return;
    EXPECT_EQ(Text(request.Get(), &ILumiqWebResourceRequest::get_Method), "GET");

    // A response the host made itself has no engine response: refused, and nothing changes.
    ComPtr<ILumiqWebResourceResponse> hostMade =
        CreateObject<ILumiqWebResourceResponse>(CLSID_LumiqWebResourceResponse);
    ASSERT_TRUE(hostMade);
    // The refusal is not visible in the result, which is S_OK as well. The line searched for in
    // the log at the end of the test is the evidence.
    EXPECT_EQ(args->put_Response(hostMade.Get()), S_OK);

    ComPtr<ILumiqWebResourceResponse> response;
    // The header text separates its two headers with the four written-out characters \r\n, not
    // with a real CR LF. The page finding "from-host" under X-Lumiq shows that they were still
    // split. The accented letter in the body checks the conversion to the UTF-8 that the content
    // type promises.
    ASSERT_EQ(control_->CreateWebResourceResponse(
                  Bstr(u"host body é").Get(), 202, Bstr(u"Accepted By Host").Get(),
                  Bstr(u"Content-Type: text/plain; charset=utf-8\\r\\nX-Lumiq: from-host").Get(), response.put()),
              S_OK);
    ASSERT_TRUE(response);
    EXPECT_EQ(args->put_Response(response.Get()), S_OK);

    // The getter reads the engine's response back: the one just set.
    ComPtr<ILumiqWebResourceResponse> current;
    ASSERT_EQ(args->get_Response(current.put()), S_OK);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->get_StatusCode(&statusSeen), S_OK);
  });

  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", FetchingPage("/api/data")));
  // The fields are status, status text, X-Lumiq header and body, each different from what the
  // server's own reply would have given.
  EXPECT_EQ(WaitForReport(), "202|Accepted By Host|from-host|host body é");
  EXPECT_EQ(statusSeen, 202);
  EXPECT_TRUE(server_.RequestsFor("/api/data").empty()) << "the server was asked although the host answered";
  EXPECT_TRUE(HasLogLine(Log(), "Error WebResourceRequestedEventArgs.set_response, ICoreResponse object not passed."))
      << Log();
}

// Two readings of one request are compared: the JSON text the wrapper builds, and a walk over the
// engine's own header collection taken in the same event. The headers that the server received
// serve as a third witness.
TEST_F(BrowserObjects, HeadersJsonListsTheRealRequestHeadersCompactlyInEngineOrder) {
  ASSERT_EQ(control_->AddWebResourceRequestedFilter(Bstr(u"*/api/*").Get(), rcAll), S_OK);
  server_.Serve("/api/echo", "echo");
  std::string json;
  std::vector<std::pair<std::string, std::string>> engineOrder;
  OnWebResourceRequested([&](ILumiqWebResourceRequestedEventArgs* args) {
    ComPtr<ILumiqWebResourceRequest> request;
    ASSERT_EQ(args->get_Request(request.put()), S_OK);
    if (Text(request.Get(), &ILumiqWebResourceRequest::get_URI) != server_.Url("/api/echo")) return;
    ComPtr<ILumiqHttpRequestHeaders> headers;
    ASSERT_EQ(request->get_Headers(headers.put()), S_OK);
    ASSERT_TRUE(headers);
    json = Text(headers.Get(), &ILumiqHttpRequestHeaders::get_JsonObject);

    // The same collection walked through the engine object the request answers for.
    ComPtr<ICoreWebView2WebResourceRequest> engineRequest;
    // The wrapper hands out the engine's interface through QueryInterface, which gives the test a
    // way to the headers that does not pass through the JSON code.
    ASSERT_EQ(request->QueryInterface(IID_PPV_ARGS(engineRequest.put())), S_OK);
    ComPtr<ICoreWebView2HttpRequestHeaders> engineHeaders;
    ASSERT_EQ(engineRequest->get_Headers(engineHeaders.put()), S_OK);
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
    ASSERT_EQ(engineHeaders->GetIterator(it.put()), S_OK);
    // The condition fills more before it is tested, so an empty collection ends the loop at once.
    // The body leaves when MoveNext fails or finds no further header, which keeps a failing
    // iterator from repeating the same header forever.
    for (BOOL more = FALSE; SUCCEEDED(it->get_HasCurrentHeader(&more)) && more;) {
      CoTaskMemString name, value;
      ASSERT_EQ(it->GetCurrentHeader(name.put(), value.put()), S_OK);
      // Both strings are copied out because name and value live for one pass of the loop only.
      engineOrder.emplace_back(Utf16ToUtf8(name.View()), Utf16ToUtf8(value.View()));
      BOOL next = FALSE;
      if (FAILED(it->MoveNext(&next)) || !next) break;
    }
  });

  const std::string quoted = R"(say "hi" \ back)";
  ASSERT_NO_FATAL_FAILURE(
      ShowPage("/page.html", FetchingPage("/api/echo", "{headers: {'X-Lumiq-One': 'first', 'X-Lumiq-Quote': '" +
                                                           std::string(R"(say \"hi\" \\ back)") + "'}}")));
  // The page reports only after its fetch was answered, so from here on the handler has run and
  // json and engineOrder are filled.
  ASSERT_NE(WaitForReport(), "no report");
  ASSERT_FALSE(json.empty());

  // nlohmann::json keeps the keys of an object sorted, so the comparison with the dumped text also
  // requires "name" to stand before "value" in each entry. Text that is not valid JSON throws here
  // and fails the test.
  const nlohmann::json parsed = nlohmann::json::parse(json);
  // Compact, with standard escaping: writing the parsed text again gives the same characters.
  EXPECT_EQ(parsed.dump(), json);
  ASSERT_EQ(parsed.size(), 1u);
  const nlohmann::json& list = parsed.at("headers");
  std::vector<std::pair<std::string, std::string>> listed;
  for (const nlohmann::json& header : list) {
    // Exactly the two members read below; an extra one in an entry would otherwise go unnoticed.
    ASSERT_EQ(header.size(), 2u) << header.dump();
    listed.emplace_back(header.at("name").get<std::string>(), header.at("value").get<std::string>());
  }
  // Compares position by position, so a missing, repeated or reordered header fails even when the
  // values themselves are right.
  EXPECT_EQ(listed, engineOrder);

  // For lookup by name only: order is lost, and of several headers with one name the first is
  // kept. Asking for an absent name yields an empty string, which then fails the comparison.
  std::map<std::string, std::string> byName(listed.begin(), listed.end());
  EXPECT_EQ(byName["X-Lumiq-One"], "first") << json;
  EXPECT_EQ(byName["X-Lumiq-Quote"], quoted) << json;
  // What the page sent is what the server received.
  const std::vector<test::HttpRequest> received = server_.RequestsFor("/api/echo");
  // The handler set no response, so the request went on to the server, and exactly once.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.front().Header("x-lumiq-quote"), quoted);
  EXPECT_EQ(received.front().Header("user-agent"), byName["User-Agent"]) << json;
}

// Follows cookies from two sources, one set by the server and two made through the manager, from
// the store to the objects read back, to the next request, and through each way of deleting them.
TEST_F(BrowserObjects, CookiesRoundTripWithTheirExpiryAndReachTheServer) {
  test::HttpResponse setting{
      200, "text/html; charset=utf-8", "<p>set</p>", {{"Set-Cookie", "served=from-server; Path=/"}}};
  server_.Serve("/set.html", setting);
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/set.html")));

  ComPtr<ILumiqCookieManager> manager = CookieManager();
  ASSERT_TRUE(manager);
  // GetCookies delivers its list through an event, so the sink must be connected before the first
  // query.
  ComPtr<EventLog> sink = Listen(manager.Get(), DIID_ILumiqCookieManagerEvents);

  // Chromium keeps an expiry at most 400 days ahead; a month ahead in whole seconds comes back as set.
  const DATE expires = DateFromUnixSeconds(static_cast<double>(std::time(nullptr) + 30 * 86400));
  ComPtr<ILumiqCookie> kept;
  ASSERT_EQ(manager->CreateCookie(Bstr(u"lumiq_kept").Get(), Bstr(u"kept value").Get(), Bstr(u"127.0.0.1").Get(),
                                  Bstr(u"/").Get(), kept.put()),
            S_OK);
  ASSERT_TRUE(kept);
  // CreateCookie only makes an object; the browser learns of it through AddOrUpdateCookie. The
  // expiry and the flag are therefore set before that call, as later changes to the object would
  // not reach the store by themselves.
  ASSERT_EQ(kept->put_Expires(expires), S_OK);
  ASSERT_EQ(kept->put_HttpOnly(VARIANT_TRUE), S_OK);
  ASSERT_EQ(manager->AddOrUpdateCookie(kept.Get()), S_OK);
  // No expiry is set on this one, which is what makes it a session cookie in the checks below.
  ComPtr<ILumiqCookie> session;
  ASSERT_EQ(manager->CreateCookie(Bstr(u"lumiq_session").Get(), Bstr(u"brief").Get(), Bstr(u"127.0.0.1").Get(),
                                  Bstr(u"/").Get(), session.put()),
            S_OK);
  ASSERT_EQ(manager->AddOrUpdateCookie(session.Get()), S_OK);

  const std::string origin = server_.Url("/");
  auto cookies = CookiesOf(manager.Get(), *sink, origin);
  ASSERT_EQ(cookies.size(), 3u) << Log();
  // Fatal on purpose: the lookups with [] below would insert a null pointer for a missing name,
  // and the test would then call through it.
  ASSERT_TRUE(cookies.count("lumiq_kept") && cookies.count("lumiq_session") && cookies.count("served"));

  ILumiqCookie* readKept = cookies["lumiq_kept"].Get();
  DATE date = 0;
  // Starts as the opposite of the first expected answer, so a getter that returns S_OK without
  // writing anything is caught.
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(Text(readKept, &ILumiqCookie::get_Value), "kept value");
  EXPECT_EQ(Text(readKept, &ILumiqCookie::get_domain), "127.0.0.1");
  EXPECT_EQ(Text(readKept, &ILumiqCookie::get_path), "/");
  EXPECT_EQ(readKept->get_Expires(&date), S_OK);
  // An exact comparison of floating-point dates works here because the expiry was chosen in whole
  // seconds and both sides come from the same conversion.
  EXPECT_EQ(date, expires);
  EXPECT_EQ(readKept->get_IsSession(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(readKept->get_HttpOnly(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  // A session cookie reads as one second before 1970 (the engine's -1).
  for (const char* name : {"lumiq_session", "served"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cookies[name]->get_IsSession(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(cookies[name]->get_Expires(&date), S_OK);
    EXPECT_EQ(date, DateFromUnixSeconds(-1));
  }
  EXPECT_EQ(Text(cookies["served"].Get(), &ILumiqCookie::get_Value), "from-server");

  // The wrapper answers for its engine cookie, and a copy is a new cookie with the same content.
  ComPtr<IUnknown> engineCookie;
  ASSERT_EQ(readKept->get_DefaultInterface(engineCookie.put()), S_OK);
  ComPtr<ICoreWebView2Cookie> asked;
  ASSERT_EQ(readKept->QueryInterface(IID_PPV_ARGS(asked.put())), S_OK);
  // The cast does not ask the object again; it only views the interface as its IUnknown base.
  // Equal pointers therefore mean that both ways lead to the same engine interface.
  EXPECT_EQ(static_cast<IUnknown*>(asked.Get()), engineCookie.Get());
  ComPtr<ILumiqCookie> copy;
  ASSERT_EQ(manager->CopyCookie(readKept, copy.put()), S_OK);
  ASSERT_TRUE(copy);
  EXPECT_EQ(Text(copy.Get(), &ILumiqCookie::get_Value), "kept value");

  // The browser sends all three to the server.
  server_.Serve("/check.html", "<p>check</p>");
  // A second navigation is needed, because the request for the first page went out before the
  // cookies existed.
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/check.html")));
  // at(0) throws when the server saw no such request, which fails the test instead of reading past
  // the end.
  const std::string sent = server_.RequestsFor("/check.html").at(0).Header("cookie");
  for (const char* pair : {"lumiq_kept=kept value", "lumiq_session=brief", "served=from-server"})
    EXPECT_NE(sent.find(pair), std::string::npos) << pair << " missing in: " << sent;

  // One cookie is deleted through its object, another by name and address. Of the three, just the
  // session cookie may remain, so neither call may take more than its own.
  ASSERT_EQ(manager->DeleteCookie(readKept), S_OK);
  ASSERT_EQ(manager->DeleteCookies(Bstr(u"served").Get(), Bstr::FromUtf8(origin).Get()), S_OK);
  cookies = CookiesOf(manager.Get(), *sink, origin);
  EXPECT_EQ(cookies.size(), 1u);
  EXPECT_TRUE(cookies.count("lumiq_session"));

  ASSERT_EQ(manager->DeleteAllCookies(), S_OK);
  EXPECT_TRUE(CookiesOf(manager.Get(), *sink, origin).empty());
}

// Clears three times: by kinds, by kinds within a time range, and everything through a second
// profile object that has no sink. The completion reaches the host as an event in the first two
// and as a log line in the last.
TEST_F(BrowserObjects, ClearingBrowsingDataRaisesItsCompletionOrLogsWhenNotWired) {
  test::HttpResponse setting{
      200, "text/html; charset=utf-8", "<p>set</p>", {{"Set-Cookie", "served=from-server; Path=/"}}};
  server_.Serve("/set.html", setting);
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/set.html")));
  ComPtr<ILumiqCookieManager> manager = CookieManager();
  ASSERT_TRUE(manager);
  ComPtr<EventLog> cookieSink = Listen(manager.Get(), DIID_ILumiqCookieManagerEvents);
  // The store must hold a cookie first, or finding it empty after the clearing would prove
  // nothing.
  ASSERT_EQ(CookiesOf(manager.Get(), *cookieSink, server_.Url("/")).size(), 1u);

  ComPtr<ILumiqProfile> profile = Profile();
  ASSERT_TRUE(profile);
  ComPtr<EventLog> sink = Listen(profile.Get(), DIID_ILumiqProfileEvents);
  // Joining two enumerators with | gives an integer in C++, so the combined kinds have to be cast
  // back to the parameter's type.
  ASSERT_EQ(profile->ClearBrowsingData(static_cast<TxBrowsingDataKinds>(bdkCookies | bdkDiskCache)), S_OK);
  // A host must be able to finish its own call before the answer comes, so nothing may be in the
  // sink until messages are pumped.
  EXPECT_TRUE(sink->events.empty()) << "the completion arrived during the call";
  ASSERT_TRUE(WaitFor(*sink, ILumiqProfileEventsDispId::OnClearBrowsingCompleted));
  EXPECT_EQ(sink->Find(ILumiqProfileEventsDispId::OnClearBrowsingCompleted)->args.at(0).Get().lVal, S_OK);
  EXPECT_TRUE(CookiesOf(manager.Get(), *cookieSink, server_.Url("/")).empty());

  const DATE start = DateFromUnixSeconds(static_cast<double>(std::time(nullptr) - 3600));
  // The end lies a minute ahead, so data stored just now falls inside the range.
  const DATE end = DateFromUnixSeconds(static_cast<double>(std::time(nullptr) + 60));
  ASSERT_EQ(profile->ClearBrowsingDataInTimeRange(bdkLocalStorage, start, end), S_OK);
  // The sink still holds the first completion; waiting for a single one would succeed at once, so
  // this waits for the second.
  ASSERT_TRUE(WaitFor(*sink, ILumiqProfileEventsDispId::OnClearBrowsingCompleted, 2));
  EXPECT_EQ(sink->events.back().args.at(0).Get().lVal, S_OK);

  // A profile without a sink still clears; its completion only writes the member's line.
  ComPtr<ILumiqProfile> unwired = Profile();
  ASSERT_TRUE(unwired);
  ASSERT_EQ(unwired->ClearBrowsingDataAll(), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return HasLogLine(Log(), "Error Profile.ClearBrowsingDataAll event not wired."); },
                        test::kBrowserWait))
      << Log();
  // Still the two from before: the completion of the unwired object must not turn up at the sink
  // of the other profile object.
  EXPECT_EQ(sink->Count(ILumiqProfileEventsDispId::OnClearBrowsingCompleted), 2u);
}

// Adds a download folder inside the test's own directory and a file that the server sends slowly
// enough for the download to be seen in progress.
class Downloads : public BrowserObjects {
 protected:
  static constexpr char kBody[] = "lumiq download body ";

  void SetUp() override {
    BrowserObjects::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Going on would use a
    // control that may not exist.
    if (HasFatalFailure()) return;
    folder_ = root_ / "out" / "downloads";
    fs::create_directories(folder_);
    ComPtr<ILumiqProfile> profile = Profile();
    ASSERT_TRUE(profile);
    // Set before any download starts, since the tests look for the finished file in this folder.
    ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Bstr(folder_.u16string()).Get()), S_OK);
    // 4096 copies of the 20-byte text make 81920 bytes.
    for (int i = 0; i < 4096; ++i) body_ += kBody;
    // The body follows its headers after a while, so the download stays in progress for a time.
    server_.Serve("/file.bin", test::HttpResponse{200,
                                                  "application/octet-stream",
                                                  body_,
                                                  {{"Content-Disposition", "attachment; filename=\"report.bin\""}},
                                                  400});
  }

  // Shows a page with a link to the file and follows the link once the page is complete.
  void StartDownload() {
    ASSERT_NO_FATAL_FAILURE(ShowPage(
        "/downloads.html", "<!DOCTYPE html><html><body><a id=\"file\" href=\"/file.bin\">file</a></body></html>"));
    // The server marks the file as an attachment, so following the link starts a download named
    // report.bin instead of showing a new page.
    ASSERT_EQ(control_->ExecuteScript(Bstr(u"document.getElementById('file').click()").Get()), S_OK);
  }

  // The operation of an OnDownloadStarting event.
  static ComPtr<ILumiqDownloadOperation> OperationOf(DISPPARAMS* params) {
    // Arguments come in reverse order: index 0 is the file name, the last parameter, and the
    // operation stands two places before it.
    return ObjectAs<ILumiqDownloadOperation>(params->rgvarg[2]);
  }

  fs::path folder_;
  std::string body_;
};

// The host keeps the operation beyond the event, so the object must go on reporting until the file
// is complete and must be destroyed at the host's release, not earlier.
TEST_F(Downloads, HeldOperationReportsProgressAndLandsUnderTheHostsFileName) {
  ComPtr<ILumiqDownloadOperation> operation;
  ComPtr<EventLog> sink;
  // Starts with a value that the check for dsInProgress rejects, so a getter that fails or writes
  // nothing is noticed.
  TxDownloadState stateAtStart = dsCompleted;
  // Only the host's own reference keeps the operation: the control log holds none.
  log_->keepArgs = [](DISPID id) { return id != Events::OnDownloadStarting; };
  log_->onEvent = [&](DISPID id, DISPPARAMS* params) {
    if (id != Events::OnDownloadStarting) return;
    operation = OperationOf(params);
    ASSERT_TRUE(operation);
    // Connected while the event is still being delivered, so that no later progress or state
    // change is missed.
    sink = Listen(operation.Get(), DIID_ILumiqDownloadOperationEvents);
    operation->get_State(&stateAtStart);
    // The host renames the file and keeps the folder the engine suggested.
    VARIANT& name = params->rgvarg[0];
    // The name must come as a string by reference; otherwise the host could not replace it.
    ASSERT_EQ(name.vt, VT_BYREF | VT_BSTR);
    // For a string passed by reference the handler owns the old value and must leave a new one.
    // Adopt takes over the old string, so it is read here before the next step overwrites the
    // pointer, and Detach gives the new string away to the caller.
    EXPECT_EQ(Bstr::Adopt(*name.pbstrVal).Utf8(), "report.bin");
    *name.pbstrVal = Bstr(u"renamed.bin").Detach();
  };
  ASSERT_NO_FATAL_FAILURE(StartDownload());
  ASSERT_TRUE(WaitForEvent(Events::OnDownloadStarting)) << Log();
  ASSERT_TRUE(operation);
  EXPECT_EQ(stateAtStart, dsInProgress);

  TxDownloadState state = dsInProgress;
  // Waits for any end of the download, so an interrupted one stops the wait early and is then told
  // apart by the check for dsCompleted.
  ASSERT_TRUE(
      PumpUntil([&] { return SUCCEEDED(operation->get_State(&state)) && state != dsInProgress; }, test::kBrowserWait));
  EXPECT_EQ(state, dsCompleted);
  namespace Op = ILumiqDownloadOperationEventsDispId;
  // How many progress events arrive depends on how the data comes in, so only a lower bound can be
  // required.
  EXPECT_GE(sink->Count(Op::OnBytesReceivedChanged), 1u);
  EXPECT_GE(sink->Count(Op::OnStateChanged), 1u);
  EXPECT_EQ(sink->Count(Op::OnDestroy), 0u);

  LONGLONG received = 0, total = 0;
  EXPECT_EQ(operation->get_BytesReceived(&received), S_OK);
  EXPECT_EQ(operation->get_TotalBytesToReceive(&total), S_OK);
  EXPECT_EQ(received, static_cast<LONGLONG>(body_.size()));
  EXPECT_EQ(total, static_cast<LONGLONG>(body_.size()));
  // Sixteen digits and the NUL. The 81920 bytes must read 0000000000014000, padded with zeros and
  // in upper case.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(body_.size()));
  EXPECT_EQ(Text(operation.Get(), &ILumiqDownloadOperation::get_BytesReceivedHex), hex);
  EXPECT_EQ(Text(operation.Get(), &ILumiqDownloadOperation::get_URI), server_.Url("/file.bin"));
  const fs::path result = folder_ / "renamed.bin";
  EXPECT_EQ(Text(operation.Get(), &ILumiqDownloadOperation::get_ResultFilePath), result.string());
  EXPECT_EQ(test::ReadFileText(result), body_);

  // Drops the last reference. The count is checked without pumping messages, so OnDestroy has to
  // be raised during the release itself.
  operation = nullptr;
  EXPECT_EQ(sink->Count(Op::OnDestroy), 1u);
}

// The opposite of the held operation: the host lets go within the event, and the object must
// disappear although its download still runs.
TEST_F(Downloads, OperationReleasedInsideOnDownloadStartingReportsNothingMore) {
  ComPtr<EventLog> sink;
  bool wasInProgress = false;
  // The log keeps no reference to the event's objects: the host's release is the last one.
  log_->keepArgs = [](DISPID id) { return id != Events::OnDownloadStarting; };
  log_->onEvent = [&](DISPID id, DISPPARAMS* params) {
    if (id != Events::OnDownloadStarting) return;
    // This local pointer is released when the handler returns, whereas the sink outlives it and
    // can record what happens afterwards.
    ComPtr<ILumiqDownloadOperation> operation = OperationOf(params);
    ASSERT_TRUE(operation);
    sink = Listen(operation.Get(), DIID_ILumiqDownloadOperationEvents);
    TxDownloadState state = dsCompleted;
    wasInProgress = SUCCEEDED(operation->get_State(&state)) && state == dsInProgress;
  };
  ASSERT_NO_FATAL_FAILURE(StartDownload());
  ASSERT_TRUE(WaitForEvent(Events::OnDownloadStarting)) << Log();
  ASSERT_TRUE(sink);
  EXPECT_TRUE(wasInProgress);
  namespace Op = ILumiqDownloadOperationEventsDispId;
  // Exactly one: none would mean that something else still holds the object, more than one that it
  // was reported twice.
  EXPECT_EQ(sink->Count(Op::OnDestroy), 1u) << "the operation outlived the event";

  // The download goes on without the object; once its file is in place, the engine has reported
  // the completion, and none of it reached the host.
  const fs::path result = folder_ / "report.bin";
  // The file must match the whole body, so one that is absent or only partly written keeps the
  // wait going.
  ASSERT_TRUE(PumpUntil([&] { return test::ReadFileText(result) == body_; }, test::kBrowserWait));
  // Gives an event still waiting in the message queue the chance to arrive before the sink is
  // examined.
  test::PumpPending();
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events.front().id, Op::OnDestroy);
}

// Objects a host creates through the control library's class factory have no engine object: each
// member answers its neutral value, and the objects that log write their line.
class HostCreatedObjects : public BrowserObjects {
 protected:
  // Has to happen in the constructor, because googletest runs SetUp after it and the setting must
  // be in place by then.
  HostCreatedObjects() { createOnSetUp_ = false; }
};

// Each case calls one member of an object that has no engine object behind it and compares what
// that call added to the log; the values the calls left behind are checked after the loop.
TEST_F(HostCreatedObjects, AnswerNeutrallyWithTheirMessages) {
  ComPtr<ILumiqCookie> cookie = CreateObject<ILumiqCookie>(CLSID_LumiqCookie);
  ComPtr<ILumiqCookieList> list = CreateObject<ILumiqCookieList>(CLSID_LumiqCookieList);
  ComPtr<ILumiqCookieManager> manager = CreateObject<ILumiqCookieManager>(CLSID_LumiqCookieManager);
  ComPtr<ILumiqProfile> profile = CreateObject<ILumiqProfile>(CLSID_LumiqProfile);
  ComPtr<ILumiqDeferral> deferral = CreateObject<ILumiqDeferral>(CLSID_LumiqDeferral);
  ComPtr<ILumiqBasicAuthenticationResponse> credentials =
      CreateObject<ILumiqBasicAuthenticationResponse>(CLSID_LumiqBasicAuthenticationResponse);
  ComPtr<ILumiqWebResourceRequestedEventArgs> requested =
      CreateObject<ILumiqWebResourceRequestedEventArgs>(CLSID_LumiqWebResourceRequestedEventArgs);
  ComPtr<ILumiqWebResourceResponse> response = CreateObject<ILumiqWebResourceResponse>(CLSID_LumiqWebResourceResponse);
  ComPtr<ILumiqDownloadOperation> download = CreateObject<ILumiqDownloadOperation>(CLSID_LumiqDownloadOperation);
  ASSERT_TRUE(cookie && list && manager && profile && deferral && credentials && requested && response && download);
  // The sinks are connected so that a completion sent in spite of the refusal would be seen at the
  // end.
  ComPtr<EventLog> managerSink = Listen(manager.Get(), DIID_ILumiqCookieManagerEvents);
  ComPtr<EventLog> profileSink = Listen(profile.Get(), DIID_ILumiqProfileEvents);

  // Taken before the first call and again after the last, so the dates standing for "now" can be
  // checked against a range without knowing the exact moment.
  const DATE before = Now();
  DATE date = 0, estimate = 0;
  // The starting values differ from the neutral answers, empty text and 0, so a member that leaves
  // its output untouched fails.
  Bstr text(u"not cleared");
  LONG count = -1, status = -1;
  ComPtr<ILumiqCookie> created;
  ComPtr<IUnknown> engineObject;

  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    const char* line;  // nullptr: the member is silent
  };
  // The calls capture the variables above by reference and run only in the loop below, so they
  // must not be used after this test body ends.
  const std::vector<Case> cases = {
      {"Cookie.Expires", [&] { return cookie->get_Expires(&date); }, "Error Cookie.Expires, object not initialized"},
      {"Cookie.Name", [&] { return cookie->get_Name(text.ReleaseAndGetAddressOf()); },
       "Error Cookie.Name, object not initialized"},
      {"Cookie.Value put", [&] { return cookie->put_Value(Bstr(u"v").Get()); },
       "Error Cookie.SetValue, object not initialized"},
      {"Cookie.DefaultInterface", [&] { return cookie->get_DefaultInterface(engineObject.put()); }, nullptr},
      {"CookieList.Count", [&] { return list->get_Count(&count); }, "Error CookieList.Count, object not initialized."},
      {"CookieManager.GetCookies", [&] { return manager->GetCookies(Bstr(u"").Get()); },
       "Error Cookiemanager.GetCookies, object not initialized."},
      {"CookieManager.CreateCookie",
       [&] {
         return manager->CreateCookie(Bstr(u"n").Get(), Bstr(u"v").Get(), Bstr(u"d").Get(), Bstr(u"/").Get(),
                                      created.put());
       },
       "Error Cookiemanager.CreateCookie, object not initialized."},
      {"CookieManager.AddOrUpdateCookie", [&] { return manager->AddOrUpdateCookie(cookie.Get()); },
       "Error Cookiemanager.AddOrUpdateCookie, object not initialized."},
      {"Profile.ProfileName", [&] { return profile->get_ProfileName(text.ReleaseAndGetAddressOf()); },
       "Error Profile.GetProfileName, object not initialized"},
      {"Profile.ClearBrowsingDataAll", [&] { return profile->ClearBrowsingDataAll(); },
       "Error Profile.ClearBrowsingDataAll, object not initialized"},
      {"Deferral.Complete", [&] { return deferral->Complete(); },
       "Error trying to run deferral complete as deferral object is not initialized."},
      {"BasicAuthenticationResponse.UserName", [&] { return credentials->get_UserName(text.ReleaseAndGetAddressOf()); },
       "Error Basic Authentication Response.UserName, object not initialized"},
      {"WebResourceRequestedEventArgs.Response put", [&] { return requested->put_Response(response.Get()); },
       "Error WebResourceRequestedEventArgs.set_response, object not initialized"},
      {"WebResourceResponse.StatusCode", [&] { return response->get_StatusCode(&status); }, nullptr},
      {"DownloadOperation.EstimatedEndTime", [&] { return download->get_EstimatedEndTime(&estimate); }, nullptr},
      {"DownloadOperation.BytesReceivedHex",
       [&] { return download->get_BytesReceivedHex(text.ReleaseAndGetAddressOf()); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Remembers where the log ends, so that written holds just the text this one call added and an
    // earlier case cannot satisfy a later one.
    const size_t logBefore = Log().size();
    EXPECT_EQ(c.call(), S_OK);
    const std::string written = Log().substr(logBefore);
    if (c.line)
      EXPECT_TRUE(HasLogLine(written, c.line)) << written;
    else
      EXPECT_EQ(written, "");
  }
  const DATE after = Now();
  // "Now" stands for a date nobody could give.
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);
  EXPECT_GE(estimate, before);
  EXPECT_LE(estimate, after);
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(created);
  EXPECT_FALSE(engineObject);

  // No completion follows a refused asynchronous call.
  test::PumpPending();
  EXPECT_EQ(managerSink->events.size(), 0u);
  EXPECT_EQ(profileSink->events.size(), 0u);
}

}  // namespace
}  // namespace lumiq
