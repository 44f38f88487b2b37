/*
 * Checks the emulated keyboard state behind GetKeyState, which key messages or SetKeyState change
 * separately for each thread. The fixture clears the state around each test, because a key left
 * down would otherwise carry over to the next test on the same thread.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/window.h"

namespace {

// GetKeyState sets the high bit of a 16-bit signed result while a key is down, so a held key reads
// as negative.
bool Down(int virtualKey) { return GetKeyState(virtualKey) < 0; }

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { lumiq::ClearKeyState(); }
  void TearDown() override { lumiq::ClearKeyState(); }
};

}  // namespace

TEST_F(KeyboardTest, KeyMessagesMoveTheStateOfTheThreadThatHandlesThem) {
  std::vector<bool> shiftSeenByProcedure;
  HWND hwnd = lumiq::CreateVirtualWindow(nullptr, RECT{0, 0, 10, 10}, [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_KEYDOWN || m == WM_KEYUP) shiftSeenByProcedure.push_back(Down(VK_SHIFT));
    return 0;
  });
  ASSERT_TRUE(IsWindow(hwnd));

  SendMessage(hwnd, WM_KEYDOWN, VK_SHIFT, 0);
  EXPECT_TRUE(Down(VK_SHIFT));
  EXPECT_EQ(static_cast<unsigned short>(GetKeyState(VK_SHIFT)) & 0x8000u, 0x8000u);
  // Alt arrives as a system key message, which has to move the state just like WM_KEYDOWN.
  SendMessage(hwnd, WM_SYSKEYDOWN, VK_MENU, 0);
  EXPECT_TRUE(Down(VK_MENU));
  SendMessage(hwnd, WM_KEYUP, VK_SHIFT, 0);
  SendMessage(hwnd, WM_SYSKEYUP, VK_MENU, 0);
  EXPECT_FALSE(Down(VK_SHIFT));
  EXPECT_FALSE(Down(VK_MENU));
  // The procedure already sees the key as the message leaves it.
  EXPECT_EQ(shiftSeenByProcedure, (std::vector<bool>{true, false}));

  // Another thread's state is its own: a key pressed there is not down here.
  std::thread other([] {
    lumiq::SetKeyState(VK_CONTROL, true);
    EXPECT_TRUE(Down(VK_CONTROL));
  });
  other.join();
  EXPECT_FALSE(Down(VK_CONTROL));
  DestroyWindow(hwnd);
}

TEST_F(KeyboardTest, SidesMoveTheNeutralKeyAndPressesToggle) {
  lumiq::SetKeyState(VK_LCONTROL, true);
  lumiq::SetKeyState(VK_RCONTROL, true);
  EXPECT_TRUE(Down(VK_CONTROL));
  // The neutral key stays down until both sides are up, so releasing the left one is not enough.
  lumiq::SetKeyState(VK_LCONTROL, false);
  EXPECT_TRUE(Down(VK_CONTROL)) << "the right Ctrl is still held";
  lumiq::SetKeyState(VK_RCONTROL, false);
  EXPECT_FALSE(Down(VK_CONTROL));

  // Caps Lock toggles on each press, not on a repeated down while held.
  lumiq::SetKeyState(VK_CAPITAL, true);
  lumiq::SetKeyState(VK_CAPITAL, true);
  lumiq::SetKeyState(VK_CAPITAL, false);
  // Only the toggle bit remains after release: the first down flips it to 1 and the repeated down
  // changes nothing. The next full press flips it back to 0.
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
  lumiq::SetKeyState(VK_CAPITAL, true);
  lumiq::SetKeyState(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
}

TEST_F(KeyboardTest, KeyCodesOutsideTheTableAreHarmless) {
  lumiq::SetKeyState(-1, true);
  lumiq::SetKeyState(256, true);
  // Cut to 32 bits, this value would be 0x10, which is VK_SHIFT. The range check must see the full
  // width, or Shift would appear pressed.
  lumiq::detail::NoteKeyMessage(WM_KEYDOWN, static_cast<WPARAM>(0x100000010ull));
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
  EXPECT_EQ(GetKeyState(1 << 30), 0);
  EXPECT_FALSE(Down(VK_SHIFT));
}
