// The browser component: a window that owns one engine (environment, controller, web view and its
// settings). It finds and loads the engine's loader library, creates the engine asynchronously,
// keeps the settings the owner makes before the engine exists and pushes them into it, forwards
// operations, and turns the engine's events into its own events.
//
// The implementation is split by capability: EdgeLoader.cpp (loader search and entry points),
// EdgeCreation.cpp (creation chain), EdgeSettings.cpp, EdgeOperations.cpp, EdgeWindow.cpp (window,
// layout, focus, close), EdgeSubscriptions.cpp (engine events), EdgeCapture.cpp (page images).
//
// Everything runs on the thread that created the component, the host's user-interface thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/EdgeEventArgs.h"
#include "engine/LoaderFile.h"
#include "engine/WebView2.h"
#include "engine/WebView2ControllerOptions.h"

namespace lumiq {

// The loader library's file name on this platform, and the folder under "InstallPath" that holds
// this build's copy of it.
inline constexpr const char16_t* kLoaderFileName = edge::kLoaderLayout.fileName.data();
inline constexpr const char16_t* kPlatformFolderName = edge::kLoaderLayout.platformFolder.data();
inline constexpr const char16_t* kDefaultTargetCompatibleBrowserVersion = u"95.0.1020.44";
inline constexpr const char16_t* kProductRegistryKey = u"Software\\Quenby Solutions\\Lumiq2";

// Window messages the component handles besides the ones of the platform's window layer.
inline constexpr UINT WM_SYSCOMMAND_MESSAGE = 0x0112;
inline constexpr WPARAM SC_MINIMIZE_COMMAND = 0xF020;
inline constexpr WPARAM SC_RESTORE_COMMAND = 0xF120;

class TCustomLumiqEdgeBrowser {
 public:
  // parent: the window the component's own window is created in (nullptr: a top-level window).
  explicit TCustomLumiqEdgeBrowser(HWND parent = nullptr);
  virtual ~TCustomLumiqEdgeBrowser();
  TCustomLumiqEdgeBrowser(const TCustomLumiqEdgeBrowser&) = delete;
  TCustomLumiqEdgeBrowser& operator=(const TCustomLumiqEdgeBrowser&) = delete;

