// The synchronous members: each starts its asynchronous twin and waits, letting the thread's
// messages run, until the completion handler clears the waiting flag or the time-out passes. A
// twin that starts nothing (the engine refused it, or there is nothing to wait for) ends the member
// at once: no completion could come.
#include <string>

#include "control/Lumiqfrm.h"
#include "platform/strings.h"
#include "scripting/SyncWait.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

std::u16string Text(BSTR value) { return std::u16string(BstrView(value)); }

enum class SyncOutcome { Completed, NotStarted, TimedOut };

// Starts the operation with the waiting flag set (start returns false when it started nothing) and
// waits for its completion. The flag is cleared again whatever happens, also when starting throws.
SyncOutcome StartAndWait(bool& waiting, LONG timeOut, LONG step, const std::function<bool()>& start) {
  waiting = true;
  struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
  } clear{waiting};
  const bool started = start();
  // A completion raised while starting (a creation that fails at once) has cleared the flag.
  if (!waiting) return SyncOutcome::Completed;
  if (!started) return SyncOutcome::NotStarted;
  return scripting::SyncWait(timeOut, step, [&] { return !waiting; }) ? SyncOutcome::Completed : SyncOutcome::TimedOut;
}

// The two refusals that start nothing: 21 while the same kind of call waits, 25 inside an event.
LONG Refusal(bool waiting, LONG processingEvent, std::string_view name) {
  if (waiting) {
    WriteSyncTaskError(21, name);
    return 21;
  }
  if (processingEvent != 0) {
    WriteSyncTaskError(25, name, processingEvent);
    return 25;
  }
  return 0;
}

void LogReturn(std::string_view name, LONG code) {
  if (LogEnabled) WriteLogLine(1, std::string(name) + " returns " + std::to_string(code));
}

}  // namespace

HRESULT TLumiq::RunNavigationSync(std::string_view name, const std::function<bool()>& start, VARIANT_BOOL* IsSuccess,
                                  TxWebErrorStatus* WebErrorStatus, LONG* Error) {
  return Guard([&]() -> HRESULT {
    if (!IsSuccess || !WebErrorStatus || !Error) return E_POINTER;
    if (const LONG refused = Refusal(FNavigateSync, IsProcessingEvent(), name)) {
      *Error = refused;
      return S_OK;
    }
    ComPtr<TLumiq> keep(this);
    FNavigateIsSuccess = false;
    FNavigateWebErrorStatus = static_cast<TxWebErrorStatus>(0);
    // A navigation that did not start reports itself as one that failed, with the reset outputs.
    const SyncOutcome outcome = StartAndWait(FNavigateSync, FSyncCallTimeOut, FSyncSleep, start);
    LONG code = 22;
    if (outcome != SyncOutcome::TimedOut) {
      *IsSuccess = FNavigateIsSuccess ? VARIANT_TRUE : VARIANT_FALSE;
      *WebErrorStatus = FNavigateWebErrorStatus;
      code = 0;
    }
    LogReturn(name, code);
    *Error = code;
    return S_OK;
  });
}

STDMETHODIMP TLumiq::NavigateSync(BSTR URL, VARIANT_BOOL* IsSuccess, TxWebErrorStatus* WebErrorStatus, LONG* Error) {
  if (LogEnabled) WriteLogLine(1, u"NavigateSync " + Text(URL));
  return RunNavigationSync(
      "NavigateSync", [&] { return StartNavigate(Text(URL)); }, IsSuccess, WebErrorStatus, Error);
}

STDMETHODIMP TLumiq::NavigateToStringSync(BSTR Html, VARIANT_BOOL* IsSuccess, TxWebErrorStatus* WebErrorStatus,
                                          LONG* Error) {
  WriteLogLine(1, "NavigateToStringSync");
  return RunNavigationSync(
      "NavigateToStringSync", [&] { return StartNavigateToString(Text(Html)); }, IsSuccess, WebErrorStatus, Error);
}

STDMETHODIMP TLumiq::NavigateWithWebResourceRequestSync(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers,
                                                        VARIANT_BOOL* IsSuccess, TxWebErrorStatus* WebErrorStatus,
                                                        LONG* Error) {
  WriteLogLine(1, "NavigateWithWebResourceRequestSync");
  return RunNavigationSync(
      "NavigateWithWebResourceRequestSync",
      [&] { return StartNavigateWithWebResourceRequest(URI, Method, PostData, Headers); }, IsSuccess, WebErrorStatus,
      Error);
}

STDMETHODIMP TLumiq::CreateWebViewSync(LONG* HResult, LONG* Error) {
  static constexpr std::string_view kName = "CreateWebViewSync";
  return Guard([&]() -> HRESULT {
    if (!HResult || !Error) return E_POINTER;
    WriteLogLine(1, kName);
    if (const LONG refused = Refusal(FCreateWebViewSync, IsProcessingEvent(), kName)) {
      *Error = refused;
      return S_OK;
    }
    ComPtr<TLumiq> keep(this);
    FCreateWebViewHResult = S_OK;
    // With the engine already there, creation starts nothing: the web view asked for exists.
    const SyncOutcome outcome = StartAndWait(FCreateWebViewSync, FSyncCallTimeOut, FSyncSleep, [&] {
      if (const HRESULT hr = CreateWebView(); FAILED(hr)) throw ComError(hr, "The operation could not be started.");
      return !FEdgeBrowser->DefaultInterface();
    });
    LONG code = 22;
    if (outcome != SyncOutcome::TimedOut) {
      *HResult = FCreateWebViewHResult;
      code = 0;
    }
    LogReturn(kName, code);
    *Error = code;
    return S_OK;
  });
}

}  // namespace lumiq
