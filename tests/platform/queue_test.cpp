#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/queue.h"
#include "platform/window.h"

using namespace std::chrono_literals;

namespace {

// Runs a function on a fresh thread and waits for it, so that each test owns a fresh queue.
template <class F>
void OnNewThread(F&& f) {
  std::thread t(std::forward<F>(f));
  // Joining here lets the function capture the caller's locals by reference, and the caller can
  // read the results without a lock.
  t.join();
}

}  // namespace

TEST(Queue, TasksFromOtherThreadsRunInOrderOnTheOwner) {
  OnNewThread([] {
    const DWORD owner = GetCurrentThreadId();
    std::vector<int> seen;
    std::vector<DWORD> ranOn;
    std::thread poster([&] {
      for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(lumiq::PostTask(owner, [&, i] {
          seen.push_back(i);
          ranOn.push_back(GetCurrentThreadId());
        }));
      }
    });
    poster.join();
    // The poster has been joined, so all 100 tasks are waiting and a single call must run them.
    // Only this thread touches the two vectors, in the tasks and in the checks.
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 100);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    for (DWORD id : ranOn) EXPECT_EQ(id, owner);
  });
}

TEST(Queue, WaitWakesOnAPostAndTimesOutWhenNothingComes) {
  OnNewThread([] {
    // Nothing has been posted on this fresh thread, so the wait runs out its 20 ms and reports
    // false.
    EXPECT_FALSE(lumiq::WaitForMessage(20ms));
    const DWORD owner = GetCurrentThreadId();
    std::thread poster([owner] {
      std::this_thread::sleep_for(10ms);
      lumiq::PostTask(owner, [] {});
    });
    // Far longer than the poster needs: a wait that ignored the post would report false.
    EXPECT_TRUE(lumiq::WaitForMessage(60s));
    poster.join();
    // The wait only reported the message and did not run it, so there is still one task to
    // dispatch.
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 1);
  });
}

// The spin sees what the blocking wait sees: a post from another thread (also one that comes while
// it watches), a message already waiting, a due timer; and it gives up when its span is over.
TEST(Queue, SpinSeesPostsAndDueTimersAndEndsAfterItsSpan) {
  OnNewThread([] {
    EXPECT_FALSE(lumiq::SpinForMessage(200us));
    EXPECT_FALSE(lumiq::SpinForMessage(0us));
    const DWORD owner = GetCurrentThreadId();
    std::atomic<bool> spinning{false};
    std::thread poster([&] {
      while (!spinning) std::this_thread::yield();
      lumiq::PostTask(owner, [] {});
    });
    spinning = true;
    // Far longer than the poster needs: a spin that missed the post would report false.
    EXPECT_TRUE(lumiq::SpinForMessage(std::chrono::microseconds(60s)));
    poster.join();
    EXPECT_TRUE(lumiq::SpinForMessage(0us));  // still waiting until dispatched
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 1);
    EXPECT_FALSE(lumiq::SpinForMessage(0us));

    int fired = 0;
    const UINT_PTR timer = lumiq::SetTaskTimer(5, [&] { ++fired; });
    EXPECT_TRUE(lumiq::SpinForMessage(std::chrono::microseconds(60s)));  // only the timer can end it early
    lumiq::DispatchPendingMessages();
    EXPECT_EQ(fired, 1);
    lumiq::KillTaskTimer(timer);
  });
}

TEST(Queue, DispatchPendingRunsOnlyWhatWasWaitingAtTheCall) {
  OnNewThread([] {
    int second = 0;
    // The inner task is posted while the first dispatch is already running, so it is left for the
    // second call. A task that posts itself again therefore cannot keep one call busy forever.
    lumiq::PostTask([&] { lumiq::PostTask([&] { ++second; }); });
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 1);
    EXPECT_EQ(second, 1);
  });
}

TEST(Queue, ATaskCanPumpTheQueueInsideItself) {
  OnNewThread([] {
    std::vector<std::string> log;
    lumiq::PostTask([&] {
      log.push_back("outer begins");
      bool done = false;
      lumiq::PostTask([&] {
        log.push_back("completion");
        done = true;
      });
      // The pump has to finish before this lambda returns, because the completion task writes to
      // the local variable done.
      EXPECT_TRUE(lumiq::PumpUntil([&] { return done; }, 10s));
      log.push_back("outer ends");
    });
    // This is queued before the outer task starts, while "completion" is posted only once it runs,
    // so the nested pump meets "next" first.
    lumiq::PostTask([&] { log.push_back("next"); });
    lumiq::PumpUntil([&] { return log.size() == 4; }, 10s);
    // The message posted before the nested pump started runs inside it: nested dispatch sees the
    // whole queue, as the system's does.
    EXPECT_EQ(log, (std::vector<std::string>{"outer begins", "next", "completion", "outer ends"}));
  });
}

