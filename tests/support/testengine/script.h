// The test engine's control surface. The test engine is an in-process implementation of the engine
// interfaces with scripted answers; a test configures it here before creation and fires engine
// events through it afterwards. Every completion and every fired event is delivered through the
// calling thread's queue (lumiq::PostTask), never during the call that started it, so a test pumps
// the queue (lumiq::DispatchPendingMessages or lumiq::PumpUntil) to see them arrive.
//
// The library exports the loader's four entry points under their own names, so the component can
// load it as its loader library (bin/testengine/WebView2Loader.dll links to it).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/WebView2.h"

namespace lumiq::testengine {

// What the engine received when it was asked for an environment and a controller.
struct CreationRecord {
  int environmentRequests = 0;
  std::u16string browserExecutableFolder;
  std::u16string userDataFolder;
  bool hadOptions = false;
  std::u16string additionalBrowserArguments;
  std::u16string language;
  std::u16string targetCompatibleBrowserVersion;
  bool allowSingleSignOn = false;
  int controllerRequests = 0;
  HWND parentWindow = nullptr;
  bool hadControllerOptions = false;
  std::u16string profileName;
  bool inPrivateMode = false;
};

struct ScriptResult {
  HRESULT errorCode = S_OK;
  std::u16string json = u"null";
};

struct EngineScript {
  // Creation chain. A *CallResult is what the request itself returns (a failure means no completion
  // follows); a *Completion is the error code the completion handler receives.
  HRESULT environmentCallResult = S_OK;
  HRESULT environmentCompletion = S_OK;
  HRESULT controllerCallResult = S_OK;
  HRESULT controllerCompletion = S_OK;
  std::u16string browserVersion = u"156.0.7000.0";
  UINT32 browserProcessId = 4242;

  // Interfaces the engine does not offer: QueryInterface answers E_NOINTERFACE for them.
  std::vector<IID> missingInterfaces;
  template <class I>
  void Hide() { missingInterfaces.push_back(IID_OF(I)); }

  // Single calls that fail: method name as declared ("Navigate", "get_Settings") -> result.
  std::map<std::string, HRESULT, std::less<>> failures;
  void Fail(std::string method, HRESULT hr = E_FAIL) { failures[std::move(method)] = hr; }

  // Every engine method called, in order, by its declared name.
  std::vector<std::string> calls;
  bool Called(std::string_view method) const;

  // Navigation: Navigate and NavigateToString raise NavigationStarting, then (unless a handler
  // cancelled) SourceChanged, ContentLoading, HistoryChanged, DOMContentLoaded and
  // NavigationCompleted with these results, each from its own queued task.
  bool autoNavigate = true;
  bool navigationSucceeds = true;
  COREWEBVIEW2_WEB_ERROR_STATUS navigationErrorStatus = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;

  // Answers of the asynchronous operations.
  std::function<ScriptResult(std::u16string_view script)> executeScript;
  std::function<ScriptResult(std::u16string_view method, std::u16string_view params)> devToolsMethod;
  HRESULT capturePreviewResult = S_OK;
  HRESULT printToPdfResult = S_OK;
  BOOL printToPdfSuccess = TRUE;
  HRESULT clearBrowsingDataResult = S_OK;

  // What the engine was handed.
  CreationRecord creation;
  std::vector<std::u16string> scripts;            // ExecuteScript, web view and frames
  std::vector<std::u16string> postedWebMessages;  // as JSON or string, as posted
  std::vector<std::u16string> printedFiles;
  // Scripts added for new documents and not removed: identifier and source.
  std::vector<std::pair<std::u16string, std::u16string>> documentScripts;
  std::vector<std::u16string> devToolsSessions;  // named by CallDevToolsProtocolMethodForSession
  std::vector<ComPtr<ICoreWebView2WebResourceRequest>> navigatedRequests;  // NavigateWithWebResourceRequest
  std::vector<COREWEBVIEW2_BROWSING_DATA_KINDS> clearedDataKinds;

  // Objects the engine made last; empty before creation.
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;

