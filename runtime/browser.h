// The browser behind one user data folder: started when something needs it, shared by every
// environment of this process that names the folder, ended once no web view has used it for a
// short while, and started again on demand.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/common.h"
#include "runtime/devtools.h"

namespace lumiq::runtime {

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  // How long a browser without web views waits for a new one before it closes: long enough for a
  // host that closes a web view and creates the next one at once, short enough to leave the
  // browser time to close before a host that waits for it gives up.
  static constexpr std::chrono::milliseconds kIdleGrace{200};

  // The browser of launch.userDataFolder (already made canonical) in this process; the launch of
  // the first request is kept, as a running browser cannot change its switches.
  static std::shared_ptr<Browser> For(const BrowserLaunch& launch);

  explicit Browser(BrowserLaunch launch) : launch_(std::move(launch)) {}
  const BrowserLaunch& Launch() const { return launch_; }
  const std::string& UserDataFolder() const { return launch_.userDataFolder; }

  // The running browser's connection with one use added for the caller (release it with
  // ReleaseUse), starting the browser when none runs. Null, with *hr, when it cannot start.
  std::shared_ptr<DevToolsConnection> Use(HRESULT* hr);

  // The in-memory context of a private profile on the running browser, created once per browser
  // start; done runs from message dispatch.
  void PrivateContext(const std::shared_ptr<DevToolsConnection>& connection, const std::string& name,
                      std::function<void(HRESULT, std::string)> done);

 private:
  BrowserLaunch launch_;
  std::shared_ptr<DevToolsConnection> connection_;
  std::map<std::string, std::string> privateContexts_;  // of connection_
};

// Releases a use of a browser after its grace.
inline void ReleaseUse(const std::shared_ptr<DevToolsConnection>& connection) {
  if (connection) connection->ReleaseUse(Browser::kIdleGrace);
}

// Whether a profile name can name a folder: letters, digits, blanks and #@$()+-_~. only, at most
// 64 characters, not ending with a dot or a blank.
bool ValidProfileName(const std::string& name);

}  // namespace lumiq::runtime
