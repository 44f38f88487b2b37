// The component's operations on the engine and its read-only state, with the recording of engine
// results and the error lines of operations made without a web view.
#include <cstring>

#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "platform/ole.h"
#include "support/SupportLog.h"

namespace lumiq {

using edge::U8;

// ---- results and errors ---------------------------------------------------------------------

bool TCustomLumiqEdgeBrowser::RecordResult(HRESULT hr) {
  // FLock covers only the last result code, which LastErrorCode reads under the same lock. An
  // HRESULT is a signed 32-bit number whose failures have the top bit set, so the sign is the
  // test: S_OK (0) and S_FALSE (1) give true, E_FAIL (0x80004005) is negative and gives false.
  std::lock_guard<std::mutex> lock(FLock);
  FLastErrorCode = hr;
  return hr >= 0;
}

// Takes FLock itself, and std::mutex cannot be entered twice by one thread, so this must not be
// called while FLock is held. The code is that of the latest recorded call, successful or not.
HRESULT TCustomLumiqEdgeBrowser::LastErrorCode() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLastErrorCode;
}

// Sets the message only. The result code stays as it was, and a later success recorded by
// RecordResult does not clear the message, so the two can describe different operations.
void TCustomLumiqEdgeBrowser::WriteErrorLogLine(const std::string& sLine) {
  FLastErrorMessage = Utf8ToUtf16(sLine);
  WriteLogLine(0, sLine);
}

// The block comes from the COM task allocator, so whoever receives it releases it with
// CoTaskMemFree. Ten zero bytes are five UTF-16 units, of which the first already ends the string.
// Null comes back when the allocation fails.
LPWSTR TCustomLumiqEdgeBrowser::AllocateEmptyString() {
  void* block = CoTaskMemAlloc(10);
  if (block) std::memset(block, 0, 10);
  return static_cast<LPWSTR>(block);
}

// Gives the text to a COM caller, who then owns the block and releases it with CoTaskMemFree.
LPWSTR TCustomLumiqEdgeBrowser::coTaskCopyString(const std::u16string& Value) {
  // Two bytes per UTF-16 unit plus four for two terminating zeros: "abc" takes 3 * 2 + 4 = 10
  // bytes, and an empty text still gets 4. The length is taken from size(), so a zero unit inside
  // the text is copied too.
  const std::size_t bytes = Value.size() * 2 + 4;
  auto* block = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!block) return nullptr;
  std::memset(block, 0, bytes);
  std::memcpy(block, Value.data(), Value.size() * 2);
  return block;
}

// The gate in front of operations that need a live web view. A false answer has already logged the
// line and set the last error message, but it leaves the last result code alone, so callers simply
// return.
bool TCustomLumiqEdgeBrowser::RequireWebView(const char* operation) {
  if (FWebView) return true;
  WriteErrorLogLine(std::string(operation) + " " + kNotInstantiatedText);
  return false;
}

// ---- read-only state ------------------------------------------------------------------------

namespace {

// A missing object and a failed read both answer false, and neither is recorded, so querying state
// does not disturb the code that LastErrorCode reports for an earlier operation.
template <class I>
bool ReadFlag(const ComPtr<I>& object, HRESULT (STDMETHODCALLTYPE I::*get)(BOOL*)) {
  BOOL value = FALSE;
  return object && SUCCEEDED((object.Get()->*get)(&value)) && value != FALSE;
}

// An empty result can mean no object, a failed read or a text that really is empty; the caller
// cannot tell these apart.
template <class I>
std::u16string ReadText(const ComPtr<I>& object, HRESULT (STDMETHODCALLTYPE I::*get)(LPWSTR*)) {
  CoTaskMemString text;
  if (!object || FAILED((object.Get()->*get)(text.put()))) return {};
  return text.Str();
}

}  // namespace

// These queries skip RequireWebView on purpose of their use as plain state: before the web view
// exists they answer false or empty text without an error line.
bool TCustomLumiqEdgeBrowser::CanGoBack() { return ReadFlag(FWebView, &ICoreWebView2::get_CanGoBack); }
bool TCustomLumiqEdgeBrowser::CanGoForward() { return ReadFlag(FWebView, &ICoreWebView2::get_CanGoForward); }
bool TCustomLumiqEdgeBrowser::ContainsFullScreenElement() {
  return ReadFlag(FWebView, &ICoreWebView2::get_ContainsFullScreenElement);
}
std::u16string TCustomLumiqEdgeBrowser::DocumentTitle() { return ReadText(FWebView, &ICoreWebView2::get_DocumentTitle); }