  // ---- loader and environment ----------------------------------------------------------------
  // Loads the loader library once per process and resolves its entry points. May throw EEdgeError
  // when a candidate is built for another architecture than this process.
  bool CheckWebView2Loaded();
  bool WebViewLoaderCustomLocation();
  HRESULT CreateCoreWebView2EnvironmentWithOptions(const std::u16string& BrowserExecutableFolder,
                                                   const std::u16string& UserDataFolder,
                                                   ICoreWebView2EnvironmentOptions* EnvironmentOptions,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
  HRESULT CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
  HRESULT GetCoreWebView2BrowserVersionString(const std::u16string& BrowserExecutableFolder, std::u16string& VersionInfo);
  HRESULT CompareBrowserVersions(const std::u16string& Version1, const std::u16string& Version2, int& AResult);
  std::u16string RegistryParam(const std::u16string& sParam);
  static std::u16string WebView2LoaderLocation();
  static std::u16string WebView2LoaderVersion();

  // ---- creation ------------------------------------------------------------------------------
  void InitializeDefaults();
  void CreateWebView();
  void ReinitializeWebView();
  void ReinitializeWebViewWithNewBrowser();
  void CloseWebView();
  void CloseBrowserProcess();
  TBrowserControlState BrowserControlState() const { return FBrowserControlState; }
  bool WebViewCreated() const;

  // Creation parameters.
  std::u16string GetBrowserExecutableFolder() const { return FBrowserExecutableFolder; }
  void SetBrowserExecutableFolder(std::u16string v) { FBrowserExecutableFolder = std::move(v); }
  std::u16string GetUserDataFolder() const { return FUserDataFolder; }
  void SetUserDataFolder(std::u16string v) { FUserDataFolder = std::move(v); }
  std::u16string GetWebView2LoaderPath() const { return FWebView2LoaderPath; }
  void SetWebView2LoaderPath(std::u16string v) { FWebView2LoaderPath = std::move(v); }
  std::u16string GetAdditionalBrowserArguments() const { return FAdditionalBrowserArguments; }
  void SetAdditionalBrowserArguments(std::u16string v) { FAdditionalBrowserArguments = std::move(v); }
  std::u16string GetLanguage() const { return FLanguage; }
  void SetLanguage(std::u16string v) { FLanguage = std::move(v); }
  std::u16string GetTargetCompatibleBrowserVersion() const { return FTargetCompatibleBrowserVersion; }
  void SetTargetCompatibleBrowserVersion(std::u16string v) { FTargetCompatibleBrowserVersion = std::move(v); }
  bool GetAllowSingleSignOnUsingOSPrimaryAccount() const { return FAllowSingleSignOnUsingOSPrimaryAccount; }
  void SetAllowSingleSignOnUsingOSPrimaryAccount(bool v) { FAllowSingleSignOnUsingOSPrimaryAccount = v; }
  int GetControllerType() const { return FControllerType; }
  void SetControllerType(int v) { FControllerType = v; }
  // Read the controller options while they are held, the stored values otherwise.
  bool GetInPrivateMode() const;
  void SetInPrivateMode(bool v) { FInPrivateMode = v; }
  std::u16string GetProfileName() const;
  void SetProfileName(std::u16string v) { FProfileName = std::move(v); }

  // Engine references (empty while not held).
  ICoreWebView2Environment* EnvironmentInterface() const { return FEnvironment.Get(); }
  ICoreWebView2Controller* ControllerInterface() const { return FController.Get(); }
  ICoreWebView2ControllerOptions* ControllerOptionsInterface() const { return FControllerOptions.Get(); }
  ICoreWebView2* DefaultInterface() const { return FWebView.Get(); }
  ICoreWebView2Settings* SettingsInterface() const { return FSettings.Get(); }
  std::u16string GetLastURI() const { return FLastURI; }

  // ---- results and errors --------------------------------------------------------------------
  bool RecordResult(HRESULT hr);
  HRESULT LastErrorCode() const;
  std::u16string LastErrorMessage() const { return FLastErrorMessage; }
  void WriteErrorLogLine(const std::string& sLine);
  static LPWSTR AllocateEmptyString();
  static LPWSTR coTaskCopyString(const std::u16string& Value);
  void IsDestroyed() {}

  // ---- settings ------------------------------------------------------------------------------
  bool GetBuiltInErrorPageEnabled();
  void SetBuiltInErrorPageEnabled(bool v);
  bool GetDefaultContextMenusEnabled();
  void SetDefaultContextMenusEnabled(bool v);
  bool GetDefaultScriptDialogsEnabled();
  void SetDefaultScriptDialogsEnabled(bool v);
  bool GetDevToolsEnabled();
  void SetDevToolsEnabled(bool v);
  bool GetVisibleEnabled();
  void SetVisibleEnabled(bool v);
  bool GetScriptEnabled();
  void SetScriptEnabled(bool v);
  bool GetStatusBarEnabled();
  void SetStatusBarEnabled(bool v);
  bool GetWebMessageEnabled();
  void SetWebMessageEnabled(bool v);
  bool GetZoomControlEnabled();
  void SetZoomControlEnabled(bool v);
  std::u16string GetUserAgent();
  void SetUserAgent(const std::u16string& v);
  bool GetBrowserAcceleratorKeysEnabled();
  void SetBrowserAcceleratorKeysEnabled(bool v);
  bool GetGeneralAutofillEnabled();
  void SetGeneralAutofillEnabled(bool v);
  bool GetPasswordAutosaveEnabled();
  void SetPasswordAutosaveEnabled(bool v);
  bool GetMuted();
  void SetMuted(bool v);
  COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT GetDefaultDownloadDialogCornerAlignment();
  void SetDefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT v);
  void ApplyPendingSettings();

