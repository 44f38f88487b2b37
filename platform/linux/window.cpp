// The window table. All state lives under one mutex; window procedures are always called without
// it, on the owner thread, so that a procedure may create, move or destroy windows itself.
#include "platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/keyboard.h"
#include "platform/sysinfo.h"

namespace {

// One node of the window tree. Parent and children mirror each other: CreateVirtualWindow,
// SetParent and Unlink change both sides under the lock, and the tree walks depend on that.
struct Window {
  HWND parent = nullptr;
  RECT rect{};  // relative to the parent's client area
  bool visible = false;
  bool enabled = true;
  // Set on a whole subtree once DestroyWindow starts. From then on DestroyWindow, SetFocus and
  // InvalidateRect refuse the window, though its handle stays valid until the last message is
  // delivered.
  bool destroying = false;
  // The creating thread, fixed for the window's lifetime. It decides between a direct call and a
  // posted one.
  DWORD thread = 0;
  // Shared so that a call in progress keeps the procedure alive even if the window is erased
  // meanwhile.
  std::shared_ptr<lumiq::WindowProc> proc;
  LONG_PTR userData = 0;
  std::vector<HWND> children;
  bool needsPaint = false;  // invalidated, its WM_PAINT not delivered yet
};

// Every handle in order also has an entry in windows, so loops over order use the result of Find
// without a null check. Erase keeps the two in step.
struct WindowTable {
  std::mutex mutex;
  std::unordered_map<HWND, Window> windows;
  std::vector<HWND> order;  // creation order, for ThreadWindows
  // Maps a thread to its focused window, which that same thread owns. A thread without focus has
  // no entry.
  std::unordered_map<DWORD, HWND> focus;
  // Only ever counts up, in steps of 2: the first handles are 0x10010 and 0x10012. A handle kept
  // after its window is gone therefore fails the lookup instead of naming a newer window.
  std::uintptr_t next = 0x10010;
};

// Never destroyed: thread exits during process shutdown still consult it.
WindowTable& Table() {
  static WindowTable* table = new WindowTable;
  return *table;
}

// The caller must hold the mutex, and the pointer may be used only while it is held. Inserting
// other windows leaves it valid; erasing this one does not.
Window* Find(WindowTable& t, HWND hwnd) {
  auto it = t.windows.find(hwnd);
  return it == t.windows.end() ? nullptr : &it->second;
}

// Packs two 16-bit halves: 800 and 600 give 0x02580320. The mask keeps a negative low value from
// spilling into the high half, so -1 becomes 0xFFFF.
LPARAM MakeLParam(LONG low, LONG high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(low & 0xFFFF));
}

// Delivers a notification the window must see: a direct call on the owner thread, posted from any
// other thread (a cross-thread send could deadlock against an owner that waits for the caller).
void Notify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD owner = lumiq::detail::WindowOwnerThread(hwnd);
  // Owner 0 means that the window is already gone, so the notification is dropped.
  if (owner == 0) return;
  if (owner == GetCurrentThreadId()) {
    lumiq::detail::CallWindowProcedure(hwnd, message, wParam, lParam);
  } else {
    PostMessage(hwnd, message, wParam, lParam);
  }
}

// Walks up from hwnd through its parents. The root counts as part of its own subtree, and a null
// hwnd gives false. The walk ends only because SetParent refuses cycles.
bool InSubtree(WindowTable& t, HWND root, HWND hwnd) {
  for (HWND h = hwnd; h;) {
    if (h == root) return true;
    Window* w = Find(t, h);
    h = w ? w->parent : nullptr;
  }
  return false;
}

// Appends in pre-order, each parent before its children. DestroyWindow relies on this order and on
// its reverse.
void CollectSubtree(WindowTable& t, HWND hwnd, std::vector<HWND>& out) {
  out.push_back(hwnd);
  if (Window* w = Find(t, hwnd))
    for (HWND c : w->children) CollectSubtree(t, c, out);
}