std::u16string TCustomLumiqEdgeBrowser::LocationURL() {
  std::u16string source = ReadText(FWebView, &ICoreWebView2::get_Source);
  // The blank start page counts as no address. The whole text must match, in either case of
  // letters: "About:Blank" becomes empty, while "about:blank#top" is returned unchanged.
  return EqualsIgnoreCaseAscii(source, u"about:blank") ? std::u16string() : source;
}

std::u16string TCustomLumiqEdgeBrowser::StatusBarText() {
  // Without a web view the answer is empty before View is reached. With one that does not offer
  // ICoreWebView2_12, View throws EIntfCastError, so callers must expect an exception here and not
  // just an empty text. The three flag queries below behave the same way with their own interface
  // versions.
  if (!FWebView) return {};
  return ReadText(edge::View<ICoreWebView2_12>(FWebView), &ICoreWebView2_12::get_StatusBarText);
}
bool TCustomLumiqEdgeBrowser::IsDocumentPlayingAudio() {
  if (!FWebView) return false;
  return ReadFlag(edge::View<ICoreWebView2_8>(FWebView), &ICoreWebView2_8::get_IsDocumentPlayingAudio);
}
bool TCustomLumiqEdgeBrowser::IsDefaultDownloadDialogOpen() {
  if (!FWebView) return false;
  return ReadFlag(edge::View<ICoreWebView2_9>(FWebView), &ICoreWebView2_9::get_IsDefaultDownloadDialogOpen);
}
bool TCustomLumiqEdgeBrowser::IsSuspended() {
  if (!FWebView) return false;
  return ReadFlag(edge::View<ICoreWebView2_3>(FWebView), &ICoreWebView2_3::get_IsSuspended);
}

UINT32 TCustomLumiqEdgeBrowser::BrowserProcessID() {
  // Unlike the flag queries above, this one logs an error line when there is no web view. Zero
  // stands for "no process id", whether the web view is missing or the read failed.
  if (!RequireWebView("BrowserProcessID")) return 0;
  UINT32 pid = 0;
  if (FAILED(FWebView->get_BrowserProcessId(&pid))) return 0;
  return pid;
}

std::u16string TCustomLumiqEdgeBrowser::BrowserVersionInfo() {
  std::u16string text;
  HRESULT hr = E_FAIL;
  // A running engine is asked for its own version. Otherwise the loader is asked for the available
  // one, and that path can load the loader library as a side effect.
  if (FWebView && FEnvironment) {
    CoTaskMemString version;
    hr = FEnvironment->get_BrowserVersionString(version.put());
    text = version.Str();
  } else {
    hr = GetCoreWebView2BrowserVersionString(u"", text);
  }
  // Both sources report through the same result code, and a failed one yields empty text even if
  // something was put into the string.
  RecordResult(hr);
  return LastErrorCode() >= 0 ? text : std::u16string();
}

double TCustomLumiqEdgeBrowser::GetZoomFactor() {
  double value = 0.0;
  // 0.0 marks the lack of an answer: no controller yet, or a failed read.
  if (!FController || FAILED(FController->get_ZoomFactor(&value))) return 0.0;
  return value;
}

void TCustomLumiqEdgeBrowser::SetZoomFactor(double v) {
  // The factor is not stored on our side. Set before the controller exists, it is dropped, and has
  // to be set again afterwards.
  if (FController) RecordResult(FController->put_ZoomFactor(v));
}

// ---- navigation -----------------------------------------------------------------------------

namespace {
// Spaces and control characters at both ends do not make an address.
bool BlankAddress(const std::u16string& uri) {
  // Anything above U+0020 makes the address non-blank, so " \t\r\n" is blank and " a" is not. An
  // empty text never enters the loop and is blank as well.
  for (char16_t c : uri)
    if (c > u' ') return false;
  return true;
}
}  // namespace

bool TCustomLumiqEdgeBrowser::Navigate(const std::u16string& AUri) {
  // True means that the engine accepted the request; the page loads afterwards.
  if (FWebView) return RecordResult(FWebView->Navigate(AsWide(AUri.c_str())));
  if (LogEnabled) WriteLogLine(1, std::string_view("WebView2 not created, will try to do so now."));
  // Creation is started only from the None state, so repeated calls while it is under way do not
  // start it again.
  if (FBrowserControlState == TBrowserControlState::None) CreateWebView();
  // The address is remembered in place of navigating. Of several calls made before the web view
  // exists the last non-blank one stays, and a blank address does not wipe out an earlier one.
  if (!BlankAddress(AUri)) FLastURI = AUri;
  // False here says that nothing has been navigated yet, not that the engine refused the address.
  return false;
}

