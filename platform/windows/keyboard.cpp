// Key state on Windows is the system's, per thread; setting it goes through the thread's keyboard
// state array, which GetKeyState reads.
#include "platform/keyboard.h"

namespace lumiq {

void SetKeyState(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  BYTE keys[256]{};
  if (!GetKeyboardState(keys)) return;
  auto set = [&keys](int key, bool isDown) {
    keys[key] = static_cast<BYTE>(isDown ? (keys[key] | 0x80) : (keys[key] & ~0x80));
  };
  set(virtualKey, down);
  if (const int neutral = NeutralKey(virtualKey)) {
    int left = 0, right = 0;
    if (neutral == VK_SHIFT) left = VK_LSHIFT, right = VK_RSHIFT;
    if (neutral == VK_CONTROL) left = VK_LCONTROL, right = VK_RCONTROL;
    if (neutral == VK_MENU) left = VK_LMENU, right = VK_RMENU;
    set(neutral, (keys[left] & 0x80) || (keys[right] & 0x80));
  }
  SetKeyboardState(keys);
}

void ClearKeyState() {
  BYTE keys[256]{};
  SetKeyboardState(keys);
}

namespace detail {

// The system keeps the key state from the key messages itself.
void NoteKeyMessage(UINT, WPARAM) {}

}  // namespace detail

}  // namespace lumiq
