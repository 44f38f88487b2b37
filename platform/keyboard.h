// The keyboard state of a thread, as the system keeps it: a key is down from the key-down message
// that the thread's window receives until the matching key-up. GetKeyState reads that state; tests
// and hosts without real key messages set it with SetKeyState.
#pragma once

#include "platform/types.h"

#ifndef _WIN32
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;

constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// The calling thread's state of the key: the high bit is set while the key is down, the low bit
// flips on every press (the toggle of keys such as Caps Lock). 0 for a key code outside 0..255.
SHORT GetKeyState(int virtualKey);
#endif  // _WIN32

namespace lumiq {

// The side-neutral key of a left or right modifier (VK_SHIFT for VK_LSHIFT), or 0 for any other key.
int NeutralKey(int virtualKey);

// Sets the key down or up for the calling thread, as the key messages do. A left or right modifier
// (VK_LSHIFT…) also moves the side-neutral one (VK_SHIFT…), which is down while either side is.
// Key codes outside 0..255 are ignored.
void SetKeyState(int virtualKey, bool down);
// Every key of the calling thread up and untoggled.
void ClearKeyState();

namespace detail {
// For the window procedure call: a key message updates the state of the thread that handles it.
void NoteKeyMessage(UINT message, WPARAM wParam);
}  // namespace detail

}  // namespace lumiq