  // Back to a fresh engine: every answer to its default, every record and held object dropped.
  void Reset();
};

// One script per process, used from the user-interface thread.
EngineScript& Script();

// Raises the named event of a test-engine object (web view, controller, frame, download operation,
// developer-protocol receiver) from a queued task, with args handed to every subscribed handler.
// The event name is the one of its add_ method ("NavigationStarting", "GotFocus", ...). Events of a
// closed web view or controller reach nobody. False when source is not a test-engine object.
bool Fire(IUnknown* source, std::string_view event, IUnknown* args = nullptr);

// ---- event arguments --------------------------------------------------------------------------
// Each Make* returns a new argument object; a test fires it and reads back through the engine
// interface what the handler wrote into it.

using HeaderList = std::vector<std::pair<std::u16string, std::u16string>>;

struct NavigationStartingData {
  std::u16string uri = u"https://example.test/";
  BOOL isUserInitiated = FALSE;
  BOOL isRedirected = FALSE;
  UINT64 navigationId = 1;
  HeaderList requestHeaders;
};
ComPtr<ICoreWebView2NavigationStartingEventArgs2> MakeNavigationStartingArgs(const NavigationStartingData& data);

struct NavigationCompletedData {
  BOOL isSuccess = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS webErrorStatus = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 navigationId = 1;
};
ComPtr<ICoreWebView2NavigationCompletedEventArgs> MakeNavigationCompletedArgs(const NavigationCompletedData& data);
ComPtr<ICoreWebView2SourceChangedEventArgs> MakeSourceChangedArgs(BOOL isNewDocument);
ComPtr<ICoreWebView2ContentLoadingEventArgs> MakeContentLoadingArgs(BOOL isErrorPage, UINT64 navigationId);
ComPtr<ICoreWebView2DOMContentLoadedEventArgs> MakeDOMContentLoadedArgs(UINT64 navigationId);

struct NewWindowRequestedData {
  std::u16string uri = u"https://example.test/popup";
  std::u16string name;
  BOOL isUserInitiated = TRUE;
};
ComPtr<ICoreWebView2NewWindowRequestedEventArgs2> MakeNewWindowRequestedArgs(const NewWindowRequestedData& data);

struct WebMessageData {
  std::u16string source = u"https://example.test/";
  std::u16string json = u"\"hello\"";
  std::optional<std::u16string> asString = u"hello";  // empty: the message is not a string
};
ComPtr<ICoreWebView2WebMessageReceivedEventArgs> MakeWebMessageReceivedArgs(const WebMessageData& data);

struct ScriptDialogData {
  std::u16string uri = u"https://example.test/";
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  std::u16string message;
  std::u16string defaultText;
};
// Accepted() on the returned object's engine tells whether the dialog was accepted: read it with
// DialogAccepted.
ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> MakeScriptDialogOpeningArgs(const ScriptDialogData& data);
bool DialogAccepted(ICoreWebView2ScriptDialogOpeningEventArgs* args);

struct PermissionData {
  std::u16string uri = u"https://example.test/";
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  BOOL isUserInitiated = TRUE;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE;
  BOOL savesInProfile = TRUE;
};
ComPtr<ICoreWebView2PermissionRequestedEventArgs3> MakePermissionRequestedArgs(const PermissionData& data);

struct ProcessFailedData {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  int exitCode = 1;
  std::u16string description;
  HeaderList frames;  // name and source of each frame of the failed process
};
ComPtr<ICoreWebView2ProcessFailedEventArgs2> MakeProcessFailedArgs(const ProcessFailedData& data);

ComPtr<ICoreWebView2MoveFocusRequestedEventArgs> MakeMoveFocusRequestedArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason);

struct AcceleratorKeyData {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT virtualKey = 0;
  INT lParam = 0;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
};
ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs> MakeAcceleratorKeyPressedArgs(const AcceleratorKeyData& data);

// A cookie manager and a profile of the test engine on their own, without a web view; their
// completions arrive through the queue like those of a web view's own.
ComPtr<ICoreWebView2CookieManager> MakeCookieManager();
ComPtr<ICoreWebView2Profile3> MakeProfile(std::u16string name, bool inPrivate);

// A new frame object of the test engine; fire its own events with Fire(frame, ...).
ComPtr<ICoreWebView2Frame2> MakeFrame(std::u16string name);
ComPtr<ICoreWebView2FrameCreatedEventArgs> MakeFrameCreatedArgs(ICoreWebView2Frame* frame);

struct DownloadData {
  std::u16string uri = u"https://example.test/file.zip";
  std::u16string resultFilePath = u"/tmp/file.zip";
  std::u16string mimeType = u"application/zip";
  std::u16string contentDisposition;
  INT64 totalBytesToReceive = 1024;
  INT64 bytesReceived = 0;
  std::u16string estimatedEndTime = u"2030-01-01T00:00:00.000Z";
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
};
// A new download operation; fire its progress events with Fire(operation, ...).
ComPtr<ICoreWebView2DownloadOperation> MakeDownloadOperation(const DownloadData& data);
ComPtr<ICoreWebView2DownloadStartingEventArgs> MakeDownloadStartingArgs(ICoreWebView2DownloadOperation* operation);

struct WebResourceData {
  std::u16string uri = u"https://example.test/";
  std::u16string method = u"GET";
  HeaderList requestHeaders;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  int statusCode = 200;
  std::u16string reasonPhrase = u"OK";
  HeaderList responseHeaders;
};
ComPtr<ICoreWebView2WebResourceRequestedEventArgs> MakeWebResourceRequestedArgs(const WebResourceData& data);
ComPtr<ICoreWebView2WebResourceResponseReceivedEventArgs> MakeWebResourceResponseReceivedArgs(
    const WebResourceData& data);
ComPtr<ICoreWebView2HttpRequestHeaders> MakeRequestHeaders(const HeaderList& headers);
ComPtr<ICoreWebView2HttpResponseHeaders> MakeResponseHeaders(const HeaderList& headers);

struct CertificateData {
  std::u16string subject = u"CN=Test";
  std::u16string issuer = u"CN=Test CA";
  double validFrom = 1700000000;
  double validTo = 1800000000;
  std::u16string serialNumber = u"01";
  std::u16string displayName = u"Test";
  std::u16string pem = u"-----BEGIN CERTIFICATE-----\nTEST\n-----END CERTIFICATE-----\n";
  COREWEBVIEW2_CLIENT_CERTIFICATE_KIND kind = COREWEBVIEW2_CLIENT_CERTIFICATE_KIND_OTHER;
  std::vector<std::u16string> issuerChain;  // PEM texts, the issuer first
};
struct ClientCertificateData {
  std::u16string host = u"example.test";
  int port = 443;
  BOOL isProxy = FALSE;
  std::vector<std::u16string> authorities;
  std::vector<CertificateData> certificates;
  int preselected = -1;  // index into certificates, or -1
};
ComPtr<ICoreWebView2ClientCertificateRequestedEventArgs> MakeClientCertificateRequestedArgs(
    const ClientCertificateData& data);

ComPtr<ICoreWebView2BasicAuthenticationRequestedEventArgs> MakeBasicAuthenticationRequestedArgs(
    std::u16string uri, std::u16string challenge);
ComPtr<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> MakeDevToolsProtocolEventArgs(
    std::u16string parameterObjectAsJson);

// True once Complete was called on a deferral that the test engine handed out.
bool DeferralCompleted(ICoreWebView2Deferral* deferral);

}  // namespace lumiq::testengine