bool TCustomLumiqEdgeBrowser::NavigateToString(const std::u16string& AHTMLContent) {
  // Content given before the web view exists is not kept for later, unlike an address passed to
  // Navigate.
  if (!RequireWebView("NavigateToString")) return false;
  return RecordResult(FWebView->NavigateToString(AsWide(AHTMLContent.c_str())));
}

bool TCustomLumiqEdgeBrowser::NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* Request) {
  if (!RequireWebView("NavigateWithWebResourceRequest")) return false;
  // A web view without ICoreWebView2_2 makes View throw, so this can end in an exception as well
  // as in false.
  return RecordResult(edge::View<ICoreWebView2_2>(FWebView)->NavigateWithWebResourceRequest(Request));
}

void TCustomLumiqEdgeBrowser::GoBack() {
  if (RequireWebView("GoBack")) RecordResult(FWebView->GoBack());
}
void TCustomLumiqEdgeBrowser::GoForward() {
  if (RequireWebView("GoForward")) RecordResult(FWebView->GoForward());
}
void TCustomLumiqEdgeBrowser::Refresh() {
  // Refresh and Stop do nothing, silently, without a web view, whereas GoBack and GoForward log an
  // error line.
  if (FWebView) RecordResult(FWebView->Reload());
}
void TCustomLumiqEdgeBrowser::Stop() {
  if (FWebView) RecordResult(FWebView->Stop());
}

// ---- asynchronous operations ----------------------------------------------------------------

void TCustomLumiqEdgeBrowser::ExecuteScript(const std::u16string& JavaScript) {
  if (!RequireWebView("ExecuteScript")) return;
  // The handler runs after this method has returned, possibly when the component is gone.
  // GuardedCallback checks FAlive before the lambda touches the captured this, and swallows
  // whatever the event handler throws. The immediate HRESULT is not recorded; the outcome arrives
  // as errorCode.
  FWebView->ExecuteScript(AsWide(JavaScript.c_str()),
                          edge::GuardedCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
                              FAlive,
                              [this](HRESULT errorCode, LPCWSTR resultObjectAsJson) {
                                // A null result becomes an empty view. The view points into the
                                // engine's memory, so an event handler that needs the text later
                                // must copy it.
                                if (OnExecuteScript)
                                  OnExecuteScript(this, errorCode,
                                                  resultObjectAsJson ? std::u16string_view(AsU16(resultObjectAsJson))
                                                                     : std::u16string_view());
                              })
                              .Get());
}

void TCustomLumiqEdgeBrowser::CallDevToolsProtocolMethod(const std::u16string& methodName,
                                                         const std::u16string& parametersAsJson) {
  if (!RequireWebView("CallDevToolsProtocolMethod")) return;
  FWebView->CallDevToolsProtocolMethod(
      AsWide(methodName.c_str()), AsWide(parametersAsJson.c_str()),
      edge::GuardedCallback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
          FAlive,
          [this](HRESULT errorCode, LPCWSTR returnObjectAsJson) {
            // Both arms of the conditional give an owned string, which lives until the event
            // handler returns; null becomes empty text.
            if (OnCallDevToolsProtocolMethod)
              OnCallDevToolsProtocolMethod(this, errorCode, returnObjectAsJson ? AsU16(returnObjectAsJson) : std::u16string());
          })
          .Get());
}

void TCustomLumiqEdgeBrowser::PrintToPdfAsync(const std::u16string& ResultFilePath,
                                              ICoreWebView2PrintSettings* printSettings) {
  if (!RequireWebView("PrintToPdfAsync")) return;
  // If the web view lacks ICoreWebView2_7, View throws before printing starts, and no completion
  // event follows.
  edge::View<ICoreWebView2_7>(FWebView)->PrintToPdf(
      AsWide(ResultFilePath.c_str()), printSettings,
      edge::GuardedCallback<ICoreWebView2PrintToPdfCompletedHandler>(FAlive,
                                                                     [this](HRESULT errorCode, BOOL isSuccessful) {
                                                                       // Both values are passed on because they answer
                                                                       // different questions: errorCode tells whether the
                                                                       // call worked, isSuccessful whether the PDF was
                                                                       // produced.
                                                                       if (OnPrintToPdfCompleted)
                                                                         OnPrintToPdfCompleted(this, errorCode,
                                                                                               isSuccessful);
                                                                     })
          .Get());
}

// ---- messages, mappings, windows ------------------------------------------------------------

