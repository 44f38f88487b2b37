// The wait of the synchronous members, on the thread's own queue: a quit request for the host's
// loop neither makes it spin nor holds back what is queued behind it, and it ends at its deadline
// however long each step is held up.
#include "scripting/SyncWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/queue.h"
#include "tests/support/busyload/busy_load.h"

namespace lumiq {
namespace {

using scripting::SyncWait;
using Clock = std::chrono::steady_clock;

// The quit request left for the host's loop, taken out of the queue; nullopt when there is none.
std::optional<WPARAM> TakeQuit() {
  MSG msg{};
  if (!PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return std::nullopt;
  return msg.wParam;
}

TEST(SyncWait, CompletionsQueuedBehindAQuitStillArriveAndTheQuitStaysForTheHost) {
  struct Case {
    const char* what;
    void (*quit)();
  } cases[] = {
      {"a quit message posted to the thread", [] { PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 5, 0); }},
      {"a quit request of the thread", [] { PostQuitMessage(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool completed = false;
    c.quit();
    PostTask([&] { completed = true; });
    EXPECT_TRUE(SyncWait(60000, 20, [&] { return completed; }));
    EXPECT_EQ(TakeQuit(), std::optional<WPARAM>(5));
  }
}

// Each step waits on the queue instead of running round: the predicate is asked a few times per
// step, not thousands of times, while a quit request is pending.
TEST(SyncWait, APendingQuitDoesNotMakeTheWaitSpin) {
  for (bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "posted" : "requested");
    if (posted) {
      PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 9, 0);
    } else {
      PostQuitMessage(9);
    }
    int asked = 0;
    EXPECT_FALSE(SyncWait(200, 20, [&] { return ++asked < 0; }));
    EXPECT_LT(asked, 200);
    EXPECT_EQ(TakeQuit(), std::optional<WPARAM>(9));
  }
}

// Answers posted from another thread while the wait watches the queue run in their order, on this
// thread, and the wait ends at the one it waits for; with nothing to wait for it ends false, and
// not before its time-out, however short that is.
TEST(SyncWait, AnswersFromAnotherThreadRunInOrderAndAnEmptyWaitLastsItsTimeOut) {
  const DWORD owner = GetCurrentThreadId();
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) PostTask(owner, [&seen, i] { seen.push_back(i); });
  });
  EXPECT_TRUE(SyncWait(60000, 20, [&] { return seen.size() == 50; }));
  poster.join();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);

  for (int timeOut : {60, 1000}) {
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(SyncWait(timeOut, 20, [] { return false; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeOut));
  }
}

// The machine is busy and every step is held up by a slow message of the host: the wait still ends
// near its time-out instead of after its count of held-up steps (here 50 steps of 150 ms each).
TEST(SyncWait, EndsAtItsDeadlineHoweverLongTheStepsAreHeldUp) {
  test::BusyLoad load(4);
  ASSERT_EQ(load.Count(), 4u);
  const UINT_PTR timer = SetTaskTimer(1, [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(SyncWait(1000, 20, [] { return false; }));
  const auto took = Clock::now() - start;
  KillTaskTimer(timer);
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace lumiq
