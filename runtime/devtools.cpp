#include "runtime/devtools.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/queue.h"
#include "platform/strings.h"

namespace lumiq::runtime {
namespace {

// LUMIQ_RUNTIME_TRACE=1 writes the protocol traffic (shortened) to standard error, each line with
// the milliseconds since the process's first traced message, so that waits can be read from it.
bool TraceEnabled() {
  static const bool enabled = std::getenv("LUMIQ_RUNTIME_TRACE") != nullptr;
  return enabled;
}

void Trace(const char* direction, const std::string& text) {
  if (!TraceEnabled()) return;
  static const auto start = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%10.3f %s %.400s\n", ms, direction, text.c_str());
}

// Runs one completion or event handler. Whatever a malformed message makes it throw stays here:
// the message is lost, the host's thread goes on.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Trace("!!", "handler failed on a message");
  }
}

// Asks the browser to close, which lets it write its stores (cookies among them) as it ends, and
// kills it when it has not gone within the bound.
void EndBrowser(BrowserPipe& pipe) {
  pipe.Send(R"({"id":0,"method":"Browser.close"})");
  pipe.Close(DevToolsConnection::kCloseBound);
}

}  // namespace

struct DevToolsConnection::CloseTicket {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  bool begun = false;
  bool finished = false;
};

std::shared_ptr<DevToolsConnection> DevToolsConnection::Launch(const BrowserLaunch& launch, HRESULT* hr) {
  std::shared_ptr<DevToolsConnection> connection(new DevToolsConnection());
  connection->uiThread_ = GetCurrentThreadId();
  connection->pipe_ = std::make_shared<BrowserPipe>();
  std::weak_ptr<DevToolsConnection> weak = connection;
  DWORD thread = connection->uiThread_;
  // The sinks run on the reader thread: they only post to the owning thread, and a connection that
  // is gone by the time the task runs simply misses the message.
  auto onMessage = [weak, thread](nlohmann::ordered_json message, std::u16string valueText) {
    PostTask(thread, [weak, message = std::move(message), valueText = std::move(valueText)]() mutable {
      if (auto self = weak.lock()) self->OnMessage(message, std::move(valueText));
    });
  };
  auto onExit = [weak, thread](int status) {
    PostTask(thread, [weak, status] {
      if (auto self = weak.lock()) self->OnBrowserExit(status);
    });
  };
  *hr = connection->pipe_->Start(launch, onMessage, onExit);
  if (FAILED(*hr)) return nullptr;
  connection->pid_ = connection->pipe_->Pid();
  connection->alive_ = true;
  return connection;
}

DevToolsConnection::~DevToolsConnection() {
  if (closing_ && !CancelClose()) return;  // the closing thread has the pipe
  if (pipe_) CloseAfter(std::chrono::milliseconds(0));
}

bool DevToolsConnection::Running() const {
  if (!alive_ || !pipe_ || pipe_->Ended()) return false;
  if (!closing_) return true;
  std::lock_guard lock(closing_->mutex);
  return !closing_->begun;
}

void DevToolsConnection::AddUse() {
  ++uses_;
  if (closing_) CancelClose();
}

void DevToolsConnection::ReleaseUse(std::chrono::milliseconds grace) {
  if (uses_ > 0 && --uses_ == 0) CloseAfter(grace);
}

void DevToolsConnection::CloseAfter(std::chrono::milliseconds grace) {
  if (!pipe_ || closing_) return;
  auto ticket = std::make_shared<CloseTicket>();
  closing_ = ticket;
  // The wait runs on a thread of its own: the host's thread may be blocked meanwhile (waiting for
  // this very browser to end, for instance), and the browser must still be asked to close.
  std::thread([ticket, pipe = pipe_, grace] {
    {
      std::unique_lock lock(ticket->mutex);
      if (ticket->changed.wait_for(lock, grace, [&] { return ticket->cancelled; })) return;
      ticket->begun = true;
    }
    EndBrowser(*pipe);
    std::lock_guard lock(ticket->mutex);
    ticket->finished = true;
    ticket->changed.notify_all();
  }).detach();
}

