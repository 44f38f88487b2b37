#include "runtime/browser.h"

#include <algorithm>
#include <cstring>

#include "platform/queue.h"

namespace lumiq::runtime {

std::shared_ptr<Browser> Browser::For(const BrowserLaunch& launch) {
  static std::map<std::string, std::weak_ptr<Browser>> browsers;
  std::erase_if(browsers, [](auto& entry) { return entry.second.expired(); });
  auto& slot = browsers[launch.userDataFolder];
  auto browser = slot.lock();
  if (!browser) {
    browser = std::make_shared<Browser>(launch);
    slot = browser;
  } else if (!browser->connection_ || !browser->connection_->Running()) {
    browser->launch_ = launch;  // nothing runs yet: the next start takes the newest switches
  }
  return browser;
}

std::shared_ptr<DevToolsConnection> Browser::Use(HRESULT* hr) {
  if (connection_) {
    connection_->AddUse();  // calls off a close that has not begun yet
    if (connection_->Running()) return connection_;
    connection_->ReleaseUse(std::chrono::milliseconds(0));
    // A browser that is closing still holds the folder, and a second browser on it could not
    // start: the new one waits for the old one to go (bounded, the close ends with a kill).
    connection_->WaitUntilClosed();
    connection_.reset();
    privateContexts_.clear();
  }
  auto connection = DevToolsConnection::Launch(launch_, hr);
  if (!connection) return nullptr;
  // Title changes and closing pages are reported as browser-level target events.
  connection->Send("Target.setDiscoverTargets", {{"discover", true}});
  connection->AddUse();
  connection_ = connection;
  return connection;
}

void Browser::PrivateContext(const std::shared_ptr<DevToolsConnection>& connection, const std::string& name,
                             std::function<void(HRESULT, std::string)> done) {
  if (connection == connection_) {
    auto known = privateContexts_.find(name);
    if (known != privateContexts_.end()) {
      std::string id = known->second;
      PostTask(connection->UiThread(), [done, id] { done(S_OK, id); });
      return;
    }
  }
  std::weak_ptr<DevToolsConnection> weak = connection;
  std::weak_ptr<Browser> self = weak_from_this();
  connection->Send("Target.createBrowserContext", Json::object(),
                   [self, weak, name, done](HRESULT hr, const Json& result) {
                     std::string id = JsonString(result, "browserContextId");
                     if (FAILED(hr) || id.empty()) return done(FAILED(hr) ? hr : E_FAIL, std::string());
                     auto browser = self.lock();
                     if (browser && weak.lock() == browser->connection_) browser->privateContexts_[name] = id;
                     done(S_OK, id);
                   });
}

bool ValidProfileName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.back() == '.' || name.back() == ' ') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("#@$()+-_~. ", c) != nullptr);
  });
}

}  // namespace lumiq::runtime
