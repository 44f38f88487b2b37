/*
 * Exercises the window functions of platform/window.h by what can be observed: windows are created
 * with a callable as their procedure, driven with calls such as MoveWindow, SetFocus and
 * DestroyWindow, and checked through the messages that arrive and the state the getters report.
 * One Recorder often serves several windows, so its list also shows the order of messages between
 * them. Messages caused by a call on the owner thread have arrived when it returns, but posted
 * messages and queued paints need the test to dispatch them first. Many tests clear the record
 * after creation so that only later messages count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

using namespace std::chrono_literals;

namespace {

// The three vectors grow together, so one index describes one message in all of them, but only
// while they are cleared together. Tests that clear messages alone may look at lParams.back() but
// not compare by index.
struct Recorder {
  std::vector<std::pair<HWND, UINT>> messages;
  std::vector<WPARAM> wParams;
  std::vector<LPARAM> lParams;
  // The lambda holds a pointer to this Recorder, so the Recorder has to stay in place and outlive
  // every window using it. Tests declare it first and destroy their windows before it goes.
  lumiq::WindowProc Proc() {
    return [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      messages.emplace_back(h, m);
      wParams.push_back(w);
      lParams.push_back(l);
      // WM_USER gives a nonzero answer for a nonzero w (1 gives 2), so a result of 0 shows that
      // the procedure did not run. The 0 for everything else also lets WM_CREATE succeed.
      return m == WM_USER ? static_cast<LRESULT>(w * 2) : 0;
    };
  }
  std::vector<UINT> Of(HWND h) const {
    std::vector<UINT> out;
    for (auto& [hwnd, m] : messages)
      if (hwnd == h) out.push_back(m);
    return out;
  }
};

}  // namespace

TEST(Window, CreationSendsCreateAndSizeAndGeometryFollowsMoves) {
  Recorder rec;
  HWND parent = lumiq::CreateVirtualWindow(nullptr, RECT{100, 50, 500, 350}, rec.Proc());
  HWND child = lumiq::CreateVirtualWindow(parent, RECT{10, 20, 110, 70}, rec.Proc());
  ASSERT_TRUE(IsWindow(parent) && IsWindow(child));
  EXPECT_EQ(rec.Of(child), (std::vector<UINT>{WM_CREATE, WM_SIZE}));
  // WM_SIZE packs the height into the high word and the width into the low one: 70 - 20 = 50 and
  // 110 - 10 = 100.
  EXPECT_EQ(rec.lParams.back(), (50 << 16) | 100);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(IsChild(parent, child));

  RECT r{};
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 100, 50}));
  ASSERT_TRUE(GetWindowRect(child, &r));
  // The child's rectangle is given relative to its parent, so the screen position adds the
  // parent's origin: 100 + 10 = 110 and 50 + 20 = 70, then the size of 100 by 50.
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{110, 70, 210, 120}));

  rec.messages.clear();
  MoveWindow(child, 0, 0, 100, 50, TRUE);  // same size: a move only
  EXPECT_EQ(rec.Of(child), (std::vector<UINT>{WM_MOVE}));
  rec.messages.clear();
  // SWP_NOMOVE makes the two zeros for the position meaningless, which is why WM_SIZE comes
  // without a WM_MOVE.
  SetWindowPos(child, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(rec.Of(child), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(rec.lParams.back(), (200 << 16) | 300);
  DestroyWindow(parent);
}

TEST(Window, CreateFailsForAMissingParentOrARefusingProcedure) {
  Recorder rec;
  HWND gone = lumiq::CreateVirtualWindow(nullptr, RECT{}, rec.Proc());
  DestroyWindow(gone);
  // A destroyed handle is used because nullptr would be a valid parent argument, asking for a
  // top-level window.
  EXPECT_EQ(lumiq::CreateVirtualWindow(gone, RECT{}, rec.Proc()), nullptr);
  HWND refused = lumiq::CreateVirtualWindow(nullptr, RECT{}, [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    // Answering WM_CREATE with -1 vetoes the window, and the creating call then returns nullptr.
    return m == WM_CREATE ? -1 : 0;
  });
  EXPECT_EQ(refused, nullptr);
}

TEST(Window, DestroyNotifiesTheSubtreeInOrderAndInvalidatesEveryHandle) {
  Recorder rec;
  HWND parent = lumiq::CreateVirtualWindow(nullptr, RECT{0, 0, 10, 10}, rec.Proc());
  HWND child = lumiq::CreateVirtualWindow(parent, RECT{0, 0, 5, 5}, rec.Proc());
  HWND grandchild = lumiq::CreateVirtualWindow(child, RECT{0, 0, 1, 1}, rec.Proc());
  rec.messages.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  // WM_DESTROY travels from the parent down and WM_NCDESTROY from the deepest window up, so a
  // parent's last message comes after everything below it is finished.
  std::vector<std::pair<HWND, UINT>> expected{{parent, WM_DESTROY},       {child, WM_DESTROY},
                                              {grandchild, WM_DESTROY},   {grandchild, WM_NCDESTROY},
                                              {child, WM_NCDESTROY},      {parent, WM_NCDESTROY}};
  EXPECT_EQ(rec.messages, expected);
  for (HWND h : {parent, child, grandchild}) {
    EXPECT_FALSE(IsWindow(h));
    RECT r{};
    EXPECT_FALSE(GetClientRect(h, &r));
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 1, 0));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_EQ(GetParent(h), nullptr);
  }
  EXPECT_FALSE(DestroyWindow(parent));
  // Handles are never handed out again.
  HWND next = lumiq::CreateVirtualWindow(nullptr, RECT{}, rec.Proc());
  EXPECT_NE(next, parent);
  EXPECT_NE(next, child);
  EXPECT_NE(next, grandchild);
  DestroyWindow(next);
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
}

TEST(Window, FocusMovesWithKillAndSetFocusAndLeavesWithTheWindow) {
  Recorder rec;
  // The fourth argument is the user data and the fifth makes the window visible from the start,
  // which the SW_HIDE step at the end relies on.
  HWND a = lumiq::CreateVirtualWindow(nullptr, RECT{}, rec.Proc(), nullptr, true);
  HWND b = lumiq::CreateVirtualWindow(nullptr, RECT{}, rec.Proc(), nullptr, true);
  rec.messages.clear();
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(GetFocus(), a);
  rec.messages.clear();
  rec.wParams.clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(rec.messages, (std::vector<std::pair<HWND, UINT>>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
  // Each message names the other window of the pair: a loses the focus to b, and b takes it from
  // a.
  EXPECT_EQ(rec.wParams, (std::vector<WPARAM>{reinterpret_cast<WPARAM>(b), reinterpret_cast<WPARAM>(a)}));

  // Focus is per thread: another thread sees none and cannot take this thread's window.
  std::thread([&] {
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(a), nullptr);
  }).join();
  EXPECT_EQ(GetFocus(), b);

  rec.messages.clear();
  DestroyWindow(b);
  // The focus is taken away before the destruction messages start, so the window still hears of
  // it.
  EXPECT_EQ(rec.Of(b).front(), WM_KILLFOCUS);
  EXPECT_EQ(GetFocus(), nullptr);

  SetFocus(a);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(a);
}

TEST(Window, VisibilityDependsOnTheAncestors) {
  HWND parent = lumiq::CreateVirtualWindow(nullptr, RECT{}, nullptr);
  HWND child = lumiq::CreateVirtualWindow(parent, RECT{}, nullptr, nullptr, true);
  // The child carries its own visible flag, but the parent was created hidden.
  EXPECT_FALSE(IsWindowVisible(child));
  // ShowWindow returns whether the window was visible before the call, not whether it succeeded.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(child, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_TRUE(IsWindowVisible(parent));
  DestroyWindow(parent);
}

TEST(Window, ReparentingRefusesCycles) {
  HWND a = lumiq::CreateVirtualWindow(nullptr, RECT{}, nullptr);
  HWND b = lumiq::CreateVirtualWindow(a, RECT{}, nullptr);
  // A null result stands for a refusal here, because b is already below a, but further down for a
  // missing previous parent. The GetParent checks tell the two apart.
  EXPECT_EQ(SetParent(a, b), nullptr);
  EXPECT_EQ(GetParent(a), nullptr);
  EXPECT_EQ(SetParent(b, nullptr), a);
  EXPECT_EQ(GetParent(b), nullptr);
  EXPECT_EQ(GetWindow(a, GW_CHILD), nullptr);
  EXPECT_EQ(SetParent(a, b), nullptr);  // previous parent was none
  EXPECT_EQ(GetParent(a), b);
  // After the swap a is the child of b, so destroying b takes a with it.
  DestroyWindow(b);
  EXPECT_FALSE(IsWindow(a));
}

TEST(Window, MessagesFromOtherThreadsRunOnTheOwnerThread) {
  // Needs no lock, since the procedure runs only on the thread that pumps, even for messages from
  // the other thread.
  std::vector<DWORD> threads;
  HWND hwnd = lumiq::CreateVirtualWindow(nullptr, RECT{}, [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_USER) {
      threads.push_back(GetCurrentThreadId());
      return static_cast<LRESULT>(w + 1);
    }
    return 0;
  });
  const DWORD self = GetCurrentThreadId();
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), self);
  LRESULT sent = 0;
  bool posted = false;
  std::thread other([&] {
    posted = PostMessage(hwnd, WM_USER, 1, 0);
    sent = SendMessage(hwnd, WM_USER, 41, 0);  // blocks until the owner dispatches it
  });
  // The owner has to pump before it joins: the other thread sits in SendMessage until its message
  // is dispatched, so joining first would leave both waiting for each other.
  EXPECT_TRUE(lumiq::PumpUntil([&] { return threads.size() == 2; }, 10s));
  other.join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(sent, 42);
  EXPECT_EQ(threads, (std::vector<DWORD>{self, self}));
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 1, 0), 2);  // same thread: a direct call
  DestroyWindow(hwnd);
}

TEST(Window, AThreadsWindowsEndWithIt) {
  HWND orphan = nullptr;
  // No DestroyWindow is called; the end of the creating thread is what invalidates the handle.
  std::thread([&] { orphan = lumiq::CreateVirtualWindow(nullptr, RECT{}, nullptr); }).join();
  EXPECT_FALSE(IsWindow(orphan));
  EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
}

TEST(Window, UserDataIsKept) {
  int value = 5;
  HWND hwnd = lumiq::CreateVirtualWindow(nullptr, RECT{}, nullptr, &value);
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)), &value);
  SetWindowLongPtr(hwnd, GWLP_USERDATA, 9);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 9);
  DestroyWindow(hwnd);
  // A destroyed window reads as 0, so the 9 stored before must be gone.
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 0);
}

TEST(Window, InvalidationCoalescesIntoOnePaintAndUpdateWindowPaintsAtOnce) {
  Recorder rec;
  HWND hwnd = lumiq::CreateVirtualWindow(nullptr, RECT{0, 0, 100, 100}, rec.Proc());
  rec.messages.clear();
  auto paints = [&] {
    auto all = rec.Of(hwnd);
    return std::count(all.begin(), all.end(), WM_PAINT);
  };
  EXPECT_TRUE(InvalidateRect(hwnd, nullptr, TRUE));
  EXPECT_TRUE(InvalidateRect(hwnd, nullptr, FALSE));
  EXPECT_EQ(paints(), 0);  // the paint comes from the queue, not from the call
  // Repeats until a pass reports nothing dispatched, so messages queued during one pass are
  // handled in the next.
  while (lumiq::DispatchPendingMessages() > 0) {
  }
  EXPECT_EQ(paints(), 1);

  // UpdateWindow takes the pending paint; the queued one finds nothing left to do.
  InvalidateRect(hwnd, nullptr, TRUE);
  EXPECT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(paints(), 2);
  while (lumiq::DispatchPendingMessages() > 0) {
  }
  EXPECT_EQ(paints(), 2);
  EXPECT_TRUE(UpdateWindow(hwnd));  // nothing invalid: no paint
  EXPECT_EQ(paints(), 2);

  // A window destroyed before its paint is due never gets it.
  InvalidateRect(hwnd, nullptr, TRUE);
  DestroyWindow(hwnd);
  while (lumiq::DispatchPendingMessages() > 0) {
  }
  EXPECT_EQ(paints(), 2);
  EXPECT_FALSE(InvalidateRect(hwnd, nullptr, TRUE));
  EXPECT_FALSE(UpdateWindow(hwnd));
}

TEST(Window, InputMessagesCarryTheirParametersThrough) {
  Recorder rec;
  HWND hwnd = lumiq::CreateVirtualWindow(nullptr, RECT{0, 0, 100, 100}, rec.Proc());
  rec.messages.clear();
  rec.lParams.clear();
  rec.wParams.clear();
  // The -5 is stored in the low word as 0xFFFB. GET_X_LPARAM extends the sign when reading it
  // back, where LOWORD would give 65531.
  ASSERT_TRUE(PostMessage(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(static_cast<WORD>(-5), 30)));
  ASSERT_TRUE(PostMessage(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), 0));
  while (lumiq::DispatchPendingMessages() > 0) {
  }
  // Comparing the whole list proves that posted order is kept, and it fixes the indices used
  // below: 0 is the mouse message, 1 the DPI change.
  ASSERT_EQ(rec.Of(hwnd), (std::vector<UINT>{WM_LBUTTONDOWN, WM_DPICHANGED}));
  EXPECT_EQ(GET_X_LPARAM(rec.lParams[0]), -5);  // left of the client area
  EXPECT_EQ(GET_Y_LPARAM(rec.lParams[0]), 30);
  EXPECT_EQ(LOWORD(rec.wParams[1]), 144);
  EXPECT_EQ(HIWORD(rec.wParams[1]), 144);
  DestroyWindow(hwnd);
}
