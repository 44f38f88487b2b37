#include "platform/keyboard.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::uint8_t kDown = 0x80;
constexpr std::uint8_t kToggled = 0x01;

std::array<std::uint8_t, 256>& ThreadKeys() {
  thread_local std::array<std::uint8_t, 256> keys{};
  return keys;
}

bool InRange(int virtualKey) { return virtualKey >= 0 && virtualKey < 256; }

void SetOne(std::uint8_t& key, bool down) {
  if (down && !(key & kDown)) key ^= kToggled;  // a repeat while held does not toggle again
  key = down ? (key | kDown) : (key & ~kDown);
}

}  // namespace

SHORT GetKeyState(int virtualKey) {
  if (!InRange(virtualKey)) return 0;
  std::uint8_t key = ThreadKeys()[virtualKey];
  // The system widens the state byte with its sign, so a key that is down reads negative.
  return static_cast<SHORT>(static_cast<std::int8_t>(key & (kDown | kToggled)));
}

namespace lumiq {

void SetKeyState(int virtualKey, bool down) {
  if (!InRange(virtualKey)) return;
  auto& keys = ThreadKeys();
  SetOne(keys[virtualKey], down);
  if (int neutral = NeutralKey(virtualKey)) {
    int left = neutral == VK_SHIFT ? VK_LSHIFT : neutral == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    SetOne(keys[neutral], (keys[left] & kDown) || (keys[left + 1] & kDown));
  }
}

void ClearKeyState() { ThreadKeys().fill(0); }

namespace detail {

void NoteKeyMessage(UINT message, WPARAM wParam) {
  if (wParam >= 256) return;
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      SetKeyState(static_cast<int>(wParam), true);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      SetKeyState(static_cast<int>(wParam), false);
      break;
    default:
      break;
  }
}

}  // namespace detail

}  // namespace lumiq
