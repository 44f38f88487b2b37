// Navigation through the control against Chromium: the events in order and in their decimal or
// hexadecimal form, and the synchronous navigation's codes (0 before the engine exists, 25 inside an
// event, 21 when nested, 22 on time-out with the late completion arriving afterwards).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

namespace Id = ILumiqEventsDispId;
using test::EventLog;

constexpr char kPage[] = "<!DOCTYPE html><html><head><title>Navigation</title></head><body>page</body></html>";

struct SyncResult {
  HRESULT hr = E_FAIL;
  VARIANT_BOOL success = 7;  // neither true nor false: shows whether the member wrote it
  TxWebErrorStatus status = static_cast<TxWebErrorStatus>(77);
  LONG error = -1;
};

SyncResult NavigateSyncTo(ILumiq* control, const std::string& url) {
  SyncResult r;
  r.hr = control->NavigateSync(Bstr::FromUtf8(url).Get(), &r.success, &r.status, &r.error);
  return r;
}

class Navigation : public test::ControlHostTest {};

TEST_F(Navigation, EventsArriveInOrderWithOneIdInTheirDecimalOrHexadecimalForm) {
  server_.Serve("/page.html", kPage);
  struct Case {
    bool hex;
    std::vector<DISPID> order;
    std::vector<DISPID> absent;
  };
  const Case cases[] = {
      {false,
       {Id::OnNavigationStarting, Id::OnContentLoading, Id::OnSourceChanged, Id::OnDOMContentLoaded,
        Id::OnNavigationCompleted},
       {Id::OnContentLoadingHex, Id::OnDOMContentLoadedHex, Id::OnNavigationCompletedHex}},
      {true,
       {Id::OnNavigationStarting, Id::OnContentLoadingHex, Id::OnSourceChanged, Id::OnDOMContentLoadedHex,
        Id::OnNavigationCompletedHex},
       {Id::OnContentLoading, Id::OnDOMContentLoaded, Id::OnNavigationCompleted}},
  };
  unsigned long long previousId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex ? "hexadecimal" : "decimal");
    ASSERT_EQ(control_->put_EventsUseHexadecimal(c.hex ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    log_->events.clear();
    // A query of its own each time, so that the second navigation is a new document.
    const SyncResult r = NavigateSyncTo(control_.Get(), server_.Url("/page.html") + (c.hex ? "?hex" : "?dec"));
    ASSERT_EQ(r.error, 0) << Log();
    EXPECT_EQ(r.success, VARIANT_TRUE);
    ASSERT_TRUE(WaitForEvent(c.order.back())) << Log();

    std::vector<DISPID> order;
    for (const EventLog::Event& e : log_->events)
      if (std::find(c.order.begin(), c.order.end(), e.id) != c.order.end()) order.push_back(e.id);
    EXPECT_EQ(order, c.order);
    for (DISPID id : c.absent) EXPECT_EQ(log_->Count(id), 0u) << id;

    // Content loading, DOM loaded and completion name the same navigation, in the chosen form.
    const std::pair<DISPID, size_t> carriers[] = {{c.order[1], 1}, {c.order[3], 0}, {c.order[4], 2}};
    std::vector<unsigned long long> ids;
    for (const auto& [id, at] : carriers) {
      const EventLog::Event* carrier = log_->Find(id);
      ASSERT_TRUE(carrier) << id;
      const VARIANT& v = carrier->args.at(at).Get();
      if (c.hex) {
        ASSERT_EQ(v.vt, VT_BSTR);
        const std::string text = Bstr(v.bstrVal).Utf8();
        ASSERT_EQ(text.size(), 16u) << text;
        for (char ch : text) EXPECT_TRUE(std::isdigit(ch) || (ch >= 'A' && ch <= 'F')) << text;
        ids.push_back(std::stoull(text, nullptr, 16));
      } else {
        ASSERT_EQ(v.vt, VT_I8);
        ids.push_back(static_cast<unsigned long long>(v.llVal));
      }
    }
    EXPECT_EQ(ids, std::vector<unsigned long long>(3, ids[0]));
    EXPECT_GT(ids[0], previousId);  // ids grow from one navigation to the next
    previousId = ids[0];
  }
}

