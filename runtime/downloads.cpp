/*
 * Turns the browser's download reports into download objects and events for the host.
 * OnDownloadWillBegin creates an operation, files it in downloads_ under the browser's guid and
 * raises the starting event, in which the host can change the path, defer or cancel.
 * OnDownloadProgress finds the operation by the same guid and passes reports on; when the download
 * completes, the file moves from its guid name to the result path. Pause and Resume change the
 * state at once but announce it from a posted task. They and the cause of an end go through
 * DownloadControl, which downloads in separate browser contexts lack.
 */
#include "runtime/downloads.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/queue.h"
#include "runtime/browser.h"
#include "runtime/download_control.h"
#include "runtime/environment.h"
#include "runtime/eventargs.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Carries the host's decision on a new download. The path goes straight into the operation, while
// cancel_ is only noted and read when finish_ runs, so a host that took a deferral can still set
// it until then.
class DownloadStartingArgs : public ComObject<DownloadStartingArgs, ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::function<void()> finish)
      : operation_(std::move(operation)), finish_(std::move(finish)) {}
  bool Cancelled() const { return cancel_; }
  bool Deferred() const { return deferred_; }
  DownloadOperation* Operation() const { return operation_.Get(); }

  STDMETHODIMP get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
    return OutObject(ComPtr<ICoreWebView2DownloadOperation>(operation_.Get()), v);
  }
  STDMETHODIMP get_Cancel(BOOL* v) override { return OutValue<BOOL>(cancel_, v); }
  STDMETHODIMP put_Cancel(BOOL v) override {
    cancel_ = v != 0;
    return S_OK;
  }
  STDMETHODIMP get_ResultFilePath(LPWSTR* v) override { return OutString(operation_->ResultPath(), v); }
  STDMETHODIMP put_ResultFilePath(LPCWSTR v) override {
    if (!v || !*v) return E_INVALIDARG;
    operation_->SetResultPath(Utf8(v));
    return S_OK;
  }
  STDMETHODIMP get_Handled(BOOL* v) override { return OutValue<BOOL>(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override {
    handled_ = v != 0;
    return S_OK;
  }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    deferred_ = true;
    *deferral = Deferral::Make(finish_).Detach();
    return S_OK;
  }

 private:
  ComPtr<DownloadOperation> operation_;
  std::function<void()> finish_;
  bool cancel_ = false, handled_ = false, deferred_ = false;
};

// A result path that is not taken yet: "name.ext", then "name (1).ext", "name (2).ext", ...
std::string FreePath(const std::filesystem::path& folder, const std::string& suggested) {
  // Only the last component is kept, so a suggestion such as ../a/b.txt stays in the folder as
  // b.txt; suggestions that leave no usable file name become download.
  std::filesystem::path name = std::filesystem::path(suggested).filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  std::filesystem::path candidate = folder / name;
  // The name is split at its last dot: a taken a.tar.gz is followed by a.tar (1).gz.
  for (int i = 1; std::filesystem::exists(candidate) && i < 1000; ++i)
    candidate = folder / (name.stem().string() + " (" + std::to_string(i) + ")" + name.extension().string());
  return candidate.string();
}