  // ---- read-only state -----------------------------------------------------------------------
  bool CanGoBack();
  bool CanGoForward();
  bool ContainsFullScreenElement();
  std::u16string DocumentTitle();
  std::u16string LocationURL();
  std::u16string StatusBarText();
  bool IsDocumentPlayingAudio();
  bool IsDefaultDownloadDialogOpen();
  bool IsSuspended();
  UINT32 BrowserProcessID();
  std::u16string BrowserVersionInfo();
  double GetZoomFactor();
  void SetZoomFactor(double v);

  // ---- operations ----------------------------------------------------------------------------
  bool Navigate(const std::u16string& AUri);
  bool NavigateToString(const std::u16string& AHTMLContent);
  bool NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* Request);
  void GoBack();
  void GoForward();
  void Refresh();
  void Stop();
  void ExecuteScript(const std::u16string& JavaScript);
  void CallDevToolsProtocolMethod(const std::u16string& methodName, const std::u16string& parametersAsJson);
  void PrintToPdfAsync(const std::u16string& ResultFilePath, ICoreWebView2PrintSettings* printSettings);
  void PostWebMessageAsJson(const std::u16string& webMessageAsJson);
  void PostWebMessageAsString(const std::u16string& webMessageAsString);
  void SetVirtualHostNameToFolderMapping(const std::u16string& hostName, const std::u16string& folderPath,
                                         COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind);
  void ClearVirtualHostNameToFolderMapping(const std::u16string& hostName);
  void OpenDevToolsWindow();
  void OpenDefaultDownloadDialog();
  void CloseDefaultDownloadDialog();
  void OpenTaskManagerWindow();
  void GetCookieManager(ComPtr<ICoreWebView2CookieManager>& CookieManager);
  void GetEnvironment(ComPtr<ICoreWebView2Environment>& Environment);
  void GetProfile(ComPtr<ICoreWebView2Profile>& Profile);
  void AddWebResourceRequestedFilter(const std::u16string& URL, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext);
  void RemoveWebResourceRequestedFilter(const std::u16string& URL, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext);
  // The page as an image, into a file created (or emptied) for it, or into the host's stream from
  // its start; OnCapturePreviewCompleted reports the engine's result. Nothing without a web view.
  void CapturePreview(const std::u16string& AFilename, TCapturePreviewFormat PreviewFormat);
  void CapturePreview(IStream* Stream, TCapturePreviewFormat PreviewFormat);

  // ---- developer-protocol subscriptions ------------------------------------------------------
  void AddDevToolsProtocolEventReceived(const std::u16string& CDPEventName);
  void RemoveDevToolsProtocolEventReceived(const std::u16string& CDPEventName);
  bool HasDevToolsProtocolSubscription(const std::u16string& CDPEventName) const;