// Changes only the parent's child list; the window's own parent field stays for the caller to set
// or discard.
void Unlink(WindowTable& t, HWND hwnd) {
  Window* w = Find(t, hwnd);
  if (!w || !w->parent) return;
  if (Window* p = Find(t, w->parent)) std::erase(p->children, hwnd);
}

// Removes the windows from the table; their handles are invalid from now on.
void Erase(WindowTable& t, const std::vector<HWND>& handles) {
  // Unlink reads the parent from the window's own entry, so it must run before that entry is
  // erased.
  for (HWND h : handles) Unlink(t, h);
  for (HWND h : handles) {
    t.windows.erase(h);
    std::erase(t.order, h);
    // Drops the focus of whichever thread has it on this window, without WM_KILLFOCUS. Taking the
    // next iterator from erase keeps the loop valid.
    for (auto it = t.focus.begin(); it != t.focus.end();) {
      it = it->second == h ? t.focus.erase(it) : std::next(it);
    }
  }
}

// Takes the window's pending paint; true when it needed one.
bool TakePaint(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  // Testing and clearing in one step under the lock means that one invalidation yields one
  // WM_PAINT, whether UpdateWindow or the queued task gets here first.
  return w && std::exchange(w->needsPaint, false);
}

}  // namespace

namespace lumiq {

// The calling thread becomes the owner and receives WM_CREATE, WM_SIZE and, if visible,
// WM_SHOWWINDOW before this returns. The window enters the table first, so its procedure can
// already use the handle. Returns null if the parent is unknown, WM_CREATE answers -1, or a
// procedure destroys the window on the way.
HWND CreateVirtualWindow(HWND parent, const RECT& bounds, WindowProc proc, void* userData, bool visible) {
  auto& t = Table();
  HWND hwnd;
  {
    std::lock_guard lock(t.mutex);
    if (parent && !Find(t, parent)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    hwnd = reinterpret_cast<HWND>(t.next);
    t.next += 2;
    Window w;
    w.parent = parent;
    w.rect = bounds;
    w.visible = visible;
    w.thread = GetCurrentThreadId();
    w.proc = std::make_shared<WindowProc>(std::move(proc));
    w.userData = reinterpret_cast<LONG_PTR>(userData);
    t.windows.emplace(hwnd, std::move(w));
    t.order.push_back(hwnd);
    if (parent) Find(t, parent)->children.push_back(hwnd);
  }
  if (detail::CallWindowProcedure(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // Any of these messages may destroy the window, hence the new check after each call.
  if (!IsWindow(hwnd)) return nullptr;
  detail::CallWindowProcedure(hwnd, WM_SIZE, SIZE_RESTORED,
                              MakeLParam(bounds.right - bounds.left, bounds.bottom - bounds.top));
  if (visible && IsWindow(hwnd)) detail::CallWindowProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Virtual windows carry no style: the parent is all there is to change.
HWND ReparentVirtualWindow(HWND hwnd, HWND newParent) { return SetParent(hwnd, newParent); }

// A snapshot in creation order, child windows included. Entries may become invalid as soon as the
// lock is released.
std::vector<HWND> ThreadWindows(DWORD threadId) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  std::vector<HWND> result;
  for (HWND h : t.order)
    if (Find(t, h)->thread == threadId) result.push_back(h);
  return result;
}

namespace detail {

// Returns 0 for an unknown handle, which callers use as the test for a missing window.
DWORD WindowOwnerThread(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  return w ? w->thread : 0;
}

// Runs the procedure on the calling thread without checking ownership; callers must already be on
// the owner thread. The procedure is fetched under the lock and called outside it, since the mutex
// is not recursive and the procedure may call back into the table. An unknown window answers 0.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<WindowProc> proc;
  {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Window* w = Find(t, hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  NoteKeyMessage(message, wParam);
  return proc && *proc ? (*proc)(hwnd, message, wParam, lParam) : 0;
}

// Removes the thread's windows and all their descendants, including those owned by other threads,
// without sending messages.
void ForgetThreadWindows(DWORD threadId) {
  auto& t = Table();
  // Destroying a procedure also destroys what it captured, which may call back into the table and
  // would then block on the held mutex.
  std::vector<std::shared_ptr<WindowProc>> procs;  // released after the lock
  {
    std::lock_guard lock(t.mutex);
    std::vector<HWND> doomed;
    for (HWND h : t.order) {
      // Skips windows already collected through their parent. After a SetParent a child can
      // precede its parent in creation order and be collected twice; the second pass then moves an
      // empty pointer and erases nothing.
      if (Find(t, h)->thread == threadId && std::find(doomed.begin(), doomed.end(), h) == doomed.end())
        CollectSubtree(t, h, doomed);
    }
    for (HWND h : doomed)
      if (Window* w = Find(t, h)) procs.push_back(std::move(w->proc));
    Erase(t, doomed);
    t.focus.erase(threadId);
  }
}

}  // namespace detail
}  // namespace lumiq

using lumiq::detail::CallWindowProcedure;

// Works in three steps: mark the subtree under the lock, send the messages without it, then remove
// the entries under it again. Only the owner thread may call it. Handles stay valid during the
// messages, so procedures can still query their windows.
BOOL DestroyWindow(HWND hwnd) {
  auto& t = Table();
  std::vector<HWND> subtree;
  HWND focused = nullptr;
  {
    std::lock_guard lock(t.mutex);
    Window* w = Find(t, hwnd);
    // The flag stops a procedure handling WM_DESTROY from starting the same destruction again.
    if (!w || w->destroying) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    CollectSubtree(t, hwnd, subtree);
    for (HWND h : subtree) Find(t, h)->destroying = true;
    auto f = t.focus.find(w->thread);
    if (f != t.focus.end() && InSubtree(t, hwnd, f->second)) {
      focused = f->second;
      // Cleared before WM_KILLFOCUS goes out, so GetFocus inside that handler no longer returns
      // the dying window.
      t.focus.erase(f);
    }
  }
  const DWORD self = GetCurrentThreadId();
  // Looked up afresh for each message, so a window that an earlier handler removed is skipped too.
  auto ownedHere = [&](HWND h) { return lumiq::detail::WindowOwnerThread(h) == self; };
  if (focused) CallWindowProcedure(focused, WM_KILLFOCUS, 0, 0);
  // Windows of other threads inside the subtree go without messages: sending to them could block.
  for (HWND h : subtree)
    if (ownedHere(h)) CallWindowProcedure(h, WM_DESTROY, 0, 0);
  // Reverse order puts children before parents. For A with children B and C, WM_DESTROY goes to A,
  // B, C and WM_NCDESTROY to C, B, A.
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
    if (ownedHere(*it)) CallWindowProcedure(*it, WM_NCDESTROY, 0, 0);
  std::vector<std::shared_ptr<lumiq::WindowProc>> procs;  // released after the lock
  {
    std::lock_guard lock(t.mutex);
    // A procedure may have created children during WM_DESTROY; they go as well.
    std::vector<HWND> all;
    // A handler may have destroyed an ancestor and this window with it. CollectSubtree adds the
    // root handle even when it is unknown, and the next loop would then dereference null.
    if (Find(t, hwnd)) CollectSubtree(t, hwnd, all);
    for (HWND h : all) procs.push_back(std::move(Find(t, h)->proc));
    Erase(t, all);
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  return Find(t, hwnd) ? TRUE : FALSE;
}

// True for descendants at any depth, but not for the window itself.
BOOL IsChild(HWND parent, HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  if (!Find(t, parent) || !Find(t, hwnd) || parent == hwnd) return FALSE;
  return InSubtree(t, parent, hwnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  return w ? w->parent : nullptr;
}

// Moves the child to the end of the new parent's list; a null parent makes it top-level. The
// rectangle is kept and now counts from the new parent, and no message is sent. Null is returned
// both on failure and for a formerly top-level window, so the last error tells them apart.
HWND SetParent(HWND child, HWND newParent) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, child);
  // Refuses the child itself or one of its descendants as the new parent, since such a cycle would
  // make the walks up the tree endless.
  if (!w || (newParent && (!Find(t, newParent) || InSubtree(t, child, newParent)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND old = w->parent;
  Unlink(t, child);
  w->parent = newParent;
  if (newParent) Find(t, newParent)->children.push_back(child);
  SetLastError(ERROR_SUCCESS);
  return old;
}

// Siblings follow the parent's child list, oldest link first. Top-level windows have no such list
// and get null for next and previous.
HWND GetWindow(HWND hwnd, UINT relation) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  if (!w) return nullptr;
  switch (relation) {
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.front();
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      Window* p = w->parent ? Find(t, w->parent) : nullptr;
      if (!p) return nullptr;
      auto it = std::find(p->children.begin(), p->children.end(), hwnd);
      if (relation == GW_HWNDNEXT) return it + 1 < p->children.end() ? *(it + 1) : nullptr;
      return it != p->children.begin() ? *(it - 1) : nullptr;
    }
    default:
      return nullptr;
  }
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  DWORD thread = lumiq::detail::WindowOwnerThread(hwnd);
  if (processId) *processId = thread ? static_cast<DWORD>(getpid()) : 0;
  return thread;
}

// The second argument, the z-order position, is ignored. Changes are worked out and stored under
// the lock; the notifications follow after it, and only for what really changed.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto& t = Table();
  bool moved = false, sized = false, shown = false, hidden = false;
  RECT r{};
  {
    std::lock_guard lock(t.mutex);
    Window* w = Find(t, hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      // Moving keeps the size: {10,10,110,60} moved to 5,20 becomes {5,20,105,70}.
      LONG width = r.right - r.left, height = r.bottom - r.top;
      r.left = x;
      r.top = y;
      r.right = x + width;
      r.bottom = y + height;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Runs after the move, so the size is measured from the new corner. Negative sizes become 0.
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized =
        (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if ((flags & SWP_SHOWWINDOW) && !w->visible) shown = w->visible = true;
    if ((flags & SWP_HIDEWINDOW) && w->visible) {
      hidden = true;
      w->visible = false;
    }
  }
  if (shown) Notify(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (hidden) Notify(hwnd, WM_SHOWWINDOW, FALSE, 0);
  if (moved) Notify(hwnd, WM_MOVE, 0, MakeLParam(r.left, r.top));
  if (sized) Notify(hwnd, WM_SIZE, SIZE_RESTORED, MakeLParam(r.right - r.left, r.bottom - r.top));
  if (hidden && GetFocus() && IsChild(hwnd, GetFocus())) SetFocus(nullptr);
  // IsChild excludes the window itself, so it needs its own test. Both tests concern the calling
  // thread's focus.
  if (hidden && GetFocus() == hwnd) SetFocus(nullptr);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// There is no border: the client area is the whole rectangle shifted to the origin, so
// {10,20,110,70} gives {0,0,100,50}.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// Adds the corner of each ancestor in turn. A child at {5,5,25,15} in a top-level parent at
// 100,200 gives {105,205,125,215}.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  if (!w || !rect) return FALSE;
  RECT r = w->rect;
  for (Window* p = w->parent ? Find(t, w->parent) : nullptr; p; p = p->parent ? Find(t, p->parent) : nullptr) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  *rect = r;
  return TRUE;
}

// Every command but SW_HIDE shows the window. The result is the earlier visibility, not success,
// and WM_SHOWWINDOW is sent only on a change.
BOOL ShowWindow(HWND hwnd, int command) {
  auto& t = Table();
  bool was = false, now = false;
  {
    std::lock_guard lock(t.mutex);
    Window* w = Find(t, hwnd);
    if (!w) return FALSE;
    was = w->visible;
    now = w->visible = command != SW_HIDE;
  }
  if (was != now) Notify(hwnd, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
  if (!now) {
    HWND f = GetFocus();
    if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(nullptr);
  }
  return was ? TRUE : FALSE;
}

// A window counts as visible only if all its ancestors are too; the stored flag alone is not
// enough.
BOOL IsWindowVisible(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  for (Window* w = Find(t, hwnd); w; w = w->parent ? Find(t, w->parent) : nullptr) {
    if (!w->visible) return FALSE;
  }
  // An unknown handle never enters the loop, so it is told apart here.
  return Find(t, hwnd) ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call, and sends no message.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  if (!w) return FALSE;
  bool wasDisabled = !w->enabled;
  w->enabled = enable != FALSE;
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  return w && w->enabled ? TRUE : FALSE;
}

// Focus is kept per thread, and a thread can focus only its own windows. Null clears it. A null
// result means either failure or no earlier focus.
HWND SetFocus(HWND hwnd) {
  auto& t = Table();
  const DWORD self = GetCurrentThreadId();
  HWND old = nullptr;
  {
    std::lock_guard lock(t.mutex);
    if (hwnd) {
      Window* w = Find(t, hwnd);
      if (!w || w->thread != self || w->destroying) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
    auto it = t.focus.find(self);
    old = it == t.focus.end() ? nullptr : it->second;
    if (old == hwnd) return old;
    if (hwnd)
      t.focus[self] = hwnd;
    else
      t.focus.erase(self);
  }
  // The table is already updated, so GetFocus in either handler sees the new state. If the first
  // handler destroys the new window, the second call finds no entry and does nothing.
  if (old) CallWindowProcedure(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) CallWindowProcedure(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.focus.find(GetCurrentThreadId());
  return it == t.focus.end() ? nullptr : it->second;
}

// On the owner thread this is a plain call. From another thread it queues a task and blocks
// without a timeout until the owner has run it, so the caller must not hold anything the owner
// needs. A result of 0 may also mean that the window is gone or the task was never run.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD owner = lumiq::detail::WindowOwnerThread(hwnd);
  if (owner == 0) return 0;
  if (owner == GetCurrentThreadId()) return CallWindowProcedure(hwnd, message, wParam, lParam);
  auto result = std::make_shared<std::promise<LRESULT>>();
  auto answer = result->get_future();
  bool posted = lumiq::PostTask(owner, [result, hwnd, message, wParam, lParam] {
    result->set_value(CallWindowProcedure(hwnd, message, wParam, lParam));
  });
  // Leaves the task as the sole holder of the promise; with a reference kept here, a dropped task
  // would leave the wait below endless.
  result.reset();  // if the owner's queue dies with the task, the promise breaks and wakes us
  if (!posted) return 0;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return 0;
  }
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  return w && index == GWLP_USERDATA ? w->userData : 0;
}

// Returns the previous value. Indexes other than GWLP_USERDATA are not stored and give 0.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Window* w = Find(t, hwnd);
  if (!w || index != GWLP_USERDATA) return 0;
  return std::exchange(w->userData, value);
}

// The rectangle is ignored: the whole window is marked, and repeated calls before the paint
// collapse into one.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  DWORD owner = 0;
  {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Window* w = Find(t, hwnd);
    if (!w || w->destroying) return FALSE;
    if (w->needsPaint) return TRUE;  // its WM_PAINT is already on the way
    w->needsPaint = true;
    owner = w->thread;
  }
  // A task rather than a posted WM_PAINT: an UpdateWindow in between takes the paint, and the
  // task then finds nothing to do.
  lumiq::PostTask(owner, [hwnd] {
    if (TakePaint(hwnd)) CallWindowProcedure(hwnd, WM_PAINT, 0, 0);
  });
  return TRUE;
}

// Delivers a pending paint now instead of waiting for the queued task; with nothing pending it
// sends no WM_PAINT.
BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  if (lumiq::detail::WindowOwnerThread(hwnd) != GetCurrentThreadId()) {
    SendMessage(hwnd, WM_NULL, 0, 0);  // lets the owner's queue run up to here
    return TRUE;
  }
  // The flag is cleared before the procedure runs, so an InvalidateRect made while painting
  // schedules a new paint.
  if (TakePaint(hwnd)) CallWindowProcedure(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}
