// The thread message queue. The thread that creates a control is its user-interface thread; other
// threads never call object code, they post to that thread's queue. Names and semantics follow the
// system API (PostMessage, PeekMessage, DispatchMessage, SetTimer); PostTask is this platform's
// shorthand for "post a message whose handling is this closure".
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/types.h"

#ifndef _WIN32
using DWORD_PTR = std::uintptr_t;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

DWORD GetCurrentThreadId();
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Posts to the queue of the thread that owns the window (hwnd nullptr: the calling thread's queue).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks until a message arrives; FALSE when it is WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Runs the message: a posted task, a timer callback, or the window procedure of msg->hwnd.
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
// A timer of the calling thread; with hwnd the WM_TIMER goes to that window, with a proc to the proc.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
#endif  // _WIN32

namespace lumiq {

// Posts a closure to the queue of the given thread; it runs during that thread's message dispatch.
// False when the thread has no queue any more (the closure is then destroyed unrun, on the caller).
bool PostTask(DWORD threadId, std::function<void()> task);
inline bool PostTask(std::function<void()> task) { return PostTask(GetCurrentThreadId(), std::move(task)); }

// A closure timer of the calling thread; returns its id (never 0). The callback runs from message
// dispatch, repeatedly every interval until KillTaskTimer.
UINT_PTR SetTaskTimer(UINT elapseMs, std::function<void()> callback);
void KillTaskTimer(UINT_PTR id);
// A closure timer that fires once, after elapseMs; returns its id (KillTaskTimer cancels it).
inline UINT_PTR SetTaskTimeout(UINT elapseMs, std::function<void()> callback) {
  auto id = std::make_shared<UINT_PTR>(0);
  *id = SetTaskTimer(elapseMs, [id, callback = std::move(callback)] {
    KillTaskTimer(*id);  // the queue keeps the closure alive while it runs
    callback();
  });
  return *id;
}

// Blocks the calling thread until a message is waiting in its queue (posted or a due timer) or the
// time-out passes. True when a message is waiting. Never sleeps a fixed time when a message could
// wake it.
bool WaitForMessage(std::chrono::milliseconds timeout);

// Watches the calling thread's queue for at most `span` without giving up the processor; true as
// soon as a message is waiting (posted, a quit request, or a due timer). For a wait whose message
// is expected within a fraction of a millisecond, before WaitForMessage: a thread that blocks has
// to be woken and scheduled again, which on a busy machine can take longer than the answer did.
bool SpinForMessage(std::chrono::microseconds span);

// Dispatches everything that is waiting in the calling thread's queue now (messages posted while
// doing so wait for the next call). Returns the number dispatched. WM_QUIT is left in the queue.
int DispatchPendingMessages();

// The classic pump: waits and dispatches until WM_QUIT; returns its exit code.
int RunMessageLoop();

// Pumps until the predicate holds or the time-out passes; true when the predicate held. For hosts,
// tools and tests that wait for an event. A waiting WM_QUIT ends it early (false) and stays queued
// for the outer message loop.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace lumiq
