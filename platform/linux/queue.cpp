// The per-thread message queue. Other threads only append to a queue (under its mutex) and wake its
// owner through the condition variable; everything else, timers included, belongs to the owner
// thread and needs no lock.
#include "platform/queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Private messages in the range the system keeps for registered messages.
constexpr UINT kTaskMessage = 0xC0F1;       // wParam: the id of a posted closure
constexpr UINT kTaskTimerMessage = 0xC0F2;  // wParam: the id of a closure timer

struct Posted {
  MSG msg;
  std::uint64_t seq;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  std::chrono::milliseconds interval;
  Clock::time_point due;
  TIMERPROC proc;
  std::shared_ptr<std::function<void()>> callback;  // closure timers only
};

struct ThreadQueue {
  explicit ThreadQueue(DWORD id) : threadId(id) {}
  const DWORD threadId;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Posted> posted;
  std::unordered_map<std::uint64_t, std::function<void()>> tasks;
  std::uint64_t nextSeq = 1;
  // Counts appended messages, so that a spinning owner sees a post without taking the mutex.
  std::atomic<std::uint64_t> appended{0};
  std::uint64_t nextTask = 1;
  bool alive = true;

  // Owner thread only.
  std::vector<Timer> timers;
  bool quitPending = false;
  int quitCode = 0;
};

struct QueueTable {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Never destroyed: threads may still post while static destructors run at process exit.
QueueTable& Table() {
  static QueueTable* table = new QueueTable;
  return *table;
}

std::atomic<DWORD> g_nextThreadId{0x1000};
std::atomic<UINT_PTR> g_nextTimerId{0x7FFF0000};

thread_local DWORD t_threadId = 0;
thread_local bool t_queueGone = false;

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder();
};
thread_local QueueHolder t_holder;

QueueHolder::~QueueHolder() {
  t_queueGone = true;
  if (!queue) return;
  lumiq::detail::ForgetThreadWindows(queue->threadId);
  {
    std::lock_guard lock(Table().mutex);
    Table().queues.erase(queue->threadId);
  }
  std::deque<Posted> posted;
  std::unordered_map<std::uint64_t, std::function<void()>> tasks;
  {
    std::lock_guard lock(queue->mutex);
    queue->alive = false;
    posted.swap(queue->posted);
    tasks.swap(queue->tasks);
  }
  queue->timers.clear();
  // The closures die here, after the queue refuses new posts, so a destructor that posts again
  // gets a clean "no".
  tasks.clear();
}

// The calling thread's queue, created on first use; nullptr while the thread is ending.
ThreadQueue* Current() {
  if (t_queueGone) return nullptr;
  if (!t_holder.queue) {
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
    auto queue = std::make_shared<ThreadQueue>(t_threadId);
    {
      std::lock_guard lock(Table().mutex);
      Table().queues[t_threadId] = queue;
    }
    t_holder.queue = std::move(queue);
  }
  return t_holder.queue.get();
}

std::shared_ptr<ThreadQueue> Find(DWORD threadId) {
  std::lock_guard lock(Table().mutex);
  auto it = Table().queues.find(threadId);
  return it == Table().queues.end() ? nullptr : it->second;
}

DWORD Tick() {
  return static_cast<DWORD>(GetTickCount64());
}

// Appends a message (and, for a task, its closure) unless the queue is gone.
bool Append(ThreadQueue& q, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
            std::function<void()>* task = nullptr) {
  {
    std::lock_guard lock(q.mutex);
    if (!q.alive) return false;
    if (task) {
      wParam = static_cast<WPARAM>(q.nextTask++);
      q.tasks.emplace(wParam, std::move(*task));
    }
    q.posted.push_back({MSG{hwnd, message, wParam, lParam, Tick(), POINT{0, 0}}, q.nextSeq++});
    q.appended.fetch_add(1, std::memory_order_release);
  }
  q.wake.notify_all();
  return true;
}

bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && m.hwnd != hwnd) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return m.message >= filterMin && m.message <= filterMax;
}

MSG TimerMessage(const Timer& t) {
  if (t.callback) return MSG{nullptr, kTaskTimerMessage, t.id, 0, Tick(), POINT{0, 0}};
  return MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), Tick(), POINT{0, 0}};
}

