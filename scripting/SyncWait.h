// The wait of every synchronous member: up to timeoutMs / stepMs steps, each of which lets the
// thread's messages run for at most stepMs and ends early only when done() holds. The step count
// and so the time-out stay what the caller set, while a completion is noticed the moment it has
// been dispatched instead of at the end of a fixed sleep. The wait also ends when the steps' total
// has passed on the clock, however long dispatching or a loaded machine holds a step up. A quit
// request that arrives meanwhile is kept for the host's message loop and posted again at the end.
#pragma once

#include <functional>

namespace lumiq::scripting {

// True when done() held before the steps ran out.
bool SyncWait(int timeoutMs, int stepMs, const std::function<bool()>& done);

}  // namespace lumiq::scripting
