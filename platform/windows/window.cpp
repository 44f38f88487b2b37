// Windows of the control are real windows: a child of the host's window, whose procedure is a
// closure. The closure lives in the window's extra bytes and dies with it. A window no host has
// taken in waits as a child of the thread's hidden parking window, so that a control created by a
// script host or before its container sites it never shows at the screen's corner or in the task
// bar, while the engine still has a window to live in.
#include "platform/window.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr wchar_t kClassName[] = L"LumiqWindow";
constexpr int kProcSlot = 0;  // window extra bytes: the WindowProc*

std::mutex g_mutex;
std::vector<std::pair<HWND, DWORD>> g_windows;  // in creation order, with the owner thread

struct CreateParams {
  lumiq::WindowProc* proc;
  void* userData;
};

LRESULT CALLBACK ClosureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* params = static_cast<CreateParams*>(create->lpCreateParams);
    // From here WM_NCDESTROY frees the closure, whether or not creation completes.
    SetWindowLongPtrW(hwnd, kProcSlot, reinterpret_cast<LONG_PTR>(std::exchange(params->proc, nullptr)));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(params->userData));
    std::lock_guard lock(g_mutex);
    g_windows.emplace_back(hwnd, GetCurrentThreadId());
  }
  auto* proc = reinterpret_cast<lumiq::WindowProc*>(GetWindowLongPtrW(hwnd, kProcSlot));
  LRESULT result = 0;
  if (proc && *proc && message != WM_NCCREATE) {
    result = (*proc)(hwnd, message, wParam, lParam);
  } else {
    result = DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, kProcSlot, 0);
    delete proc;
    std::lock_guard lock(g_mutex);
    std::erase_if(g_windows, [hwnd](const auto& entry) { return entry.first == hwnd; });
  }
  return result;
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ClosureWindowProc), &module);
  return module;
}

bool RegisterWindowClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ClosureWindowProc;
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = ThisModule();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  return atom != 0;
}

// One hidden top-level window per thread holds the windows no host has taken in. It is of a system
// class, so nothing of this module runs in it once the module is unloaded; the system destroys it
// with its thread.
HWND ParkingWindow() {
  thread_local HWND parking = nullptr;
  if (!parking || !IsWindow(parking)) {
    parking = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr,
                              nullptr, nullptr, nullptr);
  }
  return parking;
}

}  // namespace

namespace lumiq {

HWND CreateVirtualWindow(HWND parent, const RECT& bounds, WindowProc proc, void* userData, bool visible) {
  if (parent && !IsWindow(parent)) return nullptr;
  if (!RegisterWindowClass()) return nullptr;
  if (!parent) parent = ParkingWindow();
  DWORD style = parent ? WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS : WS_POPUP | WS_CLIPCHILDREN;
  if (visible) style |= WS_VISIBLE;
  CreateParams params{new WindowProc(std::move(proc)), userData};
  HWND hwnd = CreateWindowExW(0, kClassName, L"", style, bounds.left, bounds.top, bounds.right - bounds.left,
                              bounds.bottom - bounds.top, parent, nullptr, ThisModule(), &params);
  delete params.proc;  // still ours only when the window never got as far as WM_NCCREATE
  return hwnd;
}

HWND ReparentVirtualWindow(HWND hwnd, HWND newParent) {
  if (!IsWindow(hwnd) || (newParent && !IsWindow(newParent))) return nullptr;
  if (!newParent) newParent = ParkingWindow();
  // The system keeps the style through SetParent: a pop-up window with a parent is still reported
  // (GetParent) and placed as a top-level one. The style changes first, as the system asks.
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR wanted = newParent ? (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD
                                    : (style & ~static_cast<LONG_PTR>(WS_CHILD)) | WS_POPUP;
  if (wanted != style) SetWindowLongPtrW(hwnd, GWL_STYLE, wanted);
  const HWND previous = SetParent(hwnd, newParent);
  if (wanted != style)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return previous;
}

std::vector<HWND> ThreadWindows(DWORD threadId) {
  std::lock_guard lock(g_mutex);
  std::vector<HWND> out;
  for (const auto& [hwnd, thread] : g_windows)
    if (thread == threadId) out.push_back(hwnd);
  return out;
}

namespace detail {

DWORD WindowOwnerThread(HWND hwnd) { return IsWindow(hwnd) ? GetWindowThreadProcessId(hwnd, nullptr) : 0; }

LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return IsWindow(hwnd) ? SendMessageW(hwnd, message, wParam, lParam) : 0;
}

// The system destroys a thread's windows when the thread ends; only the list forgets them here.
void ForgetThreadWindows(DWORD threadId) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_windows, [threadId](const auto& entry) { return entry.second == threadId; });
}

}  // namespace detail

}  // namespace lumiq
