// One protocol connection to one browser process, living on the user-interface thread that
// launched it: command ids and their completions, flattened sessions, event routing per session,
// and the end of the browser. Completions and events always run from that thread's message
// dispatch, never inside the call that caused them.
#pragma once

#include <chrono>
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
  // The same, with the value already as its JSON text (see SendForValueText); empty otherwise.
  using ValueCompletion =
      std::function<void(HRESULT hr, const nlohmann::ordered_json& result, std::u16string valueText)>;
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
  // A command whose answer holds a value at "result" / "result" / "value" (an evaluation by value):
  // a long value (string, object or array) is decoded into its JSON text while the answer arrives,
  // and a short plain answer's value is copied into its JSON text without parsing the answer; `done`
  // then gets that text, the result holding an empty string in the value's place or being empty.
  // The parameters are an object's JSON text, written by the caller: a long script is escaped once,
  // not copied into a tree first.
  void SendForValueText(std::string_view method, std::string paramsJson, const std::string& sessionId,
                        ValueCompletion done);
  // Hands back a value's text once its receiver is done with it: a long one is where the next long
  // value is decoded, if that comes within a second; after that its memory is let go.
  void KeepValueRoom(std::u16string text);

  // Events of one session ("" for browser-level events). Tokens are never reused.
  std::int64_t Subscribe(const std::string& sessionId, EventHandler handler);
  void Unsubscribe(std::int64_t token);
  std::int64_t OnExit(ExitHandler handler);
  void RemoveExitHandler(std::int64_t token);

  bool Alive() const { return alive_; }
  // Alive, and the browser has not ended behind the connection's back (its exit notice may still
  // wait in the queue) nor begun to close.
  bool Running() const;
  int ExitStatus() const { return exitStatus_; }
  // The browser's process id while the connection holds the browser, -1 once it has let it go.
  pid_t BrowserPid() const { return pipe_ ? pid_ : -1; }
  DWORD UiThread() const { return uiThread_; }
  std::uint64_t MalformedMessages() const { return pipe_ ? pipe_->MalformedMessages() : malformedAtEnd_; }
  std::uint64_t OversizedMessages() const { return pipe_ ? pipe_->OversizedMessages() : oversizedAtEnd_; }

  // Web views and creations in progress use the browser; it ends `grace` after its last use has
  // gone, unless a new use comes first.
  void AddUse();
  void ReleaseUse(std::chrono::milliseconds grace);
  // Planned end of the browser: asks it to close over the pipe, waits up to kCloseBound for it to
  // go, then kills it; all of it on a background thread, so that the caller never waits for a hung
  // browser. Pending commands fail.
  void Shutdown();
  // Waits (bounded) until a close that has begun has ended the browser.
  void WaitUntilClosed();
  static constexpr std::chrono::milliseconds kCloseBound{2000};
  // Ends the browser at once (the engine's "fail the process" path and tests).
  void KillBrowser();
  // Fails every command still waiting for an answer in the page session `sessionId`, from the
  // message queue: a closed page never answers them, and their completions may hold objects.
  void FailSession(const std::string& sessionId);

 private:
  DevToolsConnection() = default;
  void SendCommand(std::string_view method, std::string_view paramsJson, const std::string& sessionId,
                   ValueCompletion done, bool valueText);
  void OnMessage(const nlohmann::ordered_json& message, std::u16string valueText);
  void OnBrowserExit(int status);
  void FailAllPending();
  struct PendingCommand;
  // Fails every pending command that matches, each from the message queue.
  void FailPendingLater(const std::function<bool(const PendingCommand&)>& matches);

  // Hands the pipe to a background thread that closes the browser after `grace`, unless the close
  // is called off first (CancelClose).
  void CloseAfter(std::chrono::milliseconds grace);
  // False when the close has already begun.
  bool CancelClose();
  // Lets go of the pipe of an ended browser: its descriptors and threads.
  void ReleasePipe();

  DWORD uiThread_ = 0;
  std::shared_ptr<BrowserPipe> pipe_;
  pid_t pid_ = -1;
  std::uint64_t malformedAtEnd_ = 0, oversizedAtEnd_ = 0;
  int uses_ = 0;
  struct CloseTicket;
  std::shared_ptr<CloseTicket> closing_;
  bool alive_ = false;
  int exitStatus_ = -1;
  std::int64_t nextId_ = 1;
  std::int64_t nextToken_ = 1;
  std::uint64_t roomsKept_ = 0;
  struct PendingCommand {
    std::string sessionId;
    ValueCompletion done;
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
