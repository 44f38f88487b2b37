// The synchronous members' wait against Chromium: results queued behind a quit request for the
// host's loop still arrive, and on a loaded machine with a slow host a member that gets no result
// still returns 22 near its time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "tests/support/busyload/busy_load.h"
#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPage[] = R"html(<!DOCTYPE html><html><body><input id="where" value="here"></body></html>)html";

std::optional<WPARAM> TakeQuit() {
  MSG msg{};
  if (!PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return std::nullopt;
  return msg.wParam;
}

class SyncWaitOnPage : public test::ControlHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ControlHostTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
    ASSERT_NO_FATAL_FAILURE(MakeDocument());
  }
  void TearDown() override {
    TakeQuit();
    ControlHostTest::TearDown();
  }
};

// The host asked its loop to quit (say, its window closed) just before calling a synchronous
// member: the member still gets its result, and the quit is left for the host's loop.
TEST_F(SyncWaitOnPage, ResultsQueuedBehindAQuitRequestArrive) {
  ASSERT_EQ(document_->put_SynchronousTimeOut(60000), S_OK);
  PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 3, 0);
  LONG error = -1;
  Bstr value;
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"where").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0) << Log();
  EXPECT_EQ(value.Str(), u"here");

  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(server_.Url("/page.html?again")).Get(), &success, &status, &error),
            S_OK);
  EXPECT_EQ(error, 0) << Log();
  EXPECT_EQ(success, VARIANT_TRUE);
  EXPECT_EQ(TakeQuit(), std::optional<WPARAM>(3));
}

// Four busy processes load the machine and a host timer holds up every wait step for 150 ms; a
// navigation that never completes and a script that never answers still end with 22 well before
// the 50 held-up steps of their one-second time-out would add up.
TEST_F(SyncWaitOnPage, MembersWithoutAResultReturn22NearTheirTimeOutUnderLoad) {
  auto gate = std::make_shared<std::atomic<bool>>(false);
  test::HttpResponse never{200, "text/html; charset=utf-8", kPage, {}};
  never.bodyGate = gate;
  server_.Serve("/never.html", never);
  ASSERT_EQ(control_->put_SynchronousTimeOut(1000), S_OK);
  ASSERT_EQ(document_->put_SynchronousTimeOut(1000), S_OK);

  test::BusyLoad load(4);
  const UINT_PTR timer = SetTaskTimer(1, [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
  Clock::time_point start = Clock::now();
  VARIANT_BOOL success = 7;
  TxWebErrorStatus status{};
  LONG navigateError = -1;
  ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(server_.Url("/never.html")).Get(), &success, &status, &navigateError),
            S_OK);
  const auto navigateTook = Clock::now() - start;

  start = Clock::now();
  LONG scriptError = -1;
  Bstr data;
  ASSERT_EQ(document_->RunAnonymousFunctionSync(1, nullptr, Bstr(u"() => { throw new Error('no'); }").Get(),
                                                data.ReleaseAndGetAddressOf(), &scriptError),
            S_OK);
  const auto scriptTook = Clock::now() - start;
  KillTaskTimer(timer);
  gate->store(true);

  EXPECT_EQ(navigateError, 22);
  EXPECT_EQ(success, 7);
  EXPECT_LT(navigateTook, std::chrono::seconds(5));
  EXPECT_EQ(scriptError, 22);
  EXPECT_LT(scriptTook, std::chrono::seconds(5));
}

}  // namespace
}  // namespace lumiq
