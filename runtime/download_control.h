// Holding and resuming downloads. The browser's protocol can only cancel a download; the browser's
// own extension interface can pause and resume one. The runtime loads a small extension of its own
// into the browser the first time a host asks, and calls that interface from the extension's
// worker. Downloads of the default profile only: the browser keeps extensions out of the separate
// contexts that named and private profiles run in.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "runtime/common.h"
#include "runtime/devtools.h"

namespace lumiq::runtime {

class DownloadControl : public std::enable_shared_from_this<DownloadControl> {
 public:
  // The control of the browser behind connection; created on first use. userDataFolder holds the
  // extension's files.
  static std::shared_ptr<DownloadControl> For(const std::shared_ptr<DevToolsConnection>& connection,
                                              const std::string& userDataFolder);

  DownloadControl(std::weak_ptr<DevToolsConnection> connection, std::string folder)
      : connection_(std::move(connection)), folder_(std::move(folder)) {}

  // Pauses or resumes the download whose file the browser named fileName (the download's id).
  // done runs from message dispatch with S_OK or the failure.
  void Pause(const std::string& fileName, std::function<void(HRESULT)> done) { Act("pause", fileName, std::move(done)); }
  void Resume(const std::string& fileName, std::function<void(HRESULT)> done) { Act("resume", fileName, std::move(done)); }
  // Why the browser gave up an interrupted download, in the browser's words ("NETWORK_FAILED",
  // "SERVER_CONTENT_LENGTH_MISMATCH", ...).
  void InterruptReason(const std::string& fileName, std::function<void(HRESULT, std::string)> done);

 private:
  enum class State { kIdle, kStarting, kReady, kFailed };
  // done gets the value the call returned.
  using Done = std::function<void(HRESULT, const Json&)>;
  struct Request {
    std::string expression;
    Done done;
    bool retried = false;
  };
  void Act(const char* verb, const std::string& fileName, std::function<void(HRESULT)> done);
  void Call(const char* verb, const std::string& fileName, Done done);
  void Queue(Request request);
  void Start();
  void FindWorker(const std::string& extensionId, int attempt);
  // Waits until the worker's script has run: the downloads interface answers only from then on.
  void AwaitWorker(const std::string& sessionId, int attempt);
  void Started(HRESULT hr, std::string sessionId);
  void Evaluate(Request request);

  std::weak_ptr<DevToolsConnection> connection_;
  std::string folder_;
  State state_ = State::kIdle;
  std::string sessionId_;
  std::deque<Request> waiting_;
};

}  // namespace lumiq::runtime
