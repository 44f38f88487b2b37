// Virtual windows: handles, parent, bounds, visibility and focus without pixels. A window belongs to
// the thread that created it; its window procedure runs only on that thread (messages posted from
// elsewhere travel through the owner's queue). Handles come from a table and are never reused, so a
// destroyed handle is simply invalid, never dangling.
#pragma once

#include <functional>
#include <vector>

#include "platform/queue.h"
#include "platform/types.h"

#ifndef _WIN32
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;

// Input, activation, paint and DPI messages. A virtual window has no screen, mouse or keyboard of
// its own: the host (or a shell standing in for the desktop) sends or posts these to the window,
// with the parameters the system would give them.
constexpr UINT WM_ACTIVATE = 0x0006;       // LOWORD(wParam): WA_*
constexpr UINT WM_PAINT = 0x000F;          // no parameters
constexpr UINT WM_CHAR = 0x0102;           // wParam: the UTF-16 code unit typed
constexpr UINT WM_MOUSEMOVE = 0x0200;      // lParam: client x and y (signed 16-bit each)
constexpr UINT WM_LBUTTONDOWN = 0x0201;    // lParam: as WM_MOUSEMOVE
constexpr UINT WM_LBUTTONUP = 0x0202;      // lParam: as WM_MOUSEMOVE
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;  // lParam: as WM_MOUSEMOVE
constexpr UINT WM_MOUSELEAVE = 0x02A3;     // no parameters
constexpr UINT WM_DPICHANGED = 0x02E0;     // LOWORD(wParam): new horizontal DPI, HIWORD: vertical

// WM_ACTIVATE states
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(high) << 16) | low);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>((static_cast<std::uint32_t>(high) << 16) | low);
}
// Mouse coordinates are signed: a point left of or above the client area is negative.
constexpr int GET_X_LPARAM(LPARAM value) {
  return static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(value)));
}
constexpr int GET_Y_LPARAM(LPARAM value) {
  return static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(value)));
}

// WM_SIZE wParam
constexpr WPARAM SIZE_RESTORED = 0;

// ShowWindow commands
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// SetWindowPos flags and insert-after values (z-order is not modelled; the flags are honoured)
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;

// GetWindowLongPtr indexes
constexpr int GWLP_USERDATA = -21;

// GetWindow relations
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
#endif  // _WIN32

namespace lumiq {

// The window procedure of a virtual window. A closure, so that an object can route its messages
// to itself without a global table.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Creates a window on the calling thread. bounds are relative to the parent's client area (the
// screen for a top-level window). The new window is hidden unless visible is set, and gets WM_CREATE
// and then WM_SIZE before the call returns. nullptr when parent is given but is not a window.
HWND CreateVirtualWindow(HWND parent, const RECT& bounds, WindowProc proc, void* userData = nullptr,
                         bool visible = false);

// Makes the window a child of newParent (a top-level window for nullptr), with the style that goes
// with it: a top-level window moved into a container must clip to it, take coordinates from its
// client area and be found as its child. Returns the previous parent; nullptr on failure.
HWND ReparentVirtualWindow(HWND hwnd, HWND newParent);

// The windows of a thread, top-level and child, in creation order.
std::vector<HWND> ThreadWindows(DWORD threadId);

namespace detail {
// For the queue: the thread that owns the window, 0 when hwnd is not a window.
DWORD WindowOwnerThread(HWND hwnd);
// For the queue: calls the window procedure (on the owner thread); 0 when hwnd is not a window.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// For the queue at thread exit: the thread's windows become invalid without any message, because
// their procedures may refer to thread-local state that is already gone.
void ForgetThreadWindows(DWORD threadId);
}  // namespace detail

}  // namespace lumiq

#ifdef _WIN32
// The coordinates packed into a mouse message's lParam (signed 16-bit each).
constexpr int GET_X_LPARAM(LPARAM value) {
  return static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(value)));
}
constexpr int GET_Y_LPARAM(LPARAM value) {
  return static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(value)));
}
#else
// Destroys the window and its children: WM_KILLFOCUS if it held the focus, WM_DESTROY (parent first,
// then children), WM_NCDESTROY (children first); afterwards every handle of the subtree is invalid.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);
// Re-parents the window (nullptr: top-level); returns the previous parent, nullptr on failure.
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT relation);
// Returns the owner thread's id and, when processId is given, stores the process id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Client area: always (0, 0, width, height).
BOOL GetClientRect(HWND hwnd, LPRECT rect);
// Window rectangle in screen coordinates (the parents' offsets added up).
BOOL GetWindowRect(HWND hwnd, LPRECT rect);

// Returns whether the window was visible before the call. Sends WM_SHOWWINDOW and, when the window
// being hidden holds the focus, takes the focus away.
BOOL ShowWindow(HWND hwnd, int command);
// True when the window and all its ancestors are visible.
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Focus is per thread: only a window of the calling thread can take it. WM_KILLFOCUS goes to the
// window losing the focus (wParam: the new one), then WM_SETFOCUS to the one gaining it (wParam: the
// old one). Returns the window that had the focus before.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// On the owner thread a direct call of the window procedure. From another thread the message is
// posted to the owner's queue and the caller blocks until the owner has dispatched it (0 when the
// owner's queue is gone or the window is destroyed first).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(hwnd, message, wParam, lParam);
}
inline BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(hwnd, message, wParam, lParam);
}
// The default procedure: answers 0 to everything.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Marks the window as needing paint. The window gets one WM_PAINT from its owner's queue however
// often it was invalidated before that (rect and erase are accepted; there are no pixels to limit).
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Paints an invalidated window now: WM_PAINT is sent at once (on the owner thread) and the queued
// one is dropped. Nothing happens for a window that needs no paint.
BOOL UpdateWindow(HWND hwnd);

using LONG_PTR = std::intptr_t;
// Only GWLP_USERDATA is kept (initially the userData given at creation); 0 for other indexes.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
#endif  // _WIN32
