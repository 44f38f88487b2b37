/*
 * Checks that cookies set by the host through the cookie manager and cookies set by a server's
 * response end up in one store. The test navigates a real view against a local HTTP server, then
 * looks at the result from both ends: the Cookie header the server received and the list the
 * manager returns. GetCookies turns the manager's asynchronous answer into a sorted vector, so
 * expected lists can be compared directly. A second test covers refused arguments and calls made
 * after the controller is closed.
 */
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// The defaulted comparison lets whole lists be checked with EXPECT_EQ; session is true for a
// cookie without an expiry date.
struct CookieView {
  std::string name, value;
  bool session;
  bool operator==(const CookieView&) const = default;
};

// Blocks until the completion handler has run. The handler writes to locals by reference, so the
// wait has to come before the return. The handler's own result goes to hr if the caller passes
// one.
std::vector<CookieView> GetCookies(ICoreWebView2CookieManager* manager, const std::string& uri, HRESULT* hr = nullptr) {
  std::vector<CookieView> out;
  bool done = false;
  HRESULT result = E_FAIL;
  manager->GetCookies(Utf8ToUtf16(uri).c_str(), Callback<ICoreWebView2GetCookiesCompletedHandler>([&](HRESULT e, ICoreWebView2CookieList* list) {
                                                   result = e;
                                                   done = true;
                                                   UINT count = 0;
                                                   // A missing list leaves count at 0, so the result is
                                                   // simply empty.
                                                   if (list) list->get_Count(&count);
                                                   for (UINT i = 0; i < count; ++i) {
                                                     ComPtr<ICoreWebView2Cookie> c;
                                                     list->GetValueAtIndex(i, c.put());
                                                     LPWSTR name = nullptr, value = nullptr;
                                                     BOOL session = FALSE;
                                                     c->get_Name(&name);
                                                     c->get_Value(&value);
                                                     c->get_IsSession(&session);
                                                     // Text takes over the strings the getters allocated,
                                                     // which is why name and value are not freed here.
                                                     out.push_back({Text(name), Text(value), session != FALSE});
                                                   }
                                                 }).Get());
  EXPECT_TRUE(WaitFor([&] { return done; }));
  if (hr) *hr = result;
  // Sorting by name makes the comparison independent of the order in which the cookies are
  // returned; expected lists must be written in name order.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

TEST(Cookies, HostAndServerCookiesMeetInTheBrowser) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  HttpServer server;
  server.Serve("/set", HttpResponse{200, "text/html", "<title>set</title>", {{"Set-Cookie", "fromServer=1; Path=/"}}});
  server.Handle("/echo", [](const HttpRequest& r) { return HttpResponse{200, "text/plain", r.Header("cookie"), {}}; });
  ComPtr<ICoreWebView2CookieManager> manager;
  ASSERT_EQ(engine.webView->get_CookieManager(manager.put()), S_OK);

  ComPtr<ICoreWebView2Cookie> cookie;
  ASSERT_EQ(manager->CreateCookie(u"fromHost", u"two", u"127.0.0.1", u"/", cookie.put()), S_OK);
  ASSERT_EQ(manager->AddOrUpdateCookie(cookie.Get()), S_OK);
  ComPtr<ICoreWebView2Cookie> lasting;
  ASSERT_EQ(manager->CreateCookie(u"lasting", u"3", u"127.0.0.1", u"/", lasting.put()), S_OK);
  // The value is in seconds since 1970. Setting it turns the cookie from a session cookie into a
  // lasting one, which is why its session flag is expected to be false below.
  lasting->put_Expires(4102444800.0);  // 2100-01-01
  ASSERT_EQ(manager->AddOrUpdateCookie(lasting.Get()), S_OK);

  NavigationLog log;
  log.Attach(engine.webView.Get());
  // The visit to /set has to come first, since its response plants fromServer, which the request
  // for /echo should then carry.
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/set")));
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/echo")));
  std::string sent = server.RequestsFor("/echo").back().Header("cookie");
  for (const char* part : {"fromServer=1", "fromHost=two", "lasting=3"}) EXPECT_NE(sent.find(part), std::string::npos) << sent;

  EXPECT_EQ(GetCookies(manager.Get(), server.Origin()),
            (std::vector<CookieView>{{"fromHost", "two", true}, {"fromServer", "1", true}, {"lasting", "3", false}}));
  // The two deletions take different routes, one by the cookie object and one by name and address.
  // The lasting cookie must survive both.
  ASSERT_EQ(manager->DeleteCookie(cookie.Get()), S_OK);
  ASSERT_EQ(manager->DeleteCookies(u"fromServer", Utf8ToUtf16(server.Origin()).c_str()), S_OK);
  EXPECT_EQ(GetCookies(manager.Get(), server.Origin()), (std::vector<CookieView>{{"lasting", "3", false}}));
  ASSERT_EQ(manager->DeleteAllCookies(), S_OK);
  EXPECT_TRUE(GetCookies(manager.Get(), server.Origin()).empty());
}

TEST(Cookies, RefusesIncompleteCookiesAndAClosedView) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  ComPtr<ICoreWebView2CookieManager> manager;
  ASSERT_EQ(engine.webView->get_CookieManager(manager.put()), S_OK);
  ComPtr<ICoreWebView2Cookie> cookie;
  EXPECT_EQ(manager->CreateCookie(u"", u"v", u"example.com", u"/", cookie.put()), E_INVALIDARG);
  EXPECT_EQ(manager->AddOrUpdateCookie(nullptr), E_INVALIDARG);
  engine.controller->Close();
  // The manager's pointer is still held after the close, so its calls have to answer with an error
  // of their own.
  EXPECT_EQ(manager->DeleteAllCookies(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(manager->GetCookies(u"", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

}  // namespace