bool DevToolsConnection::CancelClose() {
  if (!closing_) return true;
  std::lock_guard lock(closing_->mutex);
  if (closing_->begun) return false;
  closing_->cancelled = true;
  closing_->changed.notify_all();
  closing_.reset();
  return true;
}

void DevToolsConnection::WaitUntilClosed() {
  if (!closing_) return;
  std::unique_lock lock(closing_->mutex);
  closing_->changed.wait_for(lock, kCloseBound + std::chrono::seconds(2), [&] { return closing_->finished; });
}

void DevToolsConnection::ReleasePipe() {
  if (!pipe_) return;
  malformedAtEnd_ = pipe_->MalformedMessages();
  oversizedAtEnd_ = pipe_->OversizedMessages();
  // The reader has delivered its last message, so closing joins at once; a closing thread that
  // still holds the pipe closes it itself.
  auto pipe = std::move(pipe_);
  pipe_.reset();
  pipe->Close(std::chrono::milliseconds(0));
}

void DevToolsConnection::Send(std::string_view method, nlohmann::ordered_json params, const std::string& sessionId,
                              Completion done) {
  ValueCompletion plain;
  if (done) plain = [done = std::move(done)](HRESULT hr, const nlohmann::ordered_json& result, std::u16string) {
    done(hr, result);
  };
  const std::string paramsJson =
      params.is_null() ? std::string() : params.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  SendCommand(method, paramsJson, sessionId, std::move(plain), false);
}

void DevToolsConnection::SendForValueText(std::string_view method, std::string paramsJson, const std::string& sessionId,
                                          ValueCompletion done) {
  SendCommand(method, paramsJson, sessionId, std::move(done), true);
}

namespace {

// A method name or session id as a JSON string, exactly as the JSON writer writes it. Both are
// plain ASCII, which needs no escape and goes in as it is, without a JSON value built and written
// for each command; anything else is left to the writer.
void AppendJsonName(std::string& out, std::string_view name) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (!plain) {
    out += nlohmann::ordered_json(name).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += name;
  out += '"';
}

}  // namespace

void DevToolsConnection::SendCommand(std::string_view method, std::string_view paramsJson, const std::string& sessionId,
                                     ValueCompletion done, bool valueText) {
  if (!alive_) {
    if (done) PostTask(uiThread_, [done = std::move(done)] { done(kBrowserGone, nullptr, {}); });
    return;
  }
  std::int64_t id = nextId_++;
  // {"id":…,"method":…,"params":…,"sessionId":…}, the members written as the JSON writer would.
  // Room taken once for the whole message, so that it is not copied as it grows.
  std::string text;
  text.reserve(method.size() + paramsJson.size() + sessionId.size() + 80);
  text += "{\"id\":";
  text += std::to_string(id);
  text += ",\"method\":";
  AppendJsonName(text, method);
  if (!paramsJson.empty()) {
    text += ",\"params\":";
    text += paramsJson;
  }
  if (!sessionId.empty()) {
    text += ",\"sessionId\":";
    AppendJsonName(text, sessionId);
  }
  text += '}';
  // Every command gets an entry so that answers to fire-and-forget commands are recognised too.
  pending_.emplace(id, PendingCommand{sessionId, std::move(done)});
  Trace(">>", text);
  if (valueText) pipe_->ExpectValueText(id);
  pipe_->Send(std::move(text));
}

std::int64_t DevToolsConnection::Subscribe(const std::string& sessionId, EventHandler handler) {
  std::int64_t token = nextToken_++;
  subscriptions_.emplace(token, Subscription{sessionId, std::move(handler)});
  return token;
}

void DevToolsConnection::KeepValueRoom(std::u16string text) {
  constexpr UINT kRoomKeptMs = 1000;
  if (!pipe_ || !pipe_->KeepRoom(std::move(text))) return;
  const std::uint64_t kept = ++roomsKept_;
  std::weak_ptr<DevToolsConnection> weak = weak_from_this();
  SetTaskTimeout(kRoomKeptMs, [weak, kept] {
    auto self = weak.lock();
    if (self && self->pipe_ && self->roomsKept_ == kept) self->pipe_->DropRoom();
  });
}

