// The thread queue on Windows is the system's own. Closures and closure timers travel through a
// hidden message-only window per thread, so that whatever message loop the host runs (its own, a
// modal dialog's, a script host's) dispatches them.
#include "platform/queue.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr UINT kTaskMessage = WM_APP + 0x3F0;    // lParam: a std::function<void()>* to run once
constexpr UINT kMarkerMessage = WM_APP + 0x3F1;  // ends one DispatchPendingMessages round
constexpr wchar_t kClassName[] = L"LumiqTaskWindow";

std::mutex g_windowsMutex;
std::map<DWORD, HWND> g_taskWindows;  // thread id -> its task window

thread_local std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> t_timers;
thread_local UINT_PTR t_nextTimer = 1;

void RunTask(LPARAM lParam) {
  std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
  if (task && *task) (*task)();
}

LRESULT CALLBACK TaskWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kTaskMessage:
      RunTask(lParam);
      return 0;
    case kMarkerMessage:
      return 0;
    case WM_TIMER: {
      auto it = t_timers.find(static_cast<UINT_PTR>(wParam));
      if (it == t_timers.end()) return 0;
      const auto callback = it->second;  // the callback may kill its own timer
      if (*callback) (*callback)();
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&TaskWindowProc), &module);
  return module;
}

// Owns the calling thread's task window; at thread exit the window goes and the closures still
// queued for it are destroyed unrun.
struct TaskWindow {
  HWND hwnd = nullptr;
  TaskWindow() {
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = TaskWindowProc;
      wc.hInstance = ThisModule();
      wc.lpszClassName = kClassName;
      return RegisterClassExW(&wc);
    }();
    if (!atom) return;
    hwnd = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
    if (!hwnd) return;
    std::lock_guard lock(g_windowsMutex);
    g_taskWindows[GetCurrentThreadId()] = hwnd;
  }
  ~TaskWindow() {
    if (!hwnd) return;
    {
      std::lock_guard lock(g_windowsMutex);
      g_taskWindows.erase(GetCurrentThreadId());
    }
    MSG msg;
    while (PeekMessageW(&msg, hwnd, kTaskMessage, kTaskMessage, PM_REMOVE))
      delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    DestroyWindow(hwnd);
  }
};

HWND CurrentTaskWindow() {
  thread_local TaskWindow window;
  return window.hwnd;
}

bool QuitWaiting() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

}  // namespace

namespace lumiq {

bool PostTask(DWORD threadId, std::function<void()> task) {
  HWND target = nullptr;
  if (threadId == GetCurrentThreadId()) {
    target = CurrentTaskWindow();
  } else {
    std::lock_guard lock(g_windowsMutex);
    auto it = g_taskWindows.find(threadId);
    if (it != g_taskWindows.end()) target = it->second;
  }
  if (!target) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  if (!PostMessageW(target, kTaskMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) return false;
  owned.release();
  return true;
}

UINT_PTR SetTaskTimer(UINT elapseMs, std::function<void()> callback) {
  HWND window = CurrentTaskWindow();
  if (!window) return 0;
  const UINT_PTR id = t_nextTimer++;
  if (!SetTimer(window, id, elapseMs, nullptr)) return 0;
  t_timers[id] = std::make_shared<std::function<void()>>(std::move(callback));
  return id;
}

void KillTaskTimer(UINT_PTR id) {
  if (t_timers.erase(id) == 0) return;
  KillTimer(CurrentTaskWindow(), id);
}

bool WaitForMessage(std::chrono::milliseconds timeout) {
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return true;
  const auto ms = timeout.count() <= 0 ? 0 : timeout.count() >= INFINITE ? INFINITE - 1 : timeout.count();
  return MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
         WAIT_OBJECT_0;
}

bool SpinForMessage(std::chrono::microseconds span) {
  LARGE_INTEGER frequency, now, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  end.QuadPart = now.QuadPart + frequency.QuadPart * std::max<long long>(span.count(), 0) / 1000000;
  MSG msg;
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD)) return true;
    QueryPerformanceCounter(&now);
    if (now.QuadPart >= end.QuadPart) return false;
    YieldProcessor();
  }
}

int DispatchPendingMessages() {
  // Posted messages are first in, first out: a marker posted now is reached once everything that
  // was waiting before it has been dispatched, and what is posted meanwhile stays behind it.
  HWND window = CurrentTaskWindow();
  if (window) PostMessageW(window, kMarkerMessage, 0, 0);
  int count = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // stays for the outer loop
      break;
    }
    if (msg.hwnd == window && msg.message == kMarkerMessage) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
    if (!window) break;
  }
  return count;
}

int RunMessageLoop() {
  CurrentTaskWindow();
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return -1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count() > 0 ? timeout.count() : 0);
  for (;;) {
    if (done()) return true;
    if (QuitWaiting()) return false;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    WaitForMessage(std::chrono::milliseconds(deadline - now));
    DispatchPendingMessages();
  }
}

}  // namespace lumiq
