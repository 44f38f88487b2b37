// One protocol connection to one browser process, living on the user-interface thread that
// launched it: command ids and their completions, flattened sessions, event routing per session,
// and the end of the browser. Completions and events always run from that thread's message
// dispatch, never inside the call that caused them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/types.h"
#include "runtime/pipe.h"

namespace lumiq::runtime {

// Failure result of a command that the browser answered with a protocol error.
inline constexpr HRESULT kProtocolError = E_FAIL;
// Failure result of a command whose browser is gone (or went before the answer came).
inline constexpr HRESULT kBrowserGone = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

class DevToolsConnection : public std::enable_shared_from_this<DevToolsConnection> {
 public:
  // result: the "result" object on success, the "error" object on a protocol error, null when the
  // browser is gone.
  using Completion = std::function<void(HRESULT hr, const nlohmann::ordered_json& result)>;
  using EventHandler = std::function<void(const std::string& method, const nlohmann::ordered_json& params)>;
  using ExitHandler = std::function<void(int exitStatus)>;

  // Starts a browser owned by a new connection of the calling thread.
  static std::shared_ptr<DevToolsConnection> Launch(const BrowserLaunch& launch, HRESULT* hr);
  ~DevToolsConnection();

  // Sends a command to the browser (empty sessionId) or to an attached session.
  void Send(std::string_view method, nlohmann::ordered_json params, const std::string& sessionId, Completion done);
  void Send(std::string_view method, nlohmann::ordered_json params, Completion done = nullptr) {
    Send(method, std::move(params), std::string(), std::move(done));
  }

  // Events of one session ("" for browser-level events). Tokens are never reused.
  std::int64_t Subscribe(const std::string& sessionId, EventHandler handler);
  void Unsubscribe(std::int64_t token);
  std::int64_t OnExit(ExitHandler handler);
  void RemoveExitHandler(std::int64_t token);

  bool Alive() const { return alive_; }
  int ExitStatus() const { return exitStatus_; }
  pid_t BrowserPid() const { return pipe_ ? pipe_->Pid() : -1; }
  DWORD UiThread() const { return uiThread_; }
  std::uint64_t MalformedMessages() const { return pipe_ ? pipe_->MalformedMessages() : 0; }
  std::uint64_t OversizedMessages() const { return pipe_ ? pipe_->OversizedMessages() : 0; }

  // Asks the browser to close and hands the wait for its end to a background thread, so that the
  // caller never waits for a hung browser. Pending commands fail.
  void Shutdown();
  // Ends the browser at once (the engine's "fail the process" path and tests).
  void KillBrowser();
  // Fails every command still waiting for an answer in the page session `sessionId`, from the
  // message queue: a closed page never answers them, and their completions may hold objects.
  void FailSession(const std::string& sessionId);

 private:
  DevToolsConnection() = default;
  void OnMessage(const nlohmann::ordered_json& message);
  void OnBrowserExit(int status);
  void FailAllPending();
  struct PendingCommand;
  // Fails every pending command that matches, each from the message queue.
  void FailPendingLater(const std::function<bool(const PendingCommand&)>& matches);

  DWORD uiThread_ = 0;
  std::unique_ptr<BrowserPipe> pipe_;
  bool alive_ = false;
  int exitStatus_ = -1;
  std::int64_t nextId_ = 1;
  std::int64_t nextToken_ = 1;
  struct PendingCommand {
    std::string sessionId;
    Completion done;
  };
  std::map<std::int64_t, PendingCommand> pending_;
  struct Subscription {
    std::string sessionId;
    EventHandler handler;
  };
  std::map<std::int64_t, Subscription> subscriptions_;
  std::map<std::int64_t, ExitHandler> exitHandlers_;
};

}  // namespace lumiq::runtime
