/*
 * Wraps one running download, giving hosts its properties, its three commands and its progress
 * events. Creating the wrapper over an engine operation subscribes to three engine notifications,
 * each passed to the host's sink as an event without arguments, after which the host reads the
 * property that changed. The destructor raises the destroy event and then unsubscribes, an order
 * that matters because the handlers point back at the object. Failures are handled without texts
 * of their own.
 */
#include "automation/LumiqDownloadOperation.h"

#include <cstdio>
#include <optional>
#include <string>

#include "automation/ClassRegistry.h"
#include "engine/EventCallback.h"
#include "platform/oledate.h"
#include "platform/strings.h"

namespace lumiq {

namespace {

[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(
    CLSID_LumiqDownloadOperation, "LumiqDownloadOperation", &CreateForFactory<TLumiqDownloadOperation>);

using Operation = ICoreWebView2DownloadOperation;

}  // namespace

// CreateEvents uses the engine object without checking it, so it must be skipped for the null
// operation of the class factory. It comes after Initialize so that notifications meet a finished
// object.
ComPtr<TLumiqDownloadOperation> TLumiqDownloadOperation::Create(Operation* operation) {
  ComPtr<TLumiqDownloadOperation> object = Make(operation);
  object->Initialize();
  if (operation) object->CreateEvents();
  return object;
}

TLumiqDownloadOperation::TLumiqDownloadOperation(Operation* operation)
    : EngineWrapperWithEvents(operation, DIID_ILumiqDownloadOperationEvents, kDownloadOnDestroyDispId) {}

TLumiqDownloadOperation::~TLumiqDownloadOperation() {
  // OnDestroy first, then the subscriptions end and the engine object goes.
  RaiseOnDestroy();
  // Must run before the members are destroyed: a notification arriving later would call into freed
  // memory through the handlers' plain pointer.
  RemoveEvents();
}

// Each registration fills a token that RemoveEvents needs to end that same subscription. The local
// handler reference lasts only for the statement; the engine keeps its own.
void TLumiqDownloadOperation::CreateEvents() {
  // The handlers keep a plain pointer: RemoveEvents ends every subscription before the object goes.
  // Registration results are not examined; an operation that refuses simply reports no progress.
  FArgsInterface->add_BytesReceivedChanged(
      Callback<ICoreWebView2BytesReceivedChangedEventHandler>([this](Operation*, IUnknown*) {
        return RaiseProgress(kOnBytesReceivedChangedDispId);
      }).Get(),
      &FBytesReceivedChangedToken);
  FArgsInterface->add_EstimatedEndTimeChanged(
      Callback<ICoreWebView2EstimatedEndTimeChangedEventHandler>([this](Operation*, IUnknown*) {
        return RaiseProgress(kOnEstimatedEndTimeChangedDispId);
      }).Get(),
      &FEstimatedEndTimeChangedToken);
  FArgsInterface->add_StateChanged(Callback<ICoreWebView2StateChangedEventHandler>([this](Operation*, IUnknown*) {
                                     return RaiseProgress(kOnStateChangedDispId);
                                   }).Get(),
                                   &FStateChangedToken);
}

void TLumiqDownloadOperation::RemoveEvents() {
  // Covers objects from the class factory, which never subscribed, and a second call after the
  // interface was cleared.
  if (!FArgsInterface) return;
  FArgsInterface->remove_BytesReceivedChanged(FBytesReceivedChangedToken);
  FArgsInterface->remove_EstimatedEndTimeChanged(FEstimatedEndTimeChangedToken);
  FArgsInterface->remove_StateChanged(FStateChangedToken);
  // Clearing comes last, since the three removals need the interface.
  FArgsInterface = nullptr;
}

// Shared by the three handlers, which differ only in the event id. The engine gets S_OK even when
// the sink fails or none is connected.
HRESULT TLumiqDownloadOperation::RaiseProgress(DISPID id) {
  try {
    // The sink may release this object inside its event: nothing of the object is touched after.
    if (FConnectionPoint && FConnectionPoint->IsConnected()) FConnectionPoint->Fire(id);
  } catch (...) {
  }
  return S_OK;
}

STDMETHODIMP TLumiqDownloadOperation::get_BytesReceived(LONGLONG* Value) {
  return GetProperty(Value, &Operation::get_BytesReceived);
}
STDMETHODIMP TLumiqDownloadOperation::get_CanResume(VARIANT_BOOL* Value) {
  return GetProperty(Value, &Operation::get_CanResume);
}
STDMETHODIMP TLumiqDownloadOperation::get_ContentDisposition(BSTR* Value) {
  return GetProperty(Value, &Operation::get_ContentDisposition);
}

// The engine gives the time as ISO 8601 text. It is parsed to a UTC date, turned into seconds
// since 1970 and then into local time: 12:00:00 UTC reads as 14:00:00 on a machine at UTC+2. This
// differs from a cookie's expiry, which stays in UTC.
STDMETHODIMP TLumiqDownloadOperation::get_EstimatedEndTime(DATE* Value) {
  if (!Value) return E_POINTER;
  // Without an answer from the engine the estimate is "now".
  *Value = Now();
  return EngineCall({}, [&](Operation* operation) {
    // Receives the string the engine allocates and frees it on each way out, including the throw
    // below.
    CoTaskMemString text;
    HRESULT hr = operation->get_EstimatedEndTime(text.put());
    if (FAILED(hr)) return hr;
    std::optional<DATE> utc = DateFromIso8601(text.View());
    // Text that cannot be parsed is an error, though the engine call succeeded, and the result
    // keeps the current time.
    if (!utc) throw ComError(E_UNEXPECTED, "'" + Utf16ToUtf8(text.View()) + "' is not a valid ISO 8601 date and time");
    *Value = LocalDateFromUnixSeconds(UnixSecondsFromDate(*utc));
    return hr;
  });
}

// The cast carries the engine's number over unchanged, so the two enums must agree value for
// value. A failed call leaves the zero value.
STDMETHODIMP TLumiqDownloadOperation::get_InterruptReason(TxDownloadInterruptReason* Value) {
  if (!Value) return E_POINTER;
  *Value = TxDownloadInterruptReason{};
  return EngineCall({}, [&](Operation* operation) {
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason{};
    HRESULT hr = operation->get_InterruptReason(&reason);
    if (SUCCEEDED(hr)) *Value = static_cast<TxDownloadInterruptReason>(reason);
    return hr;
  });
}

STDMETHODIMP TLumiqDownloadOperation::get_MimeType(BSTR* Value) { return GetProperty(Value, &Operation::get_MimeType); }
STDMETHODIMP TLumiqDownloadOperation::get_ResultFilePath(BSTR* Value) {
  return GetProperty(Value, &Operation::get_ResultFilePath);
}

// Zero is also what a failed call leaves here, so the value alone does not prove that the engine
// answered.
STDMETHODIMP TLumiqDownloadOperation::get_State(TxDownloadState* Value) {
  if (!Value) return E_POINTER;
  *Value = TxDownloadState{};
  return EngineCall({}, [&](Operation* operation) {
    COREWEBVIEW2_DOWNLOAD_STATE state{};
    HRESULT hr = operation->get_State(&state);
    if (SUCCEEDED(hr)) *Value = static_cast<TxDownloadState>(state);
    return hr;
  });
}

STDMETHODIMP TLumiqDownloadOperation::get_TotalBytesToReceive(LONGLONG* Value) {
  return GetProperty(Value, &Operation::get_TotalBytesToReceive);
}
STDMETHODIMP TLumiqDownloadOperation::get_URI(BSTR* Value) { return GetProperty(Value, &Operation::get_Uri); }

// The engine's own result is not passed on for the three commands.
STDMETHODIMP TLumiqDownloadOperation::Cancel() {
  return EngineCall({}, [](Operation* operation) {
    operation->Cancel();
    return S_OK;
  });
}
STDMETHODIMP TLumiqDownloadOperation::Pause() {
  return EngineCall({}, [](Operation* operation) {
    operation->Pause();
    return S_OK;
  });
}
STDMETHODIMP TLumiqDownloadOperation::Resume() {
  return EngineCall({}, [](Operation* operation) {
    operation->Resume();
    return S_OK;
  });
}

// Takes the engine getter as a member pointer, so both byte counts share one conversion. The
// result is fixed at 16 upper-case digits: 255 gives 00000000000000FF.
HRESULT TLumiqDownloadOperation::GetHex(BSTR* Value, HRESULT (STDMETHODCALLTYPE Operation::*get)(INT64*)) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return EngineCall({}, [&](Operation* operation) {
    INT64 count = 0;
    HRESULT hr = (operation->*get)(&count);
    // On failure the result stays null, which automation hosts read as an empty string.
    if (SUCCEEDED(hr)) {
      // Sixteen digits and the terminating zero; a 64-bit value never needs more.
      char text[17];
      // The cast to unsigned shows a negative count as its bit pattern, so -1 gives sixteen F
      // digits.
      std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(count));
      *Value = Bstr(Utf8ToUtf16(text)).Detach();
    }
    return hr;
  });
}

STDMETHODIMP TLumiqDownloadOperation::get_BytesReceivedHex(BSTR* Value) {
  return GetHex(Value, &Operation::get_BytesReceived);
}
STDMETHODIMP TLumiqDownloadOperation::get_TotalBytesToReceiveHex(BSTR* Value) {
  return GetHex(Value, &Operation::get_TotalBytesToReceive);
}

}  // namespace lumiq
