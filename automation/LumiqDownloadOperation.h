// A download that the browser started, handed to the host with OnDownloadStarting. While the host
// holds the object it reports progress through OnBytesReceivedChanged, OnEstimatedEndTimeChanged
// and OnStateChanged; the host reads the new values through the members. Releasing the object ends
// its engine subscriptions before it goes, so no progress callback reaches a destroyed object.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

inline constexpr DISPID kOnBytesReceivedChangedDispId = 201;
inline constexpr DISPID kOnEstimatedEndTimeChangedDispId = 202;
inline constexpr DISPID kOnStateChangedDispId = 203;
inline constexpr DISPID kDownloadOnDestroyDispId = 204;

class TLumiqDownloadOperation
    : public EngineWrapperWithEvents<TLumiqDownloadOperation, ILumiqDownloadOperation,
                                     ICoreWebView2DownloadOperation> {
 public:
  // A new object over operation, subscribed to its progress; nullptr gives the not-initialized
  // object of the class factory.
  static ComPtr<TLumiqDownloadOperation> Create(ICoreWebView2DownloadOperation* operation);

  STDMETHODIMP get_BytesReceived(LONGLONG* Value) override;
  STDMETHODIMP get_CanResume(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_ContentDisposition(BSTR* Value) override;
  STDMETHODIMP get_EstimatedEndTime(DATE* Value) override;
  STDMETHODIMP get_InterruptReason(TxDownloadInterruptReason* Value) override;
  STDMETHODIMP get_MimeType(BSTR* Value) override;
  STDMETHODIMP get_ResultFilePath(BSTR* Value) override;
  STDMETHODIMP get_State(TxDownloadState* Value) override;
  STDMETHODIMP get_TotalBytesToReceive(LONGLONG* Value) override;
  STDMETHODIMP get_URI(BSTR* Value) override;
  STDMETHODIMP Cancel() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Resume() override;
  STDMETHODIMP get_BytesReceivedHex(BSTR* Value) override;
  STDMETHODIMP get_TotalBytesToReceiveHex(BSTR* Value) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqDownloadOperation(ICoreWebView2DownloadOperation* operation);
  ~TLumiqDownloadOperation() override;
  friend ComBase;

 private:
  void CreateEvents();
  void RemoveEvents();
  // Raises a progress event on a connected sink; without one nothing happens.
  HRESULT RaiseProgress(DISPID id);
  HRESULT GetHex(BSTR* Value, HRESULT (STDMETHODCALLTYPE ICoreWebView2DownloadOperation::*get)(INT64*));

  EventRegistrationToken FBytesReceivedChangedToken{};
  EventRegistrationToken FEstimatedEndTimeChangedToken{};
  EventRegistrationToken FStateChangedToken{};
};

}  // namespace lumiq