TEST(Queue, TaskTimersRepeatUntilKilledAndWakeTheWait) {
  OnNewThread([] {
    int fired = 0;
    UINT_PTR id = 0;
    // The callback captures id by reference so that it can kill its own timer on the third run.
    // The id is already assigned by then, as the callback runs only when this thread pumps.
    id = lumiq::SetTaskTimer(5, [&] {
      if (++fired == 3) lumiq::KillTaskTimer(id);
    });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(lumiq::WaitForMessage(60s));  // only the timer can end this wait early
    EXPECT_TRUE(lumiq::PumpUntil([&] { return fired == 3; }, 10s));
    // 50 ms is ten periods of the 5 ms timer, so one that was still alive would show up as a
    // fourth run.
    EXPECT_FALSE(lumiq::PumpUntil([&] { return fired > 3; }, 50ms));
    EXPECT_EQ(fired, 3);
  });
}

TEST(Queue, WindowAndProcTimersDeliverWmTimer) {
  OnNewThread([] {
    // The timer procedure is a plain function pointer, so its lambda can capture nothing and needs
    // static storage for the count.
    static std::atomic<int> procCalls{0};
    std::vector<WPARAM> windowTimers;
    HWND hwnd = lumiq::CreateVirtualWindow(nullptr, RECT{0, 0, 10, 10}, [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_TIMER) windowTimers.push_back(w);
      return 0;
    });
    ASSERT_EQ(SetTimer(hwnd, 42, 1, nullptr), 42u);
    // Without a window the passed id is not used and a new one is returned, which has to be kept
    // for KillTimer. The window timer above keeps the caller's 42.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 1, [](HWND, UINT m, UINT_PTR, DWORD) {
      if (m == WM_TIMER) ++procCalls;
    });
    ASSERT_NE(threadTimer, 0u);
    EXPECT_TRUE(lumiq::PumpUntil([&] { return !windowTimers.empty() && procCalls > 0; }, 10s));
    EXPECT_EQ(windowTimers.front(), 42u);
    EXPECT_TRUE(KillTimer(hwnd, 42));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    EXPECT_FALSE(KillTimer(nullptr, threadTimer));
    // A destroyed window's timer goes with it instead of keeping the queue busy.
    SetTimer(hwnd, 7, 1, nullptr);
    DestroyWindow(hwnd);
    // Both earlier timers are killed, so only the destroyed window's 1 ms timer could end this
    // wait.
    EXPECT_FALSE(lumiq::WaitForMessage(30ms));
  });
}

TEST(Queue, QuitEndsTheLoopAfterEarlierMessagesAndStaysForTheOuterLoop) {
  OnNewThread([] {
    int ran = 0;
    lumiq::PostTask([&] { ++ran; });
    PostQuitMessage(7);
    EXPECT_FALSE(lumiq::PumpUntil([] { return false; }, 10s));  // returns at once for the quit
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 0);
    // The calls above stop at the quit without consuming it. Only this loop takes it, and it
    // returns the 7 given to PostQuitMessage.
    EXPECT_EQ(lumiq::RunMessageLoop(), 7);

    // A WM_QUIT posted as a message is left in place by DispatchPendingMessages as well.
    PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 3, 0);
    lumiq::PostTask([&] { ++ran; });
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 0);
    MSG msg{};
    // GetMessage removes the quit and returns false for it, which unblocks the task queued behind
    // it for the dispatch below.
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(lumiq::DispatchPendingMessages(), 1);
    EXPECT_EQ(ran, 2);
  });
}

TEST(Queue, PeekHonoursFiltersAndRemoval) {
  OnNewThread([] {
    const DWORD self = GetCurrentThreadId();
    PostThreadMessage(self, WM_USER + 1, 11, 0);
    PostThreadMessage(self, WM_USER + 2, 22, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 22u);
    // The peek with PM_NOREMOVE left the message in place, so the same filter finds it again. Once
    // it is removed the filter finds nothing, although WM_USER + 1 is still waiting.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  });
}

TEST(Queue, AFinishedThreadRefusesPostsAndDropsWhatWasWaiting) {
  auto token = std::make_shared<int>(0);
  DWORD id = 0;
  bool ranLate = false;
  OnNewThread([&] {
    id = GetCurrentThreadId();
    // Waiting at thread exit: destroyed, never run.
    lumiq::PostTask([token, &ranLate] { ranLate = true; });
  });
  EXPECT_FALSE(ranLate);
  // The waiting task held a copy of the token, so a count of 1 shows that the task was destroyed
  // along with the thread's queue.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(lumiq::PostTask(id, [token] {}));
  // A refused post must not keep its task either, or the count would be 2.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessage(0xDEADBEEF, WM_USER, 0, 0));
}