class NavigationBeforeCreation : public test::ControlHostTest {
 protected:
  NavigationBeforeCreation() { createOnSetUp_ = false; }
};

TEST_F(NavigationBeforeCreation, NavigateSyncCreatesTheEngineAndCompletesTheNavigation) {
  server_.Serve("/page.html", kPage);
  // The creation is part of this call: a start on a busy machine must not count as a time-out.
  ASSERT_EQ(control_->put_SynchronousTimeOut(60000), S_OK);
  VARIANT_BOOL created = VARIANT_TRUE;
  ASSERT_EQ(control_->get_WebViewCreated(&created), S_OK);
  EXPECT_EQ(created, VARIANT_FALSE);

  const SyncResult r = NavigateSyncTo(control_.Get(), server_.Url("/page.html"));
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.error, 0) << Log();
  EXPECT_EQ(r.success, VARIANT_TRUE);
  EXPECT_EQ(r.status, 0);

  std::vector<DISPID> order;
  for (const EventLog::Event& e : log_->events)
    if (e.id == Id::OnCreateWebviewCompleted || e.id == Id::OnNavigationStarting || e.id == Id::OnNavigationCompleted)
      order.push_back(e.id);
  EXPECT_EQ(order, (std::vector<DISPID>{Id::OnCreateWebviewCompleted, Id::OnNavigationStarting,
                                        Id::OnNavigationCompleted}));
  EXPECT_EQ(log_->Find(Id::OnCreateWebviewCompleted)->args.at(0).Get().lVal, S_OK);
  Bstr source;
  ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source.Utf8(), server_.Url("/page.html"));
}

TEST_F(Navigation, ASynchronousNavigationInsideAnEventIsRefusedWith25) {
  server_.Serve("/page.html", kPage);
  server_.Serve("/other.html", kPage);
  SyncResult inner;
  bool tried = false;
  ILumiq* control = control_.Get();
  const std::string other = server_.Url("/other.html");
  log_->onEvent = [&](DISPID id, DISPPARAMS*) {
    if (id != Id::OnNavigationCompleted || tried) return;
    tried = true;
    inner = NavigateSyncTo(control, other);
  };
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/page.html")));
  log_->onEvent = nullptr;
  ASSERT_TRUE(tried);
  EXPECT_EQ(inner.hr, S_OK);
  EXPECT_EQ(inner.error, 25);
  EXPECT_EQ(inner.success, 7);  // outputs untouched
  EXPECT_NE(Log().find("Error trying to run Synchronous task NavigateSync from event 35"), std::string::npos) << Log();
  // Nothing was started: the control still shows the first page.
  Bstr source;
  ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source.Utf8(), server_.Url("/page.html"));
}

TEST_F(Navigation, ASynchronousNavigationNestedInAnotherIsRefusedWith21) {
  server_.Serve("/page.html", kPage);
  server_.Serve("/nested.html", kPage);
  SyncResult inner;
  bool ran = false;
  ILumiq* control = control_.Get();
  const std::string nested = server_.Url("/nested.html");
  // A host's message (a timer, say) that runs while the outer call waits.
  PostTask([&] {
    ran = true;
    inner = NavigateSyncTo(control, nested);
  });
  const SyncResult outer = NavigateSyncTo(control_.Get(), server_.Url("/page.html"));
  ASSERT_TRUE(ran);
  EXPECT_EQ(inner.hr, S_OK);
  EXPECT_EQ(inner.error, 21);
  EXPECT_EQ(inner.success, 7);
  EXPECT_NE(Log().find("Error trying to run Synchronous task NavigateSync - already running."), std::string::npos);
  EXPECT_EQ(outer.error, 0) << Log();
  EXPECT_EQ(outer.success, VARIANT_TRUE);
  EXPECT_TRUE(server_.RequestsFor("/nested.html").empty());
}

