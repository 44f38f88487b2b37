// The asynchronous creation chain: environment, then controller in the component's window, then
// the web view and its settings; each attempt ends with OnCreateWebViewCompleted. Also the
// re-creation of a running engine.
#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "engine/WebView2EnvironmentOptions.h"
#include "support/SupportLog.h"

namespace lumiq {

using edge::U8;

// Brings up the browser engine as a chain of asynchronous steps, where the callback of one step
// starts the next. StartEngineCreation asks for the environment, EnvironmentCreated asks for the
// controller, and ControllerCreated takes the web view and its settings from it, then subscribes
// events, applies pending settings and navigates. The steps share the component's fields: the
// engine objects fill up along the way, and FBrowserControlState records how far the attempt got.
// CreateWebView is the guarded way in, while the Reinitialize methods enter the chain directly.
void TCustomLumiqEdgeBrowser::RaiseCreateWebViewCompleted(HRESULT result) {
  if (OnCreateWebViewCompleted) OnCreateWebViewCompleted(this, result);
}

void TCustomLumiqEdgeBrowser::CreateWebView() {
  WriteLogLine(0, std::string_view("Test if WebView2 control is OK."));
  // The system-version gate of the original platform has no counterpart here: every supported
  // system of this build runs the engine.
  if (!FWebView && FBrowserControlState != TBrowserControlState::Creating) {
    // Set before the start, because StartEngineCreation can fail at once and set Failed, which a
    // later assignment would overwrite.
    FBrowserControlState = TBrowserControlState::Creating;
    StartEngineCreation();
  }
}

void TCustomLumiqEdgeBrowser::StartEngineCreation() {
  if (LogEnabled) {
    WriteLogLine(0, std::string_view("Start async creation of the WebView2 control."));
    WriteLogLine(0, "BrowserExecutableFolder: " + U8(FBrowserExecutableFolder));
    WriteLogLine(0, "UserDataFolder: " + U8(FUserDataFolder));
  }
  // Re-creation arrives here with an engine still running, so the old one is closed before a new
  // one is requested.
  CloseWebView();
  FSizeRatio = 1.0;
  FFocusEventFlag = false;

  ComPtr<ICoreWebView2EnvironmentOptions> options;
  // One setting away from its default is enough to build the options object, which then carries
  // all four. With none set, options stays null and the environment is requested without any.
  if (!FAdditionalBrowserArguments.empty() || !FLanguage.empty() || !FTargetCompatibleBrowserVersion.empty() ||
      FAllowSingleSignOnUsingOSPrimaryAccount) {
    WriteLogLine(0, "Setting environment options: chrome flags: [" + U8(FAdditionalBrowserArguments) +
                        "] Language [" + U8(FLanguage) + "] Min. Browser version [" +
                        U8(FTargetCompatibleBrowserVersion) + "] Single Sign On " +
                        edge::BoolText(FAllowSingleSignOnUsingOSPrimaryAccount));
    options = TWebView2EnvironmentOptions::Make(FAdditionalBrowserArguments, FLanguage,
                                                FTargetCompatibleBrowserVersion,
                                                FAllowSingleSignOnUsingOSPrimaryAccount);
  }

  auto handler = edge::GuardedCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      FAlive, [this](HRESULT errorCode, ICoreWebView2Environment* environment) {
        EnvironmentCreated(errorCode, environment);
      });
  const HRESULT hr =
      CreateCoreWebView2EnvironmentWithOptions(FBrowserExecutableFolder, FUserDataFolder, options.Get(), handler.Get());
  // Covers only a request that could not be started; a failure during creation reaches
  // EnvironmentCreated through its errorCode.
  if (!RecordResult(hr)) {
    WriteLogLine(0, "Create async failed, error " + HResultText(hr));
    FBrowserControlState = TBrowserControlState::Failed;
    RaiseCreateWebViewCompleted(hr);
  }
}

// Returns S_OK on failure too: the outcome is reported through RecordResult, the state and the
// completion event, and the callback that calls this discards the return value.
HRESULT TCustomLumiqEdgeBrowser::EnvironmentCreated(HRESULT errorCode, ICoreWebView2Environment* environment) {
  // A success without an environment is a failure of the engine; it must not pass for success.
  if (SUCCEEDED(errorCode) && !environment) errorCode = E_POINTER;
  if (!RecordResult(errorCode)) {
    WriteLogLine(0, "Before adding WebView2 controller failed, error " + HResultText(errorCode));
    FBrowserControlState = TBrowserControlState::Failed;
    RaiseCreateWebViewCompleted(errorCode);
    return S_OK;
  }

  FEnvironment = environment;
  edge::KeepEnvironmentAlive(environment);

  WriteLogLine(0, "Creating WebView2Controller type = " + std::to_string(FControllerType));
  auto handler = edge::GuardedCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      FAlive, [this](HRESULT code, ICoreWebView2Controller* controller) { ControllerCreated(code, controller); });

  // Empty means that no controller was requested, which differs from a request that failed. A
  // controller type other than the two known ones also leaves it empty.
  std::optional<HRESULT> request;
  if (FControllerType == ctDefault) {
    request = environment->CreateCoreWebView2Controller(Handle(), handler.Get());
  } else if (FControllerType == ctOptions) {
    request = RequestControllerWithOptions(environment, handler.Get());
  }
  // No request made: the attempt stops here, the state stays Creating and no completion follows.
  if (!request) return S_OK;

  if (!RecordResult(*request)) {
    WriteLogLine(0, "Adding WebView2 controller failed, error " + HResultText(*request));
    FBrowserControlState = TBrowserControlState::Failed;
    RaiseCreateWebViewCompleted(*request);
  }
  return S_OK;
}

