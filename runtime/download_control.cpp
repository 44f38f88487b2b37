/*
 * Pauses, resumes and queries downloads by evaluating a script in the worker of a small extension
 * that is loaded on the first request. Requests go through Queue, which evaluates them at once
 * when a worker session is attached and otherwise holds them while Start, FindWorker and
 * AwaitWorker run in that order. Started ends that chain, on success or failure, and settles
 * whatever waited. Evaluate falls back to the idle state when the session fails, so the chain can
 * run again for a single retry. The connection is held weakly, and each reply handler holds the
 * control weakly too.
 */
#include "runtime/download_control.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/queue.h"
#include "runtime/common.h"

namespace lumiq::runtime {
namespace {

// The worker's file name here must match the one Start writes beside the manifest, and the
// "downloads" permission is what gives the worker chrome.downloads.
constexpr const char* kManifest = R"({
  "manifest_version": 3,
  "name": "Lumiq downloads",
  "version": "1.0",
  "permissions": ["downloads"],
  "background": {"service_worker": "worker.js"}
})";

// The worker only gives the runtime a place where the downloads interface exists. The interface
// answers once the worker's script has run, which the flag tells.
constexpr const char* kWorker = "// Lumiq downloads: the runtime calls chrome.downloads from this worker.\nself.lumiqReady = true;\n";

// The runtime names every file after its download id; the download is found by that name. Right
// after the download began the browser may not have named the file yet, so the search waits a
// little for it. The call needs nothing from the worker's script, which may still be starting.
constexpr const char* kCall = R"((async (name, verb) => {
  for (let attempt = 0; attempt < 100; ++attempt) {
    const items = await chrome.downloads.search({});
    const item = items.find(i => i.filename === name || i.filename.endsWith('/' + name));
    if (item && verb === 'error') return item.error || '';
    if (item) {
      await chrome.downloads[verb](item.id);
      return true;
    }
    await new Promise(resolve => setTimeout(resolve, 20));
  }
  throw new Error('no such download');
}))";

// FindWorker and AwaitWorker each count their own attempts from 1, so each may wait 99 times 50
// ms, about 5 seconds, plus the time of its round trips.
constexpr int kWorkerAttempts = 100;
constexpr UINT kWorkerRetryMs = 50;

// A file that could not be opened needs no check of its own: the stream is then already failed,
// the write does nothing and the result is false. Flushing before the test also catches errors
// that buffering would hide.
bool WriteFile(const std::filesystem::path& path, const char* text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

std::shared_ptr<DownloadControl> DownloadControl::For(const std::shared_ptr<DevToolsConnection>& connection,
                                                      const std::string& userDataFolder) {
  // The keys compare by ownership, not by pointer value, so an entry keeps its place in the order
  // after its connection has expired and can still be found and erased. The folder counts only
  // when the entry is created.
  static std::map<std::weak_ptr<DevToolsConnection>, std::shared_ptr<DownloadControl>, std::owner_less<>> controls;
  std::erase_if(controls, [](auto& entry) { return entry.first.expired(); });
  auto& control = controls[connection];
  if (!control) control = std::make_shared<DownloadControl>(connection, userDataFolder);
  return control;
}

void DownloadControl::Act(const char* verb, const std::string& fileName, std::function<void(HRESULT)> done) {
  Call(verb, fileName, [done = std::move(done)](HRESULT hr, const Json&) { done(hr); });
}

// "error" is not a method of the downloads interface: the script handles it apart and returns the
// item's error text, or an empty string if it has none. A failed call has no string value and also
// gives an empty reason.
void DownloadControl::InterruptReason(const std::string& fileName, std::function<void(HRESULT, std::string)> done) {
  Call("error", fileName, [done = std::move(done)](HRESULT hr, const Json& value) {
    done(hr, value.is_string() ? value.get<std::string>() : std::string());
  });
}

// For the file "ab" and the verb "pause" the expression ends in ("ab", "pause"), which calls the
// async function at once.
void DownloadControl::Call(const char* verb, const std::string& fileName, Done done) {
  // The name goes into the script as a JSON string, never as script text.
  Queue({std::string(kCall) + "(" + Json(fileName).dump() + ", " + Json(verb).dump() + ")", std::move(done)});
}

void DownloadControl::Queue(Request request) {
  switch (state_) {
    case State::kReady:
      Evaluate(std::move(request));
      return;
    case State::kFailed: {
      auto failed = std::move(request.done);
      // Posted rather than called, so that the completion does not run inside the caller's own
      // Pause or Resume.
      PostTask([failed] { failed(E_NOTIMPL, nullptr); });
      return;
    }
    case State::kIdle:
      // The request must be in the list before Start runs: Start can fail on the spot and call
      // Started, which settles only what is already waiting.
      waiting_.push_back(std::move(request));
      Start();
      return;
    case State::kStarting:
      waiting_.push_back(std::move(request));
      return;
  }
}

void DownloadControl::Start() {
  auto connection = connection_.lock();
  if (!connection || !connection->Alive()) return Started(kBrowserGone, {});
  state_ = State::kStarting;
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(folder_) / "LumiqDownloads";
  std::filesystem::create_directories(folder, ec);
  if (ec || !WriteFile(folder / "manifest.json", kManifest) || !WriteFile(folder / "worker.js", kWorker))
    return Started(E_NOTIMPL, {});
  std::weak_ptr<DownloadControl> weak = weak_from_this();
  connection->Send("Extensions.loadUnpacked", {{"path", folder.string()}}, [weak](HRESULT hr, const Json& result) {
    auto self = weak.lock();
    if (!self) return;
    std::string id = JsonString(result, "id");
    // A browser without extensions, or one started without extension loading, cannot pause.
    if (FAILED(hr) || id.empty()) return self->Started(hr == kBrowserGone ? hr : E_NOTIMPL, {});
    self->FindWorker(id, 1);
  });
}

// Looks for a service worker whose URL begins with the extension's own origin; rfind with position
// 0 is a prefix test.
void DownloadControl::FindWorker(const std::string& extensionId, int attempt) {
  auto connection = connection_.lock();
  if (!connection) return;
  std::weak_ptr<DownloadControl> weak = weak_from_this();
  connection->Send("Target.getTargets", Json::object(), [weak, extensionId, attempt](HRESULT hr, const Json& result) {
    auto self = weak.lock();
    if (!self) return;
    auto connection = self->connection_.lock();
    if (FAILED(hr) || !connection) return self->Started(hr, {});
    std::string targetId;
    const Json& targets = JsonMember(result, "targetInfos");
    if (targets.is_array())
      for (auto& info : targets)
        if (JsonString(info, "type") == "service_worker" &&
            JsonString(info, "url").rfind("chrome-extension://" + extensionId + "/", 0) == 0)
          targetId = JsonString(info, "targetId");
    if (targetId.empty()) {
      // The worker starts a moment after the extension is in.
      if (attempt >= kWorkerAttempts) return self->Started(E_NOTIMPL, {});
      SetTaskTimeout(kWorkerRetryMs, [weak, extensionId, attempt] {
        if (auto again = weak.lock()) again->FindWorker(extensionId, attempt + 1);
      });
      return;
    }
    // A flattened session shares this connection, and its commands are told apart by the session
    // id.
    connection->Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}},
                     [weak](HRESULT hr, const Json& attached) {
                       auto self = weak.lock();
                       if (!self) return;
                       if (FAILED(hr)) return self->Started(hr, {});
                       self->AwaitWorker(JsonString(attached, "sessionId"), 1);
                     });
  });
}