// Drops timers of windows that no longer exist, so that they neither fire nor keep a waiter awake.
void PruneTimers(ThreadQueue& q) {
  std::erase_if(q.timers, [](const Timer& t) { return t.hwnd && !IsWindow(t.hwnd); });
}

std::vector<Timer>::iterator EarliestDueTimer(ThreadQueue& q, Clock::time_point now, HWND hwnd, UINT filterMin,
                                               UINT filterMax) {
  PruneTimers(q);
  auto best = q.timers.end();
  for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
    if (it->due > now || !Matches(TimerMessage(*it), hwnd, filterMin, filterMax)) continue;
    if (best == q.timers.end() || it->due < best->due) best = it;
  }
  return best;
}

// Adds or replaces a timer: a window timer is named by (hwnd, id) as the caller chose it; a thread
// timer gets a fresh id unless it names one of the thread's existing timers.
UINT_PTR AddTimer(ThreadQueue& q, HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc,
                  std::shared_ptr<std::function<void()>> callback) {
  // The system clamps very short intervals; 1 ms keeps a zero interval from spinning.
  const auto interval = std::chrono::milliseconds(std::max<UINT>(elapseMs, 1));
  if (!callback && (hwnd || id != 0)) {
    for (auto& t : q.timers) {
      if (t.hwnd == hwnd && t.id == id && !t.callback) {
        t.interval = interval;
        t.due = Clock::now() + interval;
        t.proc = proc;
        return hwnd ? std::max<UINT_PTR>(id, 1) : id;
      }
    }
  }
  if (!hwnd) id = g_nextTimerId.fetch_add(1);
  q.timers.push_back({hwnd, id, interval, Clock::now() + interval, proc, std::move(callback)});
  return hwnd ? std::max<UINT_PTR>(id, 1) : id;
}

}  // namespace

DWORD GetCurrentThreadId() {
  Current();
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() {
  return Tick();
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto q = Find(threadId);
  return q && Append(*q, nullptr, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  DWORD owner = lumiq::detail::WindowOwnerThread(hwnd);
  if (owner == 0) return FALSE;
  auto q = Find(owner);
  return q && Append(*q, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
  if (ThreadQueue* q = Current()) {
    q->quitPending = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  ThreadQueue* q = Current();
  if (!q || !msg) return FALSE;
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  {
    std::lock_guard lock(q->mutex);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!Matches(it->msg, hwnd, filterMin, filterMax)) continue;
      *msg = it->msg;
      if (remove) q->posted.erase(it);
      return TRUE;
    }
  }
  if (q->quitPending && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, filterMin, filterMax)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, Tick(), POINT{0, 0}};
    if (remove) q->quitPending = false;
    return TRUE;
  }
  auto now = Clock::now();
  auto timer = EarliestDueTimer(*q, now, hwnd, filterMin, filterMax);
  if (timer == q->timers.end()) return FALSE;
  *msg = TimerMessage(*timer);
  if (remove) timer->due = now + timer->interval;
  return TRUE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg || !Current()) return FALSE;
  while (!PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
    lumiq::WaitForMessage(std::chrono::hours(24));
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->hwnd == nullptr && msg->message == kTaskMessage) {
    ThreadQueue* q = Current();
    if (!q) return 0;
    std::function<void()> task;
    {
      std::lock_guard lock(q->mutex);
      auto it = q->tasks.find(msg->wParam);
      if (it == q->tasks.end()) return 0;  // already run (a message peeked without removal)
      task = std::move(it->second);
      q->tasks.erase(it);
    }
    if (task) task();
    return 0;
  }
  if (msg->hwnd == nullptr && msg->message == kTaskTimerMessage) {
    ThreadQueue* q = Current();
    if (!q) return 0;
    for (const auto& t : q->timers) {
      if (t.callback && t.id == msg->wParam) {
        auto callback = t.callback;  // the callback may kill its own timer
        (*callback)();
        break;
      }
    }
    return 0;
  }
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd) return lumiq::detail::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return 0;
}

