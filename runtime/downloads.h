// Downloads of a web view: the browser saves each file under its download id in the download
// folder; the runtime reports progress and moves the finished file to its result path.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "runtime/common.h"

namespace lumiq::runtime {

class WebView;
class DownloadControl;

class DownloadOperation : public ComObject<DownloadOperation, ICoreWebView2DownloadOperation> {
 public:
  // control: what pauses and resumes the download; null where the browser cannot.
  DownloadOperation(WebView* owner, std::string guid, std::string uri, std::string resultPath,
                    std::shared_ptr<DownloadControl> control);
  ~DownloadOperation() override;
  void SetResultPath(std::string path) { resultPath_ = std::move(path); }
  // From the response the download came from, where the runtime saw it.
  void SetResponse(std::string mimeType, std::string contentDisposition) {
    mimeType_ = std::move(mimeType);
    contentDisposition_ = std::move(contentDisposition);
  }
  const std::string& ResultPath() const { return resultPath_; }
  // From Browser.downloadProgress; savedFile is where the browser keeps the bytes.
  void OnProgress(const Json& params, const std::string& savedFile);
  void Detach() { owner_ = nullptr; }
  // In progress or paused: the browser still reports on it.
  bool Running() const { return state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || paused_; }
  // Whether a pause or resume is still on its way to the browser.
  bool ControlPending() const { return controlCalls_ > 0; }
  // Ends a download that is still in progress as interrupted, for the given reason, and says so.
  void Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);
  // The same for a download the browser gave up, once the browser said why.
  void EndInterrupted(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

  LUMIQ_RUNTIME_EVENT(BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(EstimatedEndTimeChanged, ICoreWebView2EstimatedEndTimeChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(StateChanged, ICoreWebView2StateChangedEventHandler);
  STDMETHODIMP get_Uri(LPWSTR* v) override { return OutString(uri_, v); }
  STDMETHODIMP get_ContentDisposition(LPWSTR* v) override { return OutString(contentDisposition_, v); }
  STDMETHODIMP get_MimeType(LPWSTR* v) override { return OutString(mimeType_, v); }
  STDMETHODIMP get_TotalBytesToReceive(INT64* v) override { return OutValue(total_, v); }
  STDMETHODIMP get_BytesReceived(INT64* v) override { return OutValue(received_, v); }
  // Estimated from the rate so far while the size is known, the end itself once completed, in the
  // ISO 8601 form "YYYY-MM-DDTHH:MM:SSZ" (UTC); empty while nothing can be estimated.
  STDMETHODIMP get_EstimatedEndTime(LPWSTR* v) override { return OutString(estimatedEnd_, v); }
  STDMETHODIMP get_ResultFilePath(LPWSTR* v) override { return OutString(resultPath_, v); }
  STDMETHODIMP get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override { return OutValue(state_, v); }
  STDMETHODIMP get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) override { return OutValue(reason_, v); }
  STDMETHODIMP Cancel() override;
  // A paused download is interrupted with the reason "user paused" until it is resumed; both take
  // effect at once and raise StateChanged from the message queue. Where the browser cannot hold a
  // download (profiles other than the default one), both refuse with E_NOTIMPL.
  STDMETHODIMP Pause() override;
  STDMETHODIMP Resume() override;
  STDMETHODIMP get_CanResume(BOOL* v) override { return OutValue<BOOL>(paused_, v); }

 private:
  WebView* owner_;
  std::string guid_, uri_, resultPath_, mimeType_, contentDisposition_;
  std::shared_ptr<DownloadControl> control_;
  void UpdateEstimatedEnd();
  void SendCancel();
  // Sets the state and reason and raises StateChanged from the message queue when either changed.
  void ChangeStateLater(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

  INT64 total_ = -1, received_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::string estimatedEnd_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  bool paused_ = false;
  int controlCalls_ = 0;
  bool cancelAgain_ = false;
};

}  // namespace lumiq::runtime
