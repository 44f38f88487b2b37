#include "scripting/SyncWait.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/queue.h"

namespace lumiq::scripting {
namespace {

// A quit request that arrives while a synchronous member waits belongs to the host's outer message
// loop. Left in the queue it would wake every wait step at once (the wait would spin on the CPU)
// and hold back the completions posted after it, so it is taken out and posted again, with its
// exit code, when the wait ends.
class HeldQuit {
 public:
  HeldQuit() = default;
  HeldQuit(const HeldQuit&) = delete;
  HeldQuit& operator=(const HeldQuit&) = delete;
  ~HeldQuit() {
    if (code_) PostQuitMessage(*code_);
  }
  void Take() {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) code_ = static_cast<int>(msg.wParam);
  }

 private:
  std::optional<int> code_;
};

// The answer to a synchronous member usually comes back within a fraction of a millisecond; for
// that long the wait watches the queue on the processor instead of blocking, so that the answer is
// taken up the moment it is posted rather than once the thread has been scheduled again. Bounded
// per wait, so that a long wait costs the processor no more than this.
constexpr std::chrono::microseconds kSpinWindow{1500};

}  // namespace

bool SyncWait(int timeoutMs, int stepMs, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  if (stepMs <= 0) stepMs = 1;
  const int steps = timeoutMs / stepMs;
  // The steps add up to the time-out on the clock too: a step that the thread's own messages or a
  // loaded machine hold up does not push the end of the wait further out.
  const Clock::time_point deadline = Clock::now() + milliseconds(static_cast<long long>(steps) * stepMs);
  const Clock::time_point spinEnd = std::min(Clock::now() + kSpinWindow, deadline);
  HeldQuit quit;
  for (int counter = steps; counter > 0 && !done() && Clock::now() < deadline; --counter) {
    const Clock::time_point stepEnd = std::min(Clock::now() + milliseconds(stepMs), deadline);
    for (;;) {
      quit.Take();
      const Clock::time_point now = Clock::now();
      const bool waiting =
          now < spinEnd &&
          SpinForMessage(std::chrono::ceil<std::chrono::microseconds>(std::min(spinEnd, stepEnd) - now));
      const auto left = std::chrono::ceil<milliseconds>(stepEnd - Clock::now());
      if (!waiting && left.count() > 0) WaitForMessage(left);
      quit.Take();
      DispatchPendingMessages();
      if (done() || Clock::now() >= stepEnd) break;
    }
  }
  return done();
}

}  // namespace lumiq::scripting