BOOL TranslateMessage(const MSG*) {
  return FALSE;  // there is no keyboard input to translate
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  ThreadQueue* q = Current();
  if (!q) return 0;
  if (hwnd && !IsWindow(hwnd)) return 0;
  return AddTimer(*q, hwnd, id, elapseMs, proc, nullptr);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  ThreadQueue* q = Current();
  if (!q) return FALSE;
  auto n = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && !t.callback; });
  return n ? TRUE : FALSE;
}

namespace lumiq {

bool PostTask(DWORD threadId, std::function<void()> task) {
  auto q = Find(threadId);
  return q && Append(*q, nullptr, kTaskMessage, 0, 0, &task);
}

UINT_PTR SetTaskTimer(UINT elapseMs, std::function<void()> callback) {
  ThreadQueue* q = Current();
  if (!q || !callback) return 0;
  return AddTimer(*q, nullptr, 0, elapseMs, nullptr, std::make_shared<std::function<void()>>(std::move(callback)));
}

void KillTaskTimer(UINT_PTR id) {
  if (ThreadQueue* q = Current()) std::erase_if(q->timers, [&](const Timer& t) { return t.callback && t.id == id; });
}

bool WaitForMessage(std::chrono::milliseconds timeout) {
  ThreadQueue* q = Current();
  if (!q) return false;
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  for (;;) {
    PruneTimers(*q);
    auto nextDue = Clock::time_point::max();
    for (const auto& t : q->timers) nextDue = std::min(nextDue, t.due);
    std::unique_lock lock(q->mutex);
    if (!q->posted.empty() || q->quitPending) return true;
    const auto now = Clock::now();
    if (nextDue <= now) return true;
    if (now >= deadline) return false;
    q->wake.wait_until(lock, std::min(deadline, nextDue), [&] { return !q->posted.empty() || q->quitPending; });
  }
}

bool SpinForMessage(std::chrono::microseconds span) {
  ThreadQueue* q = Current();
  if (!q) return false;
  PruneTimers(*q);
  auto end = Clock::now() + std::max(span, std::chrono::microseconds(0));
  // Timers and quit requests belong to this thread: they cannot change while it spins.
  for (const auto& t : q->timers) end = std::min(end, t.due);
  const std::uint64_t seen = q->appended.load(std::memory_order_acquire);
  {
    std::lock_guard lock(q->mutex);
    if (!q->posted.empty() || q->quitPending) return true;
  }
  for (;;) {
    if (q->appended.load(std::memory_order_acquire) != seen) return true;
    const auto now = Clock::now();
    if (now >= end)
      return std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.due <= now; });
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

int DispatchPendingMessages() {
  ThreadQueue* q = Current();
  if (!q) return 0;
  const auto start = Clock::now();
  std::uint64_t last;
  {
    std::lock_guard lock(q->mutex);
    last = q->nextSeq - 1;
  }
  int count = 0;
  for (;;) {
    MSG msg;
    {
      std::lock_guard lock(q->mutex);
      if (q->posted.empty() || q->posted.front().seq > last) break;
      if (q->posted.front().msg.message == WM_QUIT) break;
      msg = q->posted.front().msg;
      q->posted.pop_front();
    }
    DispatchMessage(&msg);
    ++count;
  }
  // Timers that were due when the call began, each once.
  PruneTimers(*q);
  std::vector<std::pair<HWND, UINT_PTR>> due;
  for (const auto& t : q->timers)
    if (t.due <= start) due.emplace_back(t.hwnd, t.id);
  for (const auto& [hwnd, id] : due) {
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&, h = hwnd, i = id](const Timer& t) { return t.hwnd == h && t.id == i; });
    if (it == q->timers.end() || it->due > start) continue;  // killed or rescheduled meanwhile
    it->due = Clock::now() + it->interval;
    MSG msg = TimerMessage(*it);
    DispatchMessage(&msg);
    ++count;
  }
  return count;
}

int RunMessageLoop() {
  MSG msg{};
  while (GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    DispatchPendingMessages();
    if (done()) return true;
    ThreadQueue* q = Current();
    if (!q) return false;
    {
      // A quit request ends the wait; it stays queued for the outer loop.
      std::lock_guard lock(q->mutex);
      if (q->quitPending || (!q->posted.empty() && q->posted.front().msg.message == WM_QUIT)) return false;
    }
    auto now = Clock::now();
    if (now >= deadline) return false;
    WaitForMessage(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  }
}

}  // namespace lumiq
