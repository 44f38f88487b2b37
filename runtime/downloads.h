// Downloads of a web view: the browser saves each file under its download id in the download
// folder; the runtime reports progress and moves the finished file to its result path.
#pragma once

#include <chrono>
#include <string>

#include "runtime/common.h"

namespace lumiq::runtime {

class WebView;

class DownloadOperation : public ComObject<DownloadOperation, ICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(WebView* owner, std::string guid, std::string uri, std::string resultPath)
      : owner_(owner), guid_(std::move(guid)), uri_(std::move(uri)), resultPath_(std::move(resultPath)) {}
  void SetResultPath(std::string path) { resultPath_ = std::move(path); }
  const std::string& ResultPath() const { return resultPath_; }
  // From Browser.downloadProgress; savedFile is where the browser keeps the bytes.
  void OnProgress(const Json& params, const std::string& savedFile);
  void Detach() { owner_ = nullptr; }
  // Ends a download that is still in progress as interrupted, for the given reason, and says so.
  void Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

  LUMIQ_RUNTIME_EVENT(BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(EstimatedEndTimeChanged, ICoreWebView2EstimatedEndTimeChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(StateChanged, ICoreWebView2StateChangedEventHandler);
  STDMETHODIMP get_Uri(LPWSTR* v) override { return OutString(uri_, v); }
  STDMETHODIMP get_ContentDisposition(LPWSTR* v) override { return OutString("", v); }
  STDMETHODIMP get_MimeType(LPWSTR* v) override { return OutString("", v); }
  STDMETHODIMP get_TotalBytesToReceive(INT64* v) override { return OutValue(total_, v); }
  STDMETHODIMP get_BytesReceived(INT64* v) override { return OutValue(received_, v); }
  // Estimated from the rate so far while the size is known, the end itself once completed, in the
  // ISO 8601 form "YYYY-MM-DDTHH:MM:SSZ" (UTC); empty while nothing can be estimated.
  STDMETHODIMP get_EstimatedEndTime(LPWSTR* v) override { return OutString(estimatedEnd_, v); }
  STDMETHODIMP get_ResultFilePath(LPWSTR* v) override { return OutString(resultPath_, v); }
  STDMETHODIMP get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override { return OutValue(state_, v); }
  STDMETHODIMP get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) override { return OutValue(reason_, v); }
  STDMETHODIMP Cancel() override;
  // The browser's protocol can only cancel a download, not hold or resume it: Pause and Resume
  // refuse with E_NOTIMPL, the download goes on (state in progress) and CanResume stays false.
  STDMETHODIMP Pause() override { return E_NOTIMPL; }
  STDMETHODIMP Resume() override { return E_NOTIMPL; }
  STDMETHODIMP get_CanResume(BOOL* v) override { return OutValue<BOOL>(FALSE, v); }

 private:
  WebView* owner_;
  std::string guid_, uri_, resultPath_;
  void UpdateEstimatedEnd();

  INT64 total_ = -1, received_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::string estimatedEnd_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
};

}  // namespace lumiq::runtime