TEST_F(Navigation, ATimedOutNavigationReturns22AndItsCompletionArrivesLater) {
  test::HttpResponse slow{200, "text/html; charset=utf-8", kPage, {}};
  slow.bodyDelayMs = 1500;
  server_.Serve("/slow.html", slow);
  // The shortest time-out the control allows: three steps of 20 ms.
  ASSERT_EQ(control_->put_SynchronousTimeOut(10), S_OK);
  LONG timeOut = 0;
  ASSERT_EQ(control_->get_SynchronousTimeOut(&timeOut), S_OK);
  EXPECT_EQ(timeOut, 60);

  log_->events.clear();
  const SyncResult r = NavigateSyncTo(control_.Get(), server_.Url("/slow.html"));
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.error, 22);
  EXPECT_EQ(r.success, 7);  // outputs as the caller passed them
  EXPECT_EQ(r.status, 77);
  EXPECT_EQ(log_->Count(Id::OnNavigationCompleted), 0u);
  EXPECT_NE(Log().find("NavigateSync returns 22"), std::string::npos);

  // The navigation went on and completes as an ordinary event.
  ASSERT_TRUE(WaitForEvent(Id::OnNavigationCompleted)) << Log();
  EXPECT_EQ(log_->Find(Id::OnNavigationCompleted)->args.at(0).Get().boolVal, VARIANT_TRUE);
  Bstr source;
  ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source.Utf8(), server_.Url("/slow.html"));
}

// Synchronous members whose asynchronous twin starts nothing return at once (the time-out here is
// the fixture's minute: a wait would show as 22), with outputs that say the navigation failed and
// the engine's refusal in LastErrorCode.
TEST_F(Navigation, SynchronousMembersThatCannotStartReturnAtOnce) {
  server_.Serve("/page.html", kPage);
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/page.html")));
  const Bstr hugeHtml(std::u16string(3u << 20, u'x'));
  struct Case {
    const char* what;
    std::function<HRESULT(SyncResult&)> call;
    HRESULT lastError;  // S_OK: not looked at
  } cases[] = {
      {"an address the engine refuses",
       [&](SyncResult& r) {
         return control_->NavigateSync(Bstr(u"not a url at all").Get(), &r.success, &r.status, &r.error);
       },
       E_INVALIDARG},
      {"a document the engine refuses",
       [&](SyncResult& r) { return control_->NavigateToStringSync(hugeHtml.Get(), &r.success, &r.status, &r.error); },
       E_INVALIDARG},
      {"a request the engine refuses",
       [&](SyncResult& r) {
         return control_->NavigateWithWebResourceRequestSync(Bstr(u"relative/path").Get(), Bstr(u"GET").Get(),
                                                             Bstr(u"").Get(), Bstr(u"").Get(), &r.success, &r.status,
                                                             &r.error);
       },
       S_OK},
      {"the about page while it is switched off",
       [&](SyncResult& r) {
         control_->put_LumiqAboutPageEnabled(VARIANT_FALSE);
         return control_->NavigateSync(Bstr(u"lumiq://about").Get(), &r.success, &r.status, &r.error);
       },
       S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncResult r;
    r.hr = c.call(r);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.error, 0) << Log();
    EXPECT_EQ(r.success, VARIANT_FALSE);
    EXPECT_EQ(r.status, 0);
    LONG lastError = 0;
    ASSERT_EQ(control_->get_LastErrorCode(&lastError), S_OK);
    if (c.lastError != S_OK) {
      EXPECT_EQ(lastError, c.lastError);
    }
  }
  EXPECT_NE(Log().find("NavigateSync returns 0"), std::string::npos);

  // Creating the web view that exists already starts nothing: it is there.
  LONG hr = -1, error = -1;
  ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(hr, S_OK);

  // The control still navigates afterwards.
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/page.html")));
}

// A user data folder that cannot be made: the engine is never created, and a synchronous navigation
// that waits for it ends when the creation fails (the time-out is the fixture's minute).
TEST_F(NavigationBeforeCreation, ASynchronousNavigationEndsWhenTheEngineCannotBeCreated) {
  std::ofstream(root_ / "a file") << "not a folder";
  ASSERT_EQ(control_->put_UserDataFolder(Bstr((root_ / "a file" / "profile").u16string()).Get()), S_OK);
  const SyncResult r = NavigateSyncTo(control_.Get(), server_.Url("/page.html"));
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.error, 0) << Log();
  EXPECT_EQ(r.success, VARIANT_FALSE);
  ASSERT_TRUE(log_->Find(Id::OnCreateWebviewCompleted));
  EXPECT_LT(log_->Find(Id::OnCreateWebviewCompleted)->args.at(0).Get().lVal, 0);
}

}  // namespace
}  // namespace lumiq