void TCustomLumiqEdgeBrowser::PostWebMessageAsJson(const std::u16string& webMessageAsJson) {
  // The text must already be JSON; PostWebMessageAsString is the one for plain text.
  if (RequireWebView("PostWebMessageAsJson")) RecordResult(FWebView->PostWebMessageAsJson(AsWide(webMessageAsJson.c_str())));
}
void TCustomLumiqEdgeBrowser::PostWebMessageAsString(const std::u16string& webMessageAsString) {
  if (RequireWebView("PostWebMessageAsString"))
    RecordResult(FWebView->PostWebMessageAsString(AsWide(webMessageAsString.c_str())));
}

void TCustomLumiqEdgeBrowser::SetVirtualHostNameToFolderMapping(const std::u16string& hostName,
                                                                const std::u16string& folderPath,
                                                                COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) {
  if (!RequireWebView("SetVirtualHostNameToFolderMapping")) return;
  // The mapping is handed to the current web view and not stored here, so it has to be made again
  // for a new one.
  RecordResult(edge::View<ICoreWebView2_3>(FWebView)->SetVirtualHostNameToFolderMapping(
      AsWide(hostName.c_str()), AsWide(folderPath.c_str()), accessKind));
}
void TCustomLumiqEdgeBrowser::ClearVirtualHostNameToFolderMapping(const std::u16string& hostName) {
  if (!RequireWebView("ClearVirtualHostNameToFolderMapping")) return;
  RecordResult(edge::View<ICoreWebView2_3>(FWebView)->ClearVirtualHostNameToFolderMapping(AsWide(hostName.c_str())));
}

void TCustomLumiqEdgeBrowser::OpenDevToolsWindow() {
  if (RequireWebView("OpenDevToolsWindow")) RecordResult(FWebView->OpenDevToolsWindow());
}
void TCustomLumiqEdgeBrowser::OpenDefaultDownloadDialog() {
  // A missing web view leads to an error line and a quiet return, a web view without the needed
  // interface version to EIntfCastError. The same holds for the other window operations that go
  // through View.
  if (RequireWebView("OpenDefaultDownloadDialog"))
    RecordResult(edge::View<ICoreWebView2_9>(FWebView)->OpenDefaultDownloadDialog());
}
void TCustomLumiqEdgeBrowser::CloseDefaultDownloadDialog() {
  if (RequireWebView("CloseDefaultDownloadDialog"))
    RecordResult(edge::View<ICoreWebView2_9>(FWebView)->CloseDefaultDownloadDialog());
}
void TCustomLumiqEdgeBrowser::OpenTaskManagerWindow() {
  if (RequireWebView("OpenTaskManagerWindow"))
    RecordResult(edge::View<ICoreWebView2_6>(FWebView)->OpenTaskManagerWindow());
}

// ---- engine objects for the automation wrappers ---------------------------------------------

void TCustomLumiqEdgeBrowser::GetCookieManager(ComPtr<ICoreWebView2CookieManager>& CookieManager) {
  // Without a web view the caller's pointer is left untouched, so pass in an empty one and test it
  // afterwards.
  if (RequireWebView("GetCookieManager"))
    RecordResult(edge::View<ICoreWebView2_2>(FWebView)->get_CookieManager(CookieManager.put()));
}
void TCustomLumiqEdgeBrowser::GetEnvironment(ComPtr<ICoreWebView2Environment>& Environment) {
  // The web view is asked for its environment; FEnvironment is not consulted.
  if (RequireWebView("GetEnvironment"))
    RecordResult(edge::View<ICoreWebView2_2>(FWebView)->get_Environment(Environment.put()));
}
void TCustomLumiqEdgeBrowser::GetProfile(ComPtr<ICoreWebView2Profile>& Profile) {
  if (RequireWebView("GetProfile")) RecordResult(edge::View<ICoreWebView2_13>(FWebView)->get_Profile(Profile.put()));
}

void TCustomLumiqEdgeBrowser::AddWebResourceRequestedFilter(const std::u16string& URL,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext) {
  // Filters are not remembered: one added before the web view exists is lost without a log line.
  // Add them once it has been created.
  if (FWebView) RecordResult(FWebView->AddWebResourceRequestedFilter(AsWide(URL.c_str()), ResourceContext));
}
void TCustomLumiqEdgeBrowser::RemoveWebResourceRequestedFilter(const std::u16string& URL,
                                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext) {
  // Removal needs the same pair of URL pattern and context that was used to add the filter.
  if (FWebView) RecordResult(FWebView->RemoveWebResourceRequestedFilter(AsWide(URL.c_str()), ResourceContext));
}

}  // namespace lumiq
