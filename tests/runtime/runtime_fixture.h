// Shared pieces of the runtime tests: a temporary folder that cleans up after itself and a pump
// that waits for a condition on the test's own thread queue.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/queue.h"

namespace lumiq::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumiq-runtime-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Generous: a cold browser start takes about a second, and a loaded machine may be slower.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return lumiq::PumpUntil(done, timeout);
}

}  // namespace lumiq::test