// The browser's names of the reasons a download ends early; the few it has beyond the engine's map
// to their nearest neighbour.
COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON ReasonFromBrowser(const std::string& error) {
  static const std::map<std::string, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON, std::less<>> kReasons = {
      {"FILE_FAILED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED},
      {"FILE_ACCESS_DENIED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED},
      {"FILE_NO_SPACE", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE},
      {"FILE_NAME_TOO_LONG", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG},
      {"FILE_TOO_LARGE", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE},
      {"FILE_VIRUS_INFECTED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS},
      {"FILE_TRANSIENT_ERROR", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR},
      {"FILE_BLOCKED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY},
      {"FILE_SECURITY_CHECK_FAILED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED},
      {"FILE_TOO_SHORT", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT},
      {"FILE_HASH_MISMATCH", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH},
      {"FILE_SAME_AS_SOURCE", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED},
      {"NETWORK_FAILED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED},
      {"NETWORK_TIMEOUT", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT},
      {"NETWORK_DISCONNECTED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED},
      {"NETWORK_SERVER_DOWN", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN},
      {"NETWORK_INVALID_REQUEST", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST},
      {"SERVER_FAILED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED},
      {"SERVER_NO_RANGE", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE},
      {"SERVER_BAD_CONTENT", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT},
      {"SERVER_UNAUTHORIZED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED},
      {"SERVER_CERT_PROBLEM", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM},
      {"SERVER_FORBIDDEN", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN},
      {"SERVER_UNREACHABLE", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN},
      {"SERVER_CONTENT_LENGTH_MISMATCH", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH},
      {"SERVER_CROSS_ORIGIN_REDIRECT", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT},
      {"USER_CANCELED", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED},
      {"USER_SHUTDOWN", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN},
      {"CRASH", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED},
  };
  auto it = kReasons.find(error);
  return it == kReasons.end() ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED : it->second;
}

// Moves the finished file to its result path, also onto another file system.
bool MoveFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec)) return false;
  std::filesystem::remove(from, ec);
  return true;
}

}  // namespace

// control is null for a download in a separate browser context; Pause then answers E_NOTIMPL, and
// a cancel by the browser is reported without asking for its cause.
DownloadOperation::DownloadOperation(WebView* owner, std::string guid, std::string uri, std::string resultPath,
                                     std::shared_ptr<DownloadControl> control)
    : owner_(owner),
      guid_(std::move(guid)),
      uri_(std::move(uri)),
      resultPath_(std::move(resultPath)),
      control_(std::move(control)) {}

DownloadOperation::~DownloadOperation() = default;

void DownloadOperation::OnProgress(const Json& params, const std::string& savedFile) {
  // Handlers run inside this method and may drop the last other reference, so self keeps the
  // object alive to the end.
  ComPtr<DownloadOperation> self(this);
  total_ = static_cast<INT64>(JsonNumber(params, "totalBytes", -1));
  INT64 received = static_cast<INT64>(JsonNumber(params, "receivedBytes", 0));
  if (received != received_) {
    received_ = received;
    auto args = EmptyArgs::Make();
    BytesReceivedChanged_.Raise(this, args.Get());
  }
  std::string state = JsonString(params, "state");
  if (cancelAgain_ && state == "inProgress" && owner_ && !owner_->IsClosed()) SendCancel();
  COREWEBVIEW2_DOWNLOAD_STATE next = state_;
  // reason_ is changed in place below while the new state is gathered in next, so the old reason
  // is kept to detect a change.
  const COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON before = reason_;
  if (state == "completed") {
    paused_ = false;
    // The move comes before the state changes, so a host told of completion finds the file at its
    // result path. A cancel that came too late is wiped by the NONE reason.
    if (MoveFile(savedFile, resultPath_)) {
      next = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
      reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    } else {
      next = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
      reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
    }
  } else if (state == "canceled") {
    paused_ = false;
    // Asked only if the host did not cancel and the state is still in progress. Returning early
    // leaves state_ untouched, and EndInterrupted finishes the change once the answer is in.
    if (reason_ != COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED && control_ && state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
      // The browser gave up on its own: it knows why, and the state changes once it has said so.
      control_->InterruptReason(guid_, [self](HRESULT hr, const std::string& error) {
        self->EndInterrupted(SUCCEEDED(hr) ? ReasonFromBrowser(error) : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
      });
      return;
    }
    next = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    if (reason_ != COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED) reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
  }
  // Cancelling a paused download has already set INTERRUPTED and USER_CANCELED, so the browser's
  // report that follows changes nothing and raises no second event.
  const bool stateChanged = next != state_ || reason_ != before;
  state_ = next;
  UpdateEstimatedEnd();
  if (stateChanged) {
    auto args = EmptyArgs::Make();
    StateChanged_.Raise(this, args.Get());
  }
}

// Assumes the average rate so far goes on: 25 of 100 bytes in 10 s leaves 10 * 75 / 25 = 30 s.
// Without a known total or received bytes, or while paused or interrupted, the previous estimate
// stands.
void DownloadOperation::UpdateEstimatedEnd() {
  using namespace std::chrono;
  std::optional<system_clock::time_point> end;
  if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
    end = system_clock::now();
  } else if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS && total_ > 0 && received_ > 0) {
    const double elapsed = duration<double>(steady_clock::now() - started_).count();
    const double remaining = elapsed * static_cast<double>(std::max<INT64>(total_ - received_, 0)) /
                             static_cast<double>(received_);
    // The cap of 3.0e8 seconds, about nine and a half years, keeps a near-zero rate from
    // overflowing the clock's type in the conversion.
    end = system_clock::now() + duration_cast<system_clock::duration>(duration<double>(std::min(remaining, 3.0e8)));
  }
  if (!end) return;
  const std::time_t seconds = system_clock::to_time_t(*end);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  if (estimatedEnd_ == text) return;
  estimatedEnd_ = text;
  auto args = EmptyArgs::Make();
  EstimatedEndTimeChanged_.Raise(this, args.Get());
}

void DownloadOperation::EndInterrupted(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  // The browser's answer takes time, and the operation may have left this state meanwhile, for
  // example through Interrupt.
  if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  // A host that cancelled meanwhile keeps its reason.
  if (reason_ != COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED) reason_ = reason;
  if (!owner_) return;
  // The web view knew it until now, so that closing the view detached it meanwhile.
  ComPtr<DownloadOperation> self(this);
  // Erasing the entry can release the web view's reference, and guid_ belongs to this object,
  // which is why self is taken first.
  owner_->ForgetDownload(guid_);
  auto args = EmptyArgs::Make();
  StateChanged_.Raise(this, args.Get());
}

// Ends the download at once with the given reason and raises the event before returning. Clearing
// paused_ keeps a late failure of Pause from putting the download back in progress.
void DownloadOperation::Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  if (!Running()) return;
  ComPtr<DownloadOperation> self(this);
  paused_ = false;
  state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  reason_ = reason;
  auto args = EmptyArgs::Make();
  StateChanged_.Raise(this, args.Get());
}

STDMETHODIMP DownloadOperation::Cancel() {
  if (!Running()) return S_OK;
  if (!owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  SendCancel();
  if (paused_) {
    // Already interrupted: only the reason changes, and it cannot be resumed any more.
    paused_ = false;
    ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
  } else {
    // The state stays in progress until the browser confirms. The reason is set now, so that
    // OnProgress takes the cancel as the host's and does not ask for a cause.
    reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
  }
  return S_OK;
}

void DownloadOperation::SendCancel() {
  // Cleared before sending, so one refusal leads to one more try. owner_ is used without a test
  // here: callers check it first.
  cancelAgain_ = false;
  ComPtr<DownloadOperation> self(this);
  owner_->Connection().Send("Browser.cancelDownload", {{"guid", guid_}}, [self](HRESULT hr, const Json&) {
    // Right after the download began the browser may not know it by its id yet: the cancel goes
    // again with the next progress report, which comes from the download itself.
    if (hr == kProtocolError) self->cancelAgain_ = true;
  });
}

// State and reason change now; the event follows from a posted task, after the host's call has
// returned. Pause and then Resume in one go post two events, and the handlers of both see the
// latest state.
void DownloadOperation::ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE state,
                                         COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  if (state == state_ && reason == reason_) return;
  state_ = state;
  reason_ = reason;
  ComPtr<DownloadOperation> self(this);
  PostTask([self] {
    if (!self->owner_) return;
    auto args = EmptyArgs::Make();
    self->StateChanged_.Raise(self.Get(), args.Get());
  });
}

STDMETHODIMP DownloadOperation::Pause() {
  if (!owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Pausing a paused or ended download changes nothing.
  if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
  if (!control_) return E_NOTIMPL;
  // Set before the browser answers, so that Resume or Cancel can follow at once; both clear it,
  // and the callback below then leaves their result alone.
  paused_ = true;
  ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED);
  ComPtr<DownloadOperation> self(this);
  ++controlCalls_;
  control_->Pause(guid_, [self](HRESULT hr) {
    --self->controlCalls_;
    if (SUCCEEDED(hr) || !self->paused_) return;
    // The browser did not hold it: it goes on as before.
    self->paused_ = false;
    self->ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  });
  return S_OK;
}

STDMETHODIMP DownloadOperation::Resume() {
  if (!owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (!paused_) return state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  paused_ = false;
  ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  ComPtr<DownloadOperation> self(this);
  ++controlCalls_;
  // control_ needs no test here: Pause sets paused_ only after it has found one.
  control_->Resume(guid_, [self](HRESULT hr) {
    --self->controlCalls_;
    // A failure is undone only if nothing came after the resume: a new pause, an interruption or a
    // completion keeps its own state.
    if (SUCCEEDED(hr) || self->paused_ || self->state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    // The browser still holds it.
    self->paused_ = true;
    self->ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED);
  });
  return S_OK;
}

void WebView::SetDownloadFolder(const std::string& folder) {
  downloadFolder_ = folder;
  if (closed_) return;
  // allowAndName stores each file under its guid, the name OnDownloadProgress and DownloadControl
  // look for. eventsEnabled is needed for the begin and progress reports to arrive.
  Json params = {{"behavior", "allowAndName"}, {"downloadPath", folder}, {"eventsEnabled", true}};
  if (!browserContextId_.empty()) params["browserContextId"] = browserContextId_;
  connection_->Send("Browser.setDownloadBehavior", std::move(params));
}

void WebView::OnDownloadWillBegin(const Json& params) {
  if (JsonString(params, "frameId") != targetId_) return;
  std::string guid = JsonString(params, "guid");
  if (guid.empty()) return;
  // The browser holds and resumes downloads of its own profile only, not of private contexts.
  std::shared_ptr<DownloadControl> control;
  if (browserContextId_.empty()) control = DownloadControl::For(connection_, browser_->UserDataFolder());
  auto operation = DownloadOperation::Make(this, guid, JsonString(params, "url"),
                                           FreePath(downloadFolder_, JsonString(params, "suggestedFilename")),
                                           std::move(control));
  const std::string url = JsonString(params, "url");
  // Walked from the back, so that of several responses for the same URL the one nearest the end
  // supplies type and disposition.
  for (auto it = documentResponses_.rbegin(); it != documentResponses_.rend(); ++it) {
    if (it->url != url) continue;
    operation->SetResponse(it->mimeType, it->contentDisposition);
    break;
  }
  // Filed before the event goes out, so that progress reports arriving during a deferral find the
  // operation.
  downloads_[guid] = operation;
  ComPtr<WebView> self(this);
  // finish has to exist before the arguments it acts on, so it reaches them through shared cells
  // that are filled afterwards. keep holds the arguments through a deferral; they hold finish in
  // turn, and resetting keep breaks that ring.
  auto slot = std::make_shared<DownloadStartingArgs*>(nullptr);
  auto keep = std::make_shared<ComPtr<DownloadStartingArgs>>();
  auto finish = [self, slot, keep, guid] {
    // An emptied slot marks the decision as taken, so a second run does nothing.
    if (!*slot || self->closed_) return;
    DownloadStartingArgs* args = *slot;
    *slot = nullptr;
    if (args->Cancelled()) args->Operation()->Cancel();
    keep->Reset();
  };
  auto args = DownloadStartingArgs::Make(operation, finish);
  *slot = args.Get();
  *keep = args;
  DownloadStarting_.Raise(this, args.Get());
  if (!args->Deferred()) finish();
}

void WebView::ForgetDownload(const std::string& guid) { downloads_.erase(guid); }

void WebView::OnDownloadProgress(const Json& params) {
  const std::string guid = JsonString(params, "guid");
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  // A counted copy, because handlers raised by OnProgress may change downloads_ and so invalidate
  // the iterator; the erase below goes by guid for the same reason.
  ComPtr<DownloadOperation> operation = it->second;
  const std::string state = JsonString(params, "state");
  operation->OnProgress(params, (std::filesystem::path(downloadFolder_) / guid).string());
  // A download whose end the browser still has to explain stays known until it has; the web view
  // detaches it if it closes meanwhile.
  if (state == "completed" || (state == "canceled" && !operation->Running())) downloads_.erase(guid);
}

}  // namespace lumiq::runtime
