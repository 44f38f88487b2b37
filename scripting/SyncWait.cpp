#include "scripting/SyncWait.h"

#include <chrono>

#include "platform/queue.h"

namespace lumiq::scripting {

bool SyncWait(int timeoutMs, int stepMs, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  if (stepMs <= 0) stepMs = 1;
  for (int counter = timeoutMs / stepMs; counter > 0 && !done(); --counter) {
    const Clock::time_point stepEnd = Clock::now() + std::chrono::milliseconds(stepMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stepEnd - Clock::now());
      if (left.count() > 0) WaitForMessage(left);
      DispatchPendingMessages();
      if (done() || Clock::now() >= stepEnd) break;
    }
  }
  return done();
}

}  // namespace lumiq::scripting