  // ---- window, layout and focus --------------------------------------------------------------
  // The component's window, created on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  // Moves the component into another parent window; an existing window is re-created there, which
  // re-creates a running engine in it.
  void SetParentWindow(HWND parent);
  void RecreateWnd();
  void SetBounds(int left, int top, int width, int height);
  void SetVisible(bool visible);
  double GetSizeRatio() const { return FSizeRatio; }
  void SetSizeRatio(double v);
  void Resize();
  void MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON Reason);
  void SetFocus();
  void FocusNextObject();
  void FocusPreviousObject();
  HWND NextFocusWindowHandle() const { return FNextFocusWindowHandle; }
  HWND PreviousFocusWindowHandle() const { return FPreviousFocusWindowHandle; }
  void SetNextFocusWindowHandle(HWND Value) { FNextFocusWindowHandle = Value; }
  void SetPreviousFocusWindowHandle(HWND Value) { FPreviousFocusWindowHandle = Value; }
  DWORD LastWindowsError() const { return FLastWindowsError; }
  // The component's window procedure; public so that a test can send messages through it.
  LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // ---- events --------------------------------------------------------------------------------
  TWebViewStatusEvent OnCreateWebViewCompleted;
  TExecuteScriptEvent OnExecuteScript;
  TCallDevToolsProtocolMethodEvent OnCallDevToolsProtocolMethod;
  TPrintToPdfCompletedEvent OnPrintToPdfCompleted;
  TWebViewStatusEvent OnCapturePreviewCompleted;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  TNavigationStartingEvent OnNavigationStarting;
  TNavigationCompletedEvent OnNavigationCompleted;
  TSourceChangedEvent OnSourceChanged;
  THistoryChangedEvent OnHistoryChanged;
  TContentLoadingEvent OnContentLoading;
  TDocumentTitleChangedEvent OnDocumentTitleChanged;
  TNewWindowRequestedEvent OnNewWindowRequested;
  TNavigationStartingEvent OnFrameNavigationStarting;
  TNavigationCompletedEvent OnFrameNavigationCompleted;
  TWebResourceRequestedEvent OnWebResourceRequested;
  TScriptDialogOpeningEvent OnScriptDialogOpening;
  TStatusBarTextChangedEvent OnStatusBarTextChanged;
  TPermissionRequestedEvent OnPermissionRequested;
  TProcessFailedEvent OnProcessFailed;
  TWebMessageReceivedEvent OnWebMessageReceived;
  TContainsFullScreenElementChangedEvent OnContainsFullScreenElementChanged;
  TNotifyEvent OnWindowCloseRequested;
  TZoomFactorChangedEvent OnZoomFactorChanged;
  TAcceleratorKeyPressedEvent OnAcceleratorKeyPressed;
  TWebResourceResponseReceivedEvent OnWebResourceResponseReceived;
  TDOMContentLoadedEvent OnDOMContentLoaded;
  TDownloadStartingEvent OnDownloadStarting;
  TFrameCreatedEvent OnFrameCreated;
  TClientCertificateRequestedEvent OnClientCertificateRequested;
  TBasicAuthenticationRequestedEvent OnBasicAuthenticationRequested;
  TIsDefaultDownloadDialogOpenChangedEvent OnIsDefaultDownloadDialogOpenChanged;
  TIsDocumentPlayingAudioChangedEvent OnIsDocumentPlayingAudioChanged;
  TIsMutedChangedEvent OnIsMutedChanged;
  TDevToolsProtocolEventReceivedEvent OnDevToolsProtocolEventReceived;

 protected:
  virtual void CreateWnd();
  virtual void DoEnter();
  virtual void DoExit();

 private:
  struct StoredSettings {
    bool BuiltInErrorPageEnabled = true;
    bool DefaultContextMenusEnabled = true;
    bool DefaultScriptDialogsEnabled = true;
    bool DevToolsEnabled = true;
    bool VisibleEnabled = true;
    bool ScriptEnabled = true;
    bool StatusBarEnabled = true;
    bool WebMessageEnabled = true;
    bool ZoomControlEnabled = true;
    std::u16string UserAgent;
    bool BrowserAcceleratorKeysEnabled = true;
    bool GeneralAutofillEnabled = true;
    bool PasswordAutosaveEnabled = false;
    bool Muted = false;
    COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT DefaultDownloadDialogCornerAlignment =
        COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_RIGHT;
  };
  using Token = std::optional<EventRegistrationToken>;

  // EdgeLoader.cpp
  bool LoadFromInstallPath();
  void LoadLoaderLibrary(const std::u16string& path);
  std::u16string ReadSettingString(const std::u16string& name);
  // EdgeCreation.cpp
  void StartEngineCreation();
  HRESULT EnvironmentCreated(HRESULT errorCode, ICoreWebView2Environment* environment);
  HRESULT ControllerCreated(HRESULT errorCode, ICoreWebView2Controller* controller);
  std::optional<HRESULT> RequestControllerWithOptions(ICoreWebView2Environment* environment,
                                                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  void RaiseCreateWebViewCompleted(HRESULT result);
  // EdgeSubscriptions.cpp
  void CreateEvents();
  void RemoveWebViewEvents();
  void RemoveDevToolsEvents();
  void RemoveControllerEvents();
  void MoveFocusOut(ICoreWebView2MoveFocusRequestedEventArgs* args);
  // EdgeWindow.cpp
  void HandOverFocus(HWND target);
  void VisibilityChanged(bool visible);
  // EdgeOperations.cpp
  bool RequireWebView(const char* operation);
  // EdgeCapture.cpp
  void CapturePreviewInto(IStream* stream, TCapturePreviewFormat format);

  // Creation parameters.
  std::u16string FBrowserExecutableFolder;
  std::u16string FUserDataFolder;
  std::u16string FWebView2LoaderPath;
  std::u16string FAdditionalBrowserArguments;
  std::u16string FLanguage;
  std::u16string FTargetCompatibleBrowserVersion = kDefaultTargetCompatibleBrowserVersion;
  bool FAllowSingleSignOnUsingOSPrimaryAccount = false;
  int FControllerType = ctDefault;
  bool FInPrivateMode = false;
  std::u16string FProfileName;

  TBrowserControlState FBrowserControlState = TBrowserControlState::None;
  ComPtr<ICoreWebView2Environment> FEnvironment;
  ComPtr<ICoreWebView2Controller> FController;
  ComPtr<ICoreWebView2ControllerOptions> FControllerOptions;
  ComPtr<ICoreWebView2> FWebView;
  ComPtr<ICoreWebView2Settings> FSettings;
  std::u16string FLastURI;

  mutable std::mutex FLock;
  HRESULT FLastErrorCode = S_OK;
  std::u16string FLastErrorMessage;

  StoredSettings FStored;
  double FSizeRatio = 1.0;

  HWND FParentWindow = nullptr;
  HWND FHandle = nullptr;
  bool FVisible = true;
  bool FDestroying = false;
  HWND FNextFocusWindowHandle = nullptr;
  HWND FPreviousFocusWindowHandle = nullptr;
  DWORD FLastWindowsError = 0;
  bool FFocusEventFlag = false;

  // Subscription tokens, one per engine event; empty when not subscribed.
  Token FNavigationStartingToken, FNavigationCompletedToken, FSourceChangedToken, FHistoryChangedToken,
      FContentLoadingToken, FDocumentTitleChangedToken, FNewWindowRequestedToken, FFrameNavigationStartingToken,
      FFrameNavigationCompletedToken, FWebResourceRequestedToken, FScriptDialogOpeningToken,
      FStatusBarTextChangedToken, FPermissionRequestedToken, FProcessFailedToken, FWebMessageReceivedToken,
      FContainsFullScreenElementChangedToken, FWindowCloseRequestedToken, FZoomFactorChangedToken,
      FMoveFocusRequestedToken, FAcceleratorKeyPressedToken, FGotFocusToken, FLostFocusToken,
      FWebResourceResponseReceivedToken, FDOMContentLoadedToken, FDownloadStartingToken, FFrameCreatedToken,
      FClientCertificateRequestedToken, FBasicAuthenticationRequestedToken,
      FIsDefaultDownloadDialogOpenChangedToken, FIsDocumentPlayingAudioChangedToken, FIsMutedChangedToken;
  std::map<std::u16string, EventRegistrationToken> FDevToolsProtocolEventReceivedTokenMap;
  // Shared with every handler of the current subscriptions and cleared on close, so that an engine
  // that still calls a handler after its removal reaches nothing.
  std::shared_ptr<bool> FSubscriptionsLive;
  // Shared with every completion handler; gone with the component, so that a completion arriving
  // after destruction reaches nothing.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The published component that the control places on its form.
class TLumiqEdgeBrowser : public TCustomLumiqEdgeBrowser {
 public:
  using TCustomLumiqEdgeBrowser::TCustomLumiqEdgeBrowser;
};

}  // namespace lumiq
