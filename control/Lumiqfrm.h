// The control object that hosts site: a form (a virtual window) carrying one browser component,
// the dual interface ILumiq, the outgoing interface ILumiqEvents through one connection point, and
// the document-host services that document objects bind to.
//
// The implementation is split by capability: LumiqControl.cpp (construction, siting, user data
// folder, start banner, destruction), LumiqOperations.cpp (the ILumiq members), LumiqSync.cpp (the
// synchronous members), LumiqEvents.cpp (engine events relayed to the host), LumiqOutput.cpp (the
// built-in pages and the outputs).
//
// Everything runs on the thread that created the control, the host's user-interface thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "LumiqAx2_TLB.h"
#include "engine/LumiqWebView2.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "scripting/DocumentHost.h"
#include "scripting/ScriptCodec.h"

namespace lumiq {

namespace scripting {
class TLumiqDocument;
}
class TLumiqOleObject;

// The file name this build of the control carries; the about page, RegisteredPath and VersionString
// look the module up by it.
#if defined(_WIN64)
inline constexpr const char16_t* kOwnModuleName = u"Lumiq-2.0-x64.dll";
#elif defined(_WIN32)
inline constexpr const char16_t* kOwnModuleName = u"Lumiq-2.0-x86.dll";
#else
inline constexpr const char16_t* kOwnModuleName = u"Lumiq-2.0-x64.so";
#endif

// Design size of the control's form.
inline constexpr int kFormWidth = 995;
inline constexpr int kFormHeight = 509;

// The form's own properties that hosts read and write through ILumiq; the virtual window has no
// pixels, so they are kept as values.
struct TFormProperties {
  VARIANT_BOOL AutoScroll = VARIANT_FALSE;
  VARIANT_BOOL AutoSize = VARIANT_FALSE;
  TxActiveFormBorderStyle AxBorderStyle = static_cast<TxActiveFormBorderStyle>(0);
  LONG BorderWidth = 0;
  std::u16string Caption = u"EdgeWebBrowser";
  OLE_COLOR Color = 0x8000000F;  // the system's button-face colour
  VARIANT_BOOL KeyPreview = VARIANT_FALSE;
  LONG PixelsPerInch = 96;
  // The resolution of the monitor the form is on; a DPI change message moves it.
  LONG CurrentPPI = 96;
  TxPrintScale PrintScale = static_cast<TxPrintScale>(0);
  VARIANT_BOOL Scaled = VARIANT_TRUE;
  VARIANT_BOOL DropTarget = VARIANT_FALSE;
  std::u16string HelpFile;
  TxPopupMode PopupMode = static_cast<TxPopupMode>(0);
  VARIANT_BOOL ScreenSnap = VARIANT_FALSE;
  LONG SnapBuffer = 10;
  VARIANT_BOOL DockSite = VARIANT_FALSE;
  VARIANT_BOOL DoubleBuffered = VARIANT_FALSE;
  VARIANT_BOOL ParentDoubleBuffered = VARIANT_FALSE;
  VARIANT_BOOL UseDockManager = VARIANT_FALSE;
  VARIANT_BOOL Enabled = VARIANT_TRUE;
  std::u16string StyleName;
  VARIANT_BOOL AlignWithMargins = VARIANT_FALSE;
  VARIANT_BOOL ParentCustomHint = VARIANT_TRUE;
};

class TLumiq final
    : public AutomationObject<TLumiq, ILumiq, IConnectionPointContainer, scripting::ILumiqDocumentHost> {
 public:
  // A new control with its form, component and defaults, as the class factory makes it.
  static ComPtr<TLumiq> Create();

  // ILumiq
  STDMETHODIMP get_Visible(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Visible(VARIANT_BOOL Value) override;
  STDMETHODIMP get_AutoScroll(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_AutoScroll(VARIANT_BOOL Value) override;
  STDMETHODIMP get_AutoSize(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_AutoSize(VARIANT_BOOL Value) override;
  STDMETHODIMP get_AxBorderStyle(TxActiveFormBorderStyle* Value) override;
  STDMETHODIMP put_AxBorderStyle(TxActiveFormBorderStyle Value) override;
  STDMETHODIMP get_BorderWidth(LONG* Value) override;
  STDMETHODIMP put_BorderWidth(LONG Value) override;
  STDMETHODIMP get_Caption(BSTR* Value) override;
  STDMETHODIMP put_Caption(BSTR Value) override;
  STDMETHODIMP get_Color(OLE_COLOR* Value) override;
  STDMETHODIMP put_Color(OLE_COLOR Value) override;
  STDMETHODIMP get_Font(IFontDisp** Value) override;
  STDMETHODIMP put_Font(IFontDisp* Value) override;
  STDMETHODIMP putref_Font(IFontDisp* Value) override;
  STDMETHODIMP get_KeyPreview(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_KeyPreview(VARIANT_BOOL Value) override;
  STDMETHODIMP get_PixelsPerInch(LONG* Value) override;
  STDMETHODIMP put_PixelsPerInch(LONG Value) override;
  STDMETHODIMP get_PrintScale(TxPrintScale* Value) override;
  STDMETHODIMP put_PrintScale(TxPrintScale Value) override;
  STDMETHODIMP get_Scaled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Scaled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_Active(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_DropTarget(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_DropTarget(VARIANT_BOOL Value) override;
  STDMETHODIMP get_HelpFile(BSTR* Value) override;
  STDMETHODIMP put_HelpFile(BSTR Value) override;
  STDMETHODIMP get_PopupMode(TxPopupMode* Value) override;
  STDMETHODIMP put_PopupMode(TxPopupMode Value) override;
  STDMETHODIMP get_ScreenSnap(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_ScreenSnap(VARIANT_BOOL Value) override;
  STDMETHODIMP get_SnapBuffer(LONG* Value) override;
  STDMETHODIMP put_SnapBuffer(LONG Value) override;
  STDMETHODIMP get_DockSite(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_DockSite(VARIANT_BOOL Value) override;
  STDMETHODIMP get_DoubleBuffered(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_DoubleBuffered(VARIANT_BOOL Value) override;
  STDMETHODIMP get_AlignDisabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_MouseInClient(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_VisibleDockClientCount(LONG* Value) override;
  STDMETHODIMP get_ParentDoubleBuffered(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_ParentDoubleBuffered(VARIANT_BOOL Value) override;
  STDMETHODIMP get_UseDockManager(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_UseDockManager(VARIANT_BOOL Value) override;
  STDMETHODIMP get_Enabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Enabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_CurrentPPI(LONG* Value) override;
  STDMETHODIMP get_ExplicitLeft(LONG* Value) override;
  STDMETHODIMP get_ExplicitTop(LONG* Value) override;
  STDMETHODIMP get_ExplicitWidth(LONG* Value) override;
  STDMETHODIMP get_ExplicitHeight(LONG* Value) override;
  STDMETHODIMP get_ScaleFactor(FLOAT* Value) override;
  STDMETHODIMP get_StyleName(BSTR* Value) override;
  STDMETHODIMP put_StyleName(BSTR Value) override;
  STDMETHODIMP get_AlignWithMargins(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_AlignWithMargins(VARIANT_BOOL Value) override;
  STDMETHODIMP get_ParentCustomHint(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_ParentCustomHint(VARIANT_BOOL Value) override;
  STDMETHODIMP Navigate(BSTR URL) override;
  STDMETHODIMP NavigateToString(BSTR Html) override;
  STDMETHODIMP get_CanGoBack(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_CanGoForward(VARIANT_BOOL* Value) override;
  STDMETHODIMP GoBack() override;
  STDMETHODIMP GoForward() override;
  STDMETHODIMP Reload() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP get_DocumentTitle(BSTR* Value) override;
  STDMETHODIMP get_Source(BSTR* Value) override;
  STDMETHODIMP get_BrowserVersionString(BSTR* Value) override;
  STDMETHODIMP get_BrowserProcessID(ULONG* Value) override;
  STDMETHODIMP get_ContainsFullScreenElement(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_WebViewCreated(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_DefaultContextMenusEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_DefaultContextMenusEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_BuiltInErrorPageEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_BuiltInErrorPageEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_DefaultScriptDialogsEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_DefaultScriptDialogsEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_DevToolsEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_DevToolsEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_ScriptEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_ScriptEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_StatusBarEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_StatusBarEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_WebMessageEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_WebMessageEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_ZoomControlEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_ZoomControlEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_SizeRatio(DOUBLE* Value) override;
  STDMETHODIMP put_SizeRatio(DOUBLE Value) override;
  STDMETHODIMP get_LastErrorCode(LONG* Value) override;
  STDMETHODIMP get_DefaultInterface(IUnknown** Value) override;
  STDMETHODIMP get_Controller(IUnknown** Value) override;
  STDMETHODIMP get_Environment(IUnknown** Value) override;
  STDMETHODIMP get_Settings(IUnknown** Value) override;
  STDMETHODIMP get_ZoomFactor(DOUBLE* Value) override;
  STDMETHODIMP put_ZoomFactor(DOUBLE Value) override;
  STDMETHODIMP LoadHtml(BSTR Html, BSTR URL) override;
  STDMETHODIMP NavigateWithWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers) override;
  STDMETHODIMP ExecuteScript(BSTR script) override;
  STDMETHODIMP CreateWebView() override;
  STDMETHODIMP CloseWebView() override;
  STDMETHODIMP CloseBrowserProcess() override;
  STDMETHODIMP get_WindowClosedRequestEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_WindowClosedRequestEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_CreateWebViewOnCreate(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_CreateWebViewOnCreate(VARIANT_BOOL Value) override;
  STDMETHODIMP get_UserDataFolder(BSTR* Value) override;
  STDMETHODIMP put_UserDataFolder(BSTR Value) override;
  STDMETHODIMP get_WebResourceResponseReceivedEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_WebResourceResponseReceivedEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_DefaultUserDataFolderLocation(TxUserDataFolderLocation* Value) override;
  STDMETHODIMP put_DefaultUserDataFolderLocation(TxUserDataFolderLocation Value) override;
  STDMETHODIMP PostWebMessageAsJson(BSTR webMessageAsJson) override;
  STDMETHODIMP PostWebMessageAsString(BSTR webMessageAsString) override;
  STDMETHODIMP SetVirtualHostNameToFolderMapping(BSTR hostName, BSTR folderPath, TxHostResourceAccessKind accessKind) override;
  STDMETHODIMP ClearVirtualHostNameToFolderMapping(BSTR hostName) override;
  STDMETHODIMP put_PreviousFocusWindowHandle(ULONGLONG Value) override;
  STDMETHODIMP put_NextFocusWindowHandle(ULONGLONG Value) override;
  STDMETHODIMP get_UserAgent(BSTR* Value) override;
  STDMETHODIMP put_UserAgent(BSTR Value) override;
  STDMETHODIMP get_LastErrorMessage(BSTR* Value) override;
  STDMETHODIMP get_VersionString(BSTR* Value) override;
  STDMETHODIMP OpenDevToolsWindow() override;
  STDMETHODIMP AddDevToolsProtocolEventReceived(BSTR eventName) override;
  STDMETHODIMP RemoveDevToolsProtocolEventReceived(BSTR eventName) override;
  STDMETHODIMP CallDevToolsProtocolMethod(BSTR methodName, BSTR parametersAsJson) override;
  STDMETHODIMP PrintToPdf(BSTR ResultFilePath, BSTR printSettings) override;
  STDMETHODIMP get_WebView2LoaderPath(BSTR* Value) override;
  STDMETHODIMP put_WebView2LoaderPath(BSTR Value) override;
  STDMETHODIMP get_BrowserAcceleratorKeysEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_BrowserAcceleratorKeysEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_GeneralAutofillEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_GeneralAutofillEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_PasswordAutosaveEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_PasswordAutosaveEnabled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_DownloadDialogCornerAlignment(TxDownloadDialogCornerAlignment* Value) override;
  STDMETHODIMP put_DownloadDialogCornerAlignment(TxDownloadDialogCornerAlignment Value) override;
  STDMETHODIMP get_IDispatchPointer(IDispatch** Value) override;
  STDMETHODIMP get_EventsUseHexadecimal(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_EventsUseHexadecimal(VARIANT_BOOL Value) override;
  STDMETHODIMP put_PreviousFocusWindowHandleUInt(ULONG Value) override;
  STDMETHODIMP put_NextFocusWindowHandleUInt(ULONG Value) override;
  STDMETHODIMP MoveFocus(TxMoveFocusReason Reason) override;
  STDMETHODIMP get_AdditionalBrowserArguments(BSTR* Value) override;
  STDMETHODIMP put_AdditionalBrowserArguments(BSTR Value) override;
  STDMETHODIMP get_Language(BSTR* Value) override;
  STDMETHODIMP put_Language(BSTR Value) override;
  STDMETHODIMP get_TargetCompatibleBrowserVersion(BSTR* Value) override;
  STDMETHODIMP put_TargetCompatibleBrowserVersion(BSTR Value) override;
  STDMETHODIMP get_AllowSingleSignOnUsingOSPrimaryAccount(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_AllowSingleSignOnUsingOSPrimaryAccount(VARIANT_BOOL Value) override;
  STDMETHODIMP NavigateSync(BSTR URL, VARIANT_BOOL* IsSuccess, TxWebErrorStatus* WebErrorStatus, LONG* Error) override;
  STDMETHODIMP NavigateToStringSync(BSTR Html, VARIANT_BOOL* IsSuccess, TxWebErrorStatus* WebErrorStatus, LONG* Error) override;
  STDMETHODIMP get_SynchronousTimeOut(LONG* Value) override;
  STDMETHODIMP put_SynchronousTimeOut(LONG Value) override;
  STDMETHODIMP CreateWebViewSync(LONG* HResult, LONG* Error) override;
  STDMETHODIMP AddWebResourceRequestedFilter(BSTR URI, TxResourceContext ResourceContext) override;
  STDMETHODIMP RemoveWebResourceRequestedFilter(BSTR URI, TxResourceContext ResourceContext) override;
  STDMETHODIMP CreateWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers, ILumiqWebResourceRequest** Result) override;
  STDMETHODIMP CreateWebResourceResponse(BSTR Content, LONG StatusCode, BSTR ReasonPhrase, BSTR Headers, ILumiqWebResourceResponse** Result) override;
  STDMETHODIMP get_StatusBarText(BSTR* Value) override;
  STDMETHODIMP get_IsDownloadDialogOpen(VARIANT_BOOL* Value) override;
  STDMETHODIMP OpenDownloadDialog() override;
  STDMETHODIMP OpenTaskManagerWindow() override;
  STDMETHODIMP get_IsDocumentPlayingAudio(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_Muted(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Muted(VARIANT_BOOL Value) override;
  STDMETHODIMP get_IsSuspended(VARIANT_BOOL* Value) override;
  STDMETHODIMP CloseDownloadDialog() override;
  STDMETHODIMP get_CookieManager(ILumiqCookieManager** Value) override;
  STDMETHODIMP get_BrowserProcessIDLong(LONG* Value) override;
  STDMETHODIMP NavigateWithWebResourceRequestSync(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers, VARIANT_BOOL* IsSuccess, TxWebErrorStatus* WebErrorStatus, LONG* Error) override;
  STDMETHODIMP CapturePreview(BSTR ImageFileName, TxCapturePreviewImageFormat ImageFormat) override;
  STDMETHODIMP get_WindowHandle(ULONGLONG* Value) override;
  STDMETHODIMP get_WebView2WindowHandle(ULONGLONG* Value) override;
  STDMETHODIMP put_NextFocusWindowHandleHwnd(OLE_HANDLE Value) override;
  STDMETHODIMP put_PreviousFocusWindowHandleHwnd(OLE_HANDLE Value) override;
  STDMETHODIMP get_WindowHandleHwnd(OLE_HANDLE* Value) override;
  STDMETHODIMP get_WebView2WindowHandleHwnd(OLE_HANDLE* Value) override;
  STDMETHODIMP FocusNextObject() override;
  STDMETHODIMP FocusPreviousObject() override;
  STDMETHODIMP WriteLog(BSTR Value) override;
  STDMETHODIMP get_RegisteredPath(BSTR* Value) override;
  STDMETHODIMP get_Profile(ILumiqProfile** Value) override;
  STDMETHODIMP get_ControllerType(TxControllerType* Value) override;
  STDMETHODIMP put_ControllerType(TxControllerType Value) override;
  STDMETHODIMP get_InPrivateMode(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_InPrivateMode(VARIANT_BOOL Value) override;
  STDMETHODIMP get_ProfileName(BSTR* Value) override;
  STDMETHODIMP put_ProfileName(BSTR Value) override;
  STDMETHODIMP get_PrintToPdfFilePath(BSTR* Value) override;
  STDMETHODIMP get_LumiqAboutPageEnabled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_LumiqAboutPageEnabled(VARIANT_BOOL Value) override;

  // The embedding interfaces answer for the control (LumiqOleObject.h).
  bool QueryOther(REFIID riid, void** ppv);

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // ILumiqDocumentHost
  HRESULT RunDocumentScript(std::u16string_view script) override;
  void assignDocumentCallBack(scripting::TLumiqDocument* document) override;
  LONG IsProcessingEvent() override { return FProcessingEvent; }
  bool IsFrameHost() override { return false; }
  std::weak_ptr<scripting::ILumiqDocumentHost*> WeakHost() override { return FHostAnchor.Weak(); }

  // The full path of this library when it is loaded under its shipped name, else empty.
  static std::u16string OwnModulePath();
  // The header text a host writes with backslash escapes, as the engine expects it.
  static std::u16string UnescapeHeaderText(std::u16string_view text);

  TLumiqEdgeBrowser& EdgeBrowser() { return *FEdgeBrowser; }
  HWND FormHandle() const { return FForm; }

  // Handlers of the browser component's events (LumiqEvents.cpp).
  void CreateWebViewCompletedEvent(HRESULT AResult);
  void NavigationCompletedEvent(bool IsSuccess, COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus, UINT64 NavigationId);
  void ExecuteScriptEvent(HRESULT AResult, std::u16string_view AResultObjectAsJson);

  // event bridge: the rest of the component's events and the form's own events
  // (LumiqEvents.cpp, LumiqEventsRequests.cpp).
  enum class TFormWindowState { wsNormal, wsMaximized };
  enum class TFormBorderStyle { bsNone, bsSizeable };
  void NavigationStartingEvent(TNavigationStartingEventArgs* Args);
  void FrameNavigationStartingEvent(TNavigationStartingEventArgs* Args);
  void FrameNavigationCompletedEvent(bool IsSuccess, COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus,
                                     UINT64 NavigationId);
  void SourceChangedEvent(bool IsNewDocument);
  void ContentLoadingEvent(bool IsErrorPage, UINT64 NavigationId);
  void DOMContentLoadedEvent(UINT64 NavigationId);
  void DocumentTitleChangedEvent(const std::u16string& ADocumentTitle);
  void WebMessageReceivedEvent(TWebMessageReceivedEventArgs* Args);
  void DevToolsProtocolEventReceivedEvent(const std::u16string& CDPEventName, const std::u16string& AParameterObjectAsJson);
  void CallDevToolsProtocolMethodEvent(HRESULT AResult, const std::u16string& AResultObjectAsJson);
  void NewWindowRequestedEvent(TNewWindowRequestedEventArgs* Args);
  void WindowCloseRequestedEvent();
  void ContainsFullScreenElementChangedEvent(bool ContainsFullScreenElement);
  void ZoomFactorChangedEvent(double AZoomFactor);
  void FrameCreatedEvent(TFrameCreatedEventArgs* Args);
  void WebResourceRequestedEvent(TWebResourceRequestedEventArgs* Args);
  void WebResourceResponseReceivedEvent(TWebResourceResponseReceivedEventArgs* Args);
  void BasicAuthenticationEvent(TBasicAuthenticationRequestedEventArgs* Args);
  void PermissionRequestedEvent(TPermissionRequestedEventArgs* Args);
  void ScriptDialogOpeningEvent(TScriptDialogOpeningEventArgs* Args);
  void ProcessFailedEvent(TProcessFailedEventArgs2* Args);
  void DownloadStartingEvent(TDownloadStartingEventArgs* Args);
  void ClientCertificateRequestedEvent(TClientCertificateRequestedEventArgs* Args);
  void AcceleratorKeyPressedEvent(TAcceleratorKeyPressedEventArgs* Args);
  void FormActivate();
  void FormClick();
  void FormDblClick();
  void FormMouseEnter();
  void FormMouseLeave();
  void FormPaint();
  void FormAfterMonitorDpiChanged(LONG OldDPI, LONG NewDPI);
  void FormBeforeMonitorDpiChanged(LONG OldDPI, LONG NewDPI);
  // The form continues with the key the host leaves in Key.
  void FormKeyPress(char16_t& Key);
  bool FormMouseInClient() const { return FMouseInClient; }
  TFormWindowState FormWindowState() const { return FWindowState; }
  TFormBorderStyle FormBorderStyle() const { return FBorderStyle; }

 protected:
  TLumiq();
  ~TLumiq() override;
  friend class TLumiqOleObject;
  friend ComBase;

 private:
  // LumiqControl.cpp
  void Initialize();
  void documentInitialize();
  void WriteStartBanner();
  void EventSinkChanged(IDispatch* EventSink);
  void CreateInPlaceObject();
  // The end of the first siting: the default user data folder and the engine on create.
  void FinishInPlaceObject();
  void ApplyGlobalDefaults();
  void ConfigureGlobalUserDataFolder();
  void ConfigureDefaultUserDataFolder();
  void FormDeactivate();
  void FormDestroy();
  // LumiqFormEvents.cpp: the form's window procedure turns input, activation, paint and DPI
  // messages into the form's events.
  LRESULT FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void FormActivation(bool active);
  void FormMouseMoved(bool inClient);
  void FormDpiChanged(LONG NewDPI);
  // LumiqEvents.cpp
  void WireBrowserEvents();
  // Raises an event on the host's sink with the in-event code set while the sink runs; nothing
  // without a sink. code 0 leaves the in-event code as it is.
  template <class... Args>
  void RaiseEvent(LONG code, DISPID id, Args&&... args);
  // LumiqOperations.cpp
  ComPtr<ICoreWebView2WebResourceRequest> BuildWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers);
  // The work of the three navigation members. False when no navigation started and so none will
  // complete: the engine refused it (LastErrorCode says why), there is no engine for it and none is
  // being created, or there was nothing to show.
  bool StartNavigate(const std::u16string& url);
  bool StartNavigateToString(const std::u16string& html);
  bool StartNavigateWithWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers);
  // LumiqOutput.cpp; false when nothing is shown (page switched off or unknown).
  bool HandleLumiqProtocol(const std::u16string& URL);
  // output: the about page, the PDF and capture outputs and their completions (LumiqOutput.cpp).
  std::u16string BuildAboutPage();
  std::u16string AskPdfFileName();
  void WireOutputEvents();
  void PrintToPdfCompletedEvent(HRESULT AResult, bool IsSuccessful);
  void CapturePreviewCompletedEvent(HRESULT AResult);
  // LumiqSync.cpp
  HRESULT RunNavigationSync(std::string_view name, const std::function<bool()>& start, VARIANT_BOOL* IsSuccess,
                            TxWebErrorStatus* WebErrorStatus, LONG* Error);

  HWND FForm = nullptr;
  TFormProperties FFormProperties;
  ComPtr<IFontDisp> FFont;
  std::unique_ptr<TLumiqEdgeBrowser> FEdgeBrowser;
  ConnectionPointContainerImpl FConnectionPoints;
  ComPtr<SingleSinkConnectionPoint> FConnectionPoint;
  int FSinkChanges = 0;
  scripting::WeakAnchor<scripting::ILumiqDocumentHost> FHostAnchor{this};

  ComPtr<IDispatch> FEvents;
  bool FAllowFullScreen = true;
  bool FbLumiqAboutPageEnabled = true;
  bool FWindowClosedRequest = true;
  bool FEventsUseHexadecimal = false;
  LONG FProcessingEvent = 0;
  // The document that receives typed script results: not owned, read through its liveness.
  std::weak_ptr<scripting::TLumiqDocument*> FDocumentCallBack;
  std::u16string FDefaultUserDataFolder;
  std::u16string FPrintToPdfFilePath;
  bool FCreateWebViewOnCreate = false;
  bool FWebViewCreated = false;
  bool FWebResourceResponseReceivedEnabled = false;
  std::u16string FLumiqProtocolSource;
  TxUserDataFolderLocation FUserDataFolderLocation = static_cast<TxUserDataFolderLocation>(0);
  LONG FSyncCallTimeOut = 5000;
  const LONG FSyncSleep = 20;
  bool FNavigateSync = false;
  bool FNavigateIsSuccess = false;
  TxWebErrorStatus FNavigateWebErrorStatus = static_cast<TxWebErrorStatus>(0);
  bool FCreateWebViewSync = false;
  HRESULT FCreateWebViewHResult = S_OK;
  // event bridge: the form's state that a page's full-screen element switches.
  TFormWindowState FWindowState = TFormWindowState::wsNormal;
  TFormBorderStyle FBorderStyle = TFormBorderStyle::bsNone;
  // The form's input state, moved by its window messages.
  bool FFormActive = false;
  bool FMouseInClient = false;
  bool FMouseDown = false;
  // Set while the control is being destroyed: the form's messages raise nothing any more.
  bool FDestroying = false;
  // What containers that embed the control talk to; events are held back while they freeze them.
  std::unique_ptr<TLumiqOleObject> FOle;
  LONG FFreezeEvents = 0;
};

template <class... Args>
void TLumiq::RaiseEvent(LONG code, DISPID id, Args&&... args) {
  if (!FEvents || !FConnectionPoint || FFreezeEvents > 0) return;
  // The host may release the control inside its handler.
  ComPtr<TLumiq> keep(this);
  // A nested event (raised while the host's handler lets messages run) hands the outer event's
  // code back when it returns, so the outer handler is still refused synchronous calls.
  const LONG previous = FProcessingEvent;
  if (code != 0) FProcessingEvent = code;
  FConnectionPoint->Fire(id, std::forward<Args>(args)...);
  FProcessingEvent = previous;
}

}  // namespace lumiq
