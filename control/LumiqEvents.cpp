// The bridge from the browser component's events to the host's ILumiqEvents: engine creation,
// navigation completion (which also completes a waiting synchronous navigation) and script
// completions, which go to the bound document when typed and to the host otherwise.
#include <cstdio>
#include <string>

#include "control/Lumiqfrm.h"
#include "platform/dialogs.h"
#include "platform/strings.h"
#include "scripting/LumiqDocument.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

constexpr HRESULT kLoaderNotFound = HR(0x80070002);

std::string BoolText(bool value) { return value ? "True" : "False"; }

// Exactly 16 upper-case hexadecimal digits.
std::u16string HexId(UINT64 id) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(id));
  return Utf8ToUtf16(buffer);
}

}  // namespace

void TLumiq::WireBrowserEvents() {
  FEdgeBrowser->OnCreateWebViewCompleted = [this](EdgeSender, HRESULT result) { CreateWebViewCompletedEvent(result); };
  FEdgeBrowser->OnNavigationCompleted = [this](EdgeSender, bool isSuccess, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                               UINT64 id) { NavigationCompletedEvent(isSuccess, status, id); };
  FEdgeBrowser->OnExecuteScript = [this](EdgeSender, HRESULT result, const std::u16string& json) {
    ExecuteScriptEvent(result, json);
  };
}

void TLumiq::CreateWebViewCompletedEvent(HRESULT AResult) {
  ComPtr<TLumiq> keep(this);
  if (AResult == kLoaderNotFound) {
    MessageBoxW(FForm,
                u"Could not locate an MS Edge Webview2 install. Make sure that you have a version installed which is "
                u"compatible with this MS WebView2 version.",
                u"MS Edge WebView2 initialisation error", MB_OK | MB_ICONERROR);
  } else if (AResult == E_FAIL) {
    MessageBoxW(FForm,
                u"Unable to initialise the Edge loader.\r\nMake sure that the file 'WebView2Loader.dll' can be located "
                u"by your application.",
                u"Edge initialisation error", MB_OK | MB_ICONERROR);
  } else if (FAILED(AResult) && !FEvents) {
    WriteLogLine(0, "OnCreateWebViewCompleted, but event not wired, error " + HResultText(AResult));
  }
  WriteEventLogLine(0, static_cast<bool>(FEvents), "OnCreateWebviewCompleted", "HResult = " + HResultText(AResult));
  if (FCreateWebViewSync) {
    FCreateWebViewHResult = AResult;
    FCreateWebViewSync = false;
  }
  RaiseEvent(26, ILumiqEventsDispId::OnCreateWebviewCompleted, static_cast<LONG>(AResult));
  FWebViewCreated = true;
}

void TLumiq::NavigationCompletedEvent(bool IsSuccess, COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus,
                                      UINT64 NavigationId) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnNavigationCompleted",
                      "IsSuccess " + BoolText(IsSuccess) + " webError " + std::to_string(WebErrorStatus) +
                          " NavigationId " + std::to_string(NavigationId));
  if (FNavigateSync) {
    FNavigateIsSuccess = IsSuccess;
    FNavigateWebErrorStatus = static_cast<TxWebErrorStatus>(WebErrorStatus);
    FNavigateSync = false;
  }
  const VARIANT_BOOL success = IsSuccess ? VARIANT_TRUE : VARIANT_FALSE;
  const LONG status = static_cast<LONG>(WebErrorStatus);
  if (FEventsUseHexadecimal)
    RaiseEvent(35, ILumiqEventsDispId::OnNavigationCompletedHex, success, status,
               std::u16string_view(HexId(NavigationId)));
  else
    RaiseEvent(35, ILumiqEventsDispId::OnNavigationCompleted, success, status, static_cast<LONGLONG>(NavigationId));
}

void TLumiq::ExecuteScriptEvent(HRESULT AResult, const std::u16string& AResultObjectAsJson) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) {
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnExecuteScript", "HResult = " + HResultText(AResult));
    WriteLogLine(1, AResultObjectAsJson);
  }
  const scripting::DecodedResult result = scripting::JsonObjectDecode(AResultObjectAsJson);
  if (!result.typeTag.empty()) {
    scripting::TLumiqDocument* document = scripting::Resolve(FDocumentCallBack);
    if (!document) return;
    ComPtr<scripting::TLumiqDocument> keepDocument(document);
    if (scripting::DispatchDocumentResult(*document, result)) return;
  }
  RaiseEvent(0, ILumiqEventsDispId::OnExecuteScript, static_cast<LONG>(AResult),
             std::u16string_view(AResultObjectAsJson));
}

}  // namespace lumiq
