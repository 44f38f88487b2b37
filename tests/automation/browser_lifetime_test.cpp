// Hosts that let an object go while the browser still owes it an answer: a cookie manager or a
// profile released before its completion arrives, with or without the control still there. No
// completion may reach a destroyed object and nothing may stay behind (run it in the sanitized
// build: a use after free or a leak fails it there).
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/oledate.h"
#include "tests/automation/browser_support.h"

namespace lumiq {
namespace {

using test::EventLog;
using test::Listen;
using test::WaitFor;

namespace ManagerEvents = ILumiqCookieManagerEventsDispId;
namespace ProfileEvents = ILumiqProfileEventsDispId;

class ReleasedBeforeCompletion : public test::ControlHostTest {
 protected:
  void SetUp() override {
    ControlHostTest::SetUp();
    if (HasFatalFailure()) return;
    test::HttpResponse setting{200, "text/html; charset=utf-8", "<p>set</p>", {{"Set-Cookie", "served=yes; Path=/"}}};
    server_.Serve("/set.html", setting);
    ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/set.html")));
  }

  // The ids a sink received, in order.
  static std::vector<DISPID> Ids(const EventLog& sink) {
    std::vector<DISPID> ids;
    for (const EventLog::Event& e : sink.events) ids.push_back(e.id);
    return ids;
  }
};

TEST_F(ReleasedBeforeCompletion, CookieManagerStaysUntilItsCompletionThenGoes) {
  ComPtr<ILumiqCookieManager> manager;
  ASSERT_EQ(control_->get_CookieManager(manager.put()), S_OK);
  ASSERT_TRUE(manager);
  ComPtr<EventLog> sink = Listen(manager.Get(), DIID_ILumiqCookieManagerEvents);
  ASSERT_EQ(manager->GetCookies(Bstr::FromUtf8(server_.Url("/")).Get()), S_OK);
  ASSERT_EQ(manager->GetCookies(Bstr(u"").Get()), S_OK);
  manager = nullptr;

  ASSERT_TRUE(WaitFor(*sink, ManagerEvents::OnDestroy)) << Log();
  // Both completions were delivered, each with its list, before the object went.
  EXPECT_EQ(Ids(*sink), (std::vector<DISPID>{ManagerEvents::OnGetCookieList, ManagerEvents::OnGetCookieList,
                                             ManagerEvents::OnDestroy}));
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sink->events[i].args.at(0).Get().lVal, S_OK);
    ComPtr<ILumiqCookieList> list = test::ObjectAs<ILumiqCookieList>(sink->events[i].args.at(1).Get());
    ASSERT_TRUE(list);
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_GE(count, 1);
  }
}

TEST_F(ReleasedBeforeCompletion, ProfileStaysUntilItsClearingCompletionsThenGoes) {
  ComPtr<ILumiqProfile> profile;
  ASSERT_EQ(control_->get_Profile(profile.put()), S_OK);
  ASSERT_TRUE(profile);
  ComPtr<EventLog> sink = Listen(profile.Get(), DIID_ILumiqProfileEvents);
  ASSERT_EQ(profile->ClearBrowsingData(bdkCookies), S_OK);
  ASSERT_EQ(profile->ClearBrowsingDataAll(), S_OK);
  ASSERT_EQ(profile->ClearBrowsingDataInTimeRange(bdkDiskCache, DateFromUnixSeconds(0),
                                                  DateFromUnixSeconds(static_cast<double>(std::time(nullptr)))),
            S_OK);
  profile = nullptr;

  ASSERT_TRUE(WaitFor(*sink, ProfileEvents::OnDestroy)) << Log();
  EXPECT_EQ(Ids(*sink),
            (std::vector<DISPID>{ProfileEvents::OnClearBrowsingCompleted, ProfileEvents::OnClearBrowsingCompleted,
                                 ProfileEvents::OnClearBrowsingCompleted, ProfileEvents::OnDestroy}));
}

TEST_F(ReleasedBeforeCompletion, CookieManagerGoesWhenTheControlGoesFirst) {
  ComPtr<ILumiqCookieManager> manager;
  ASSERT_EQ(control_->get_CookieManager(manager.put()), S_OK);
  ASSERT_TRUE(manager);
  ComPtr<EventLog> sink = Listen(manager.Get(), DIID_ILumiqCookieManagerEvents);
  ASSERT_EQ(manager->GetCookies(Bstr(u"").Get()), S_OK);
  manager = nullptr;
  control_ = nullptr;

  // Whether the engine still answers or drops the completion, the object must go: a completion
  // kept forever would keep it (and its engine object) alive.
  EXPECT_TRUE(WaitFor(*sink, ManagerEvents::OnDestroy));
  EXPECT_EQ(sink->Count(ManagerEvents::OnDestroy), 1u);
}

}  // namespace
}  // namespace lumiq