void DownloadControl::AwaitWorker(const std::string& sessionId, int attempt) {
  auto connection = connection_.lock();
  if (!connection) return;
  std::weak_ptr<DownloadControl> weak = weak_from_this();
  connection->Send("Runtime.evaluate", {{"expression", "self.lumiqReady === true"}, {"returnByValue", true}}, sessionId,
                   [weak, sessionId, attempt](HRESULT hr, const Json& result) {
                     auto self = weak.lock();
                     if (!self) return;
                     if (FAILED(hr)) return self->Started(hr, {});
                     if (JsonMember(JsonMember(result, "result"), "value") == true) return self->Started(S_OK, sessionId);
                     if (attempt >= kWorkerAttempts) return self->Started(E_NOTIMPL, {});
                     SetTaskTimeout(kWorkerRetryMs, [weak, sessionId, attempt] {
                       if (auto again = weak.lock()) again->AwaitWorker(sessionId, attempt + 1);
                     });
                   });
}

// Success without a session id counts as failure, as there would be no worker to evaluate in. The
// state is set before the waiting requests are settled, since the loop chooses by it. Those
// requests get the actual failure, such as kBrowserGone, while later ones get E_NOTIMPL from
// Queue.
void DownloadControl::Started(HRESULT hr, std::string sessionId) {
  if (SUCCEEDED(hr) && sessionId.empty()) hr = E_NOTIMPL;
  if (SUCCEEDED(hr)) {
    state_ = State::kReady;
    sessionId_ = std::move(sessionId);
  } else {
    // Without extensions this browser never pauses; a browser that went away tries no more either.
    state_ = State::kFailed;
  }
  std::deque<Request> waiting;
  waiting.swap(waiting_);
  for (auto& request : waiting) {
    if (state_ == State::kReady) {
      Evaluate(std::move(request));
    } else {
      auto failed = std::move(request.done);
      PostTask([failed, hr] { failed(hr, nullptr); });
    }
  }
}

void DownloadControl::Evaluate(Request request) {
  auto connection = connection_.lock();
  if (!connection) {
    auto failed = std::move(request.done);
    PostTask([failed] { failed(kBrowserGone, nullptr); });
    return;
  }
  std::weak_ptr<DownloadControl> weak = weak_from_this();
  // Kept to compare on reply: if "S1" fails after the control has moved on to "S2", the newer
  // session's state is left alone.
  std::string sessionId = sessionId_;
  // Shared so that the reply handler can mark the request as retried and move it back into the
  // queue.
  auto pending = std::make_shared<Request>(std::move(request));
  connection->Send("Runtime.evaluate",
                   {{"expression", pending->expression}, {"awaitPromise", true}, {"returnByValue", true}}, sessionId,
                   [weak, sessionId, pending](HRESULT hr, const Json& result) {
                     // A script that throws is still a successful protocol answer. It becomes
                     // E_FAIL only after the retry test below; set earlier, "no such download"
                     // would look like a lost worker and cause a new attach.
                     const bool thrown = SUCCEEDED(hr) && result.contains("exceptionDetails");
                     auto self = weak.lock();
                     // The worker went away: attach afresh, and try once more on the new one.
                     if (self && FAILED(hr) && hr != kBrowserGone && self->sessionId_ == sessionId) {
                       self->state_ = State::kIdle;
                       if (!pending->retried) {
                         pending->retried = true;
                         return self->Queue(std::move(*pending));
                       }
                     }
                     if (thrown) hr = E_FAIL;
                     // Runs even if the control is gone by now, because the handler itself owns
                     // the request.
                     pending->done(hr, SUCCEEDED(hr) ? JsonMember(JsonMember(result, "result"), "value") : Json());
                   });
}

}  // namespace lumiq::runtime