void DevToolsConnection::Unsubscribe(std::int64_t token) { subscriptions_.erase(token); }

std::int64_t DevToolsConnection::OnExit(ExitHandler handler) {
  std::int64_t token = nextToken_++;
  exitHandlers_.emplace(token, std::move(handler));
  return token;
}

void DevToolsConnection::RemoveExitHandler(std::int64_t token) { exitHandlers_.erase(token); }

void DevToolsConnection::OnMessage(const nlohmann::ordered_json& message, std::u16string valueText) {
  auto self = shared_from_this();  // a handler may drop the last outside reference
  // Only written out when traced: a large answer is not copied once more for nothing.
  if (TraceEnabled()) {
    Trace("<<", message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    if (!valueText.empty()) Trace("<< value", Utf16ToUtf8(valueText));
  }
  auto id = message.find("id");
  if (id != message.end()) {
    if (!id->is_number_integer()) return;
    auto it = pending_.find(id->get<std::int64_t>());
    if (it == pending_.end()) return;
    ValueCompletion done = std::move(it->second.done);
    pending_.erase(it);
    if (!done) return;
    auto error = message.find("error");
    auto result = message.find("result");
    Guarded([&] {
      if (error != message.end()) done(kProtocolError, *error, {});
      else done(S_OK, result != message.end() ? *result : nlohmann::ordered_json::object(), std::move(valueText));
    });
    return;
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  std::string session;
  auto sid = message.find("sessionId");
  if (sid != message.end() && sid->is_string()) session = sid->get<std::string>();
  static const nlohmann::ordered_json kNoParams = nlohmann::ordered_json::object();
  auto params = message.find("params");
  const nlohmann::ordered_json& p = params != message.end() && params->is_object() ? *params : kNoParams;
  const std::string& name = method->get_ref<const std::string&>();
  // Handlers may subscribe or unsubscribe while they run: walk a snapshot of the tokens and skip
  // the ones that went away meanwhile.
  std::vector<std::int64_t> tokens;
  for (auto& [token, sub] : subscriptions_)
    if (sub.sessionId == session) tokens.push_back(token);
  for (auto token : tokens) {
    auto it = subscriptions_.find(token);
    if (it == subscriptions_.end()) continue;
    EventHandler handler = it->second.handler;
    Guarded([&] { handler(name, p); });
  }
}

void DevToolsConnection::FailAllPending() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, command] : pending)
    if (command.done) command.done(kBrowserGone, nullptr, {});
}

void DevToolsConnection::OnBrowserExit(int status) {
  if (!alive_) return;
  auto self = shared_from_this();
  alive_ = false;
  exitStatus_ = status;
  FailAllPending();
  ReleasePipe();
  auto handlers = exitHandlers_;
  for (auto& [token, handler] : handlers)
    if (exitHandlers_.count(token)) handler(status);
}

void DevToolsConnection::Shutdown() {
  if (!alive_) return;
  alive_ = false;
  if (closing_) CancelClose();
  CloseAfter(std::chrono::milliseconds(0));
  // Answers still in flight are failed now rather than left hanging on a closing browser.
  FailPendingLater([](const PendingCommand&) { return true; });
}

void DevToolsConnection::FailSession(const std::string& sessionId) {
  if (sessionId.empty()) return;
  FailPendingLater([&](const PendingCommand& command) { return command.sessionId == sessionId; });
}

void DevToolsConnection::FailPendingLater(const std::function<bool(const PendingCommand&)>& matches) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!matches(it->second)) {
      ++it;
      continue;
    }
    if (it->second.done) PostTask(uiThread_, [done = std::move(it->second.done)] { done(kBrowserGone, nullptr, {}); });
    if (pipe_) pipe_->ForgetValueText(it->first);
    it = pending_.erase(it);
  }
}

void DevToolsConnection::KillBrowser() {
  if (pipe_) pipe_->Kill();
}

}  // namespace lumiq::runtime