// Returns the result of starting the request, or nothing when the engine lacks
// ICoreWebView2Environment10 or yields no options object. The controller itself arrives later
// through the handler.
std::optional<HRESULT> TCustomLumiqEdgeBrowser::RequestControllerWithOptions(
    ICoreWebView2Environment* environment, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  const ComPtr<ICoreWebView2Environment10> environment10 =
      ComPtr<ICoreWebView2Environment>(environment).try_query<ICoreWebView2Environment10>();
  if (!environment10) {
    WriteLogLine(0, std::string_view("Unable to cast WebEnvironment10 for WebView2 controllerOptions"));
    return std::nullopt;
  }
  ComPtr<ICoreWebView2ControllerOptions> options;
  const HRESULT hr = environment10->CreateCoreWebView2ControllerOptions(options.put());
  if (FAILED(hr)) {
    WriteLogLine(0, "Creating WebView2 controllerOptions failed, error " + HResultText(hr));
    return std::nullopt;
  }
  if (!options) return std::nullopt;

  // Kept so that GetInPrivateMode and GetProfileName can answer from the options actually used.
  FControllerOptions = options;
  TWebView2ControllerOptions wrapper(options.Get());
  // The options must be complete before the controller is requested with them below; the engine's
  // defaults stand for whatever is not set here.
  if (FInPrivateMode) {
    WriteLogLine(0, std::string_view("WebView2 controllerOption InPrivateMode = True"));
    wrapper.SetInPrivateMode(true);
  }
  if (!FProfileName.empty()) {
    WriteLogLine(0, "WebView2 controllerOptions ProfileName = " + U8(FProfileName));
    wrapper.SetProfileName(FProfileName);
  }
  return environment10->CreateCoreWebView2ControllerWithOptions(Handle(), options.Get(), handler);
}

HRESULT TCustomLumiqEdgeBrowser::ControllerCreated(HRESULT errorCode, ICoreWebView2Controller* controller) {
  if (SUCCEEDED(errorCode) && !controller) errorCode = E_POINTER;
  if (!RecordResult(errorCode)) {
    WriteLogLine(0, "CreateAsync completion failed, error " + HResultText(errorCode));
    FBrowserControlState = TBrowserControlState::Failed;
    RaiseCreateWebViewCompleted(LastErrorCode());
    return S_OK;
  }

  FController = controller;
  ComPtr<ICoreWebView2> webView;
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = controller->get_CoreWebView2(webView.put());
  if (SUCCEEDED(hr) && !webView) hr = E_POINTER;
  // hr runs through both steps: without a web view the settings are not asked for, and the test
  // below catches a failure of either.
  if (RecordResult(hr)) {
    hr = webView->get_Settings(settings.put());
    if (SUCCEEDED(hr) && !settings) hr = E_POINTER;
    RecordResult(hr);
  }
  if (FAILED(hr)) {
    WriteLogLine(0, "WebView2 not associated with the controller, error " + HResultText(hr));
    RaiseCreateWebViewCompleted(hr);
    return S_OK;
  }

  // Stored only after both were obtained, so this method never leaves a web view without its
  // settings.
  FWebView = webView;
  FSettings = settings;
  // A new flag object for each web view; holders of an earlier one are not affected by this value.
  FSubscriptionsLive = std::make_shared<bool>(true);
  if (LogEnabled) {
    WriteLogLine(0, "CreateAsync Success " + HandleText(FHandle));
    WriteLogLine(0, "WebView2 version " + U8(BrowserVersionInfo()));
  }
  FBrowserControlState = TBrowserControlState::Created;
  // The host's handler runs here, with the state already Created but before events are subscribed
  // and pending settings applied. It may change the component, which is why the fields are tested
  // again before Resize.
  RaiseCreateWebViewCompleted(errorCode);
  CreateEvents();
  if (FWebView && FController) Resize();
  ApplyPendingSettings();
  // Comes last, so that this navigation already runs with the events subscribed and the settings
  // applied.
  if (!FLastURI.empty()) Navigate(FLastURI);
  return S_OK;
}

void TCustomLumiqEdgeBrowser::ReinitializeWebView() {
  // The address must be read before StartEngineCreation closes the web view; ControllerCreated
  // navigates back to it. Without a web view, the address remembered earlier stays.
  if (FWebView) FLastURI = LocationURL();
  StartEngineCreation();
}

void TCustomLumiqEdgeBrowser::ReinitializeWebViewWithNewBrowser() {
  CloseBrowserProcess();
  ReinitializeWebView();
}

// All four are needed because they are filled at different steps: the environment in the first
// callback, the other three in the second.
bool TCustomLumiqEdgeBrowser::WebViewCreated() const { return FEnvironment && FController && FWebView && FSettings; }

bool TCustomLumiqEdgeBrowser::GetInPrivateMode() const {
  // Once an options object exists it takes precedence over the field, so a later change of the
  // field does not show here.
  if (FControllerOptions) return TWebView2ControllerOptions(FControllerOptions.Get()).GetInPrivateMode();
  return FInPrivateMode;
}

std::u16string TCustomLumiqEdgeBrowser::GetProfileName() const {
  if (FControllerOptions) return TWebView2ControllerOptions(FControllerOptions.Get()).GetProfileName();
  return FProfileName;
}

}  // namespace lumiq
