// A loaded machine for tests of waits that must end on the clock: child processes that keep the
// processors busy for as long as the object lives, each ended by an alarm of its own after a
// bounded time should the test never get to end it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace lumiq::test {

class BusyLoad {
 public:
  explicit BusyLoad(int children, unsigned maxSeconds = 60) {
    for (int i = 0; i < children; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // The child keeps nothing of the test open (a browser's pipe, say).
        close_range(3, ~0U, 0);
        alarm(maxSeconds);
        volatile unsigned long spin = 0;
        for (;;) {
          const unsigned long next = spin + 1;
          spin = next;
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;
  std::size_t Count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace lumiq::test
