// Engine declarations: the web view (versions 1 to 13), its settings (versions 1 to 4) and the
// receiver of developer-protocol events. Newer versions are asked for with QueryInterface; an
// engine that lacks one answers E_NOINTERFACE.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// ---- web view ---------------------------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
  LUMIQ_IID("7D641080-8A31-44E2-8929-66214A317EBD");
  STDMETHOD(get_Settings)(ICoreWebView2Settings** settings) = 0;
  STDMETHOD(get_Source)(LPWSTR* uri) = 0;
  STDMETHOD(Navigate)(LPCWSTR uri) = 0;
  STDMETHOD(NavigateToString)(LPCWSTR htmlContent) = 0;
  STDMETHOD(add_NavigationStarting)(ICoreWebView2NavigationStartingEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NavigationStarting)(EventRegistrationToken token) = 0;
  STDMETHOD(add_ContentLoading)(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ContentLoading)(EventRegistrationToken token) = 0;
  STDMETHOD(add_SourceChanged)(ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_SourceChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(add_HistoryChanged)(ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_HistoryChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(add_NavigationCompleted)(ICoreWebView2NavigationCompletedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NavigationCompleted)(EventRegistrationToken token) = 0;
  STDMETHOD(add_FrameNavigationStarting)(ICoreWebView2NavigationStartingEventHandler* handler,
                                         EventRegistrationToken* token) = 0;
  STDMETHOD(remove_FrameNavigationStarting)(EventRegistrationToken token) = 0;
  STDMETHOD(add_FrameNavigationCompleted)(ICoreWebView2NavigationCompletedEventHandler* handler,
                                          EventRegistrationToken* token) = 0;
  STDMETHOD(remove_FrameNavigationCompleted)(EventRegistrationToken token) = 0;
  STDMETHOD(add_ScriptDialogOpening)(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ScriptDialogOpening)(EventRegistrationToken token) = 0;
  STDMETHOD(add_PermissionRequested)(ICoreWebView2PermissionRequestedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_PermissionRequested)(EventRegistrationToken token) = 0;
  STDMETHOD(add_ProcessFailed)(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ProcessFailed)(EventRegistrationToken token) = 0;
  STDMETHOD(ExecuteScript)(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  STDMETHOD(CapturePreview)(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                            ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  STDMETHOD(Reload)() = 0;
  STDMETHOD(PostWebMessageAsJson)(LPCWSTR webMessageAsJson) = 0;
  STDMETHOD(PostWebMessageAsString)(LPCWSTR webMessageAsString) = 0;
  STDMETHOD(add_WebMessageReceived)(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebMessageReceived)(EventRegistrationToken token) = 0;
  STDMETHOD(CallDevToolsProtocolMethod)(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  STDMETHOD(get_BrowserProcessId)(UINT32* value) = 0;
  STDMETHOD(get_CanGoBack)(BOOL* canGoBack) = 0;
  STDMETHOD(get_CanGoForward)(BOOL* canGoForward) = 0;
  STDMETHOD(GoBack)() = 0;
  STDMETHOD(GoForward)() = 0;
  STDMETHOD(GetDevToolsProtocolEventReceiver)(LPCWSTR eventName,
                                              ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  STDMETHOD(Stop)() = 0;
  STDMETHOD(add_NewWindowRequested)(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NewWindowRequested)(EventRegistrationToken token) = 0;
  STDMETHOD(add_DocumentTitleChanged)(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DocumentTitleChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_DocumentTitle)(LPWSTR* title) = 0;
  STDMETHOD(OpenDevToolsWindow)() = 0;
  STDMETHOD(add_ContainsFullScreenElementChanged)(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ContainsFullScreenElementChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_ContainsFullScreenElement)(BOOL* containsFullScreenElement) = 0;
  STDMETHOD(add_WebResourceRequested)(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebResourceRequested)(EventRegistrationToken token) = 0;
  STDMETHOD(AddWebResourceRequestedFilter)(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  STDMETHOD(RemoveWebResourceRequestedFilter)(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  STDMETHOD(add_WindowCloseRequested)(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WindowCloseRequested)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_2 : ICoreWebView2 {
  LUMIQ_IID("AD648248-67F7-48D9-BBC2-11860CC6A532");
  STDMETHOD(add_WebResourceResponseReceived)(ICoreWebView2WebResourceResponseReceivedEventHandler* handler,
                                             EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebResourceResponseReceived)(EventRegistrationToken token) = 0;
  STDMETHOD(NavigateWithWebResourceRequest)(ICoreWebView2WebResourceRequest* request) = 0;
  STDMETHOD(add_DOMContentLoaded)(ICoreWebView2DOMContentLoadedEventHandler* handler,
                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DOMContentLoaded)(EventRegistrationToken token) = 0;
  STDMETHOD(get_CookieManager)(ICoreWebView2CookieManager** cookieManager) = 0;
  STDMETHOD(get_Environment)(ICoreWebView2Environment** environment) = 0;
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  LUMIQ_IID("7F6980FC-FDD3-4A14-B919-20389E26E0A1");
  STDMETHOD(get_IsSuspended)(BOOL* isSuspended) = 0;
  STDMETHOD(SetVirtualHostNameToFolderMapping)(LPCWSTR hostName, LPCWSTR folderPath,
                                               COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
  STDMETHOD(ClearVirtualHostNameToFolderMapping)(LPCWSTR hostName) = 0;
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  LUMIQ_IID("5E73A09B-024B-4601-8AB7-FFC58A99BDB0");
  STDMETHOD(add_FrameCreated)(ICoreWebView2FrameCreatedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_FrameCreated)(EventRegistrationToken token) = 0;
  STDMETHOD(add_DownloadStarting)(ICoreWebView2DownloadStartingEventHandler* handler,
                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DownloadStarting)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
  LUMIQ_IID("0E28618F-12C6-4626-A850-2175D2F3637C");
  STDMETHOD(add_ClientCertificateRequested)(ICoreWebView2ClientCertificateRequestedEventHandler* handler,
                                            EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ClientCertificateRequested)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
  LUMIQ_IID("A25D5DAE-21B9-42F3-9174-38596F2BF355");
  STDMETHOD(OpenTaskManagerWindow)() = 0;
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
  LUMIQ_IID("1B4B4845-CE3E-4B23-BFA1-B08B0C783BFF");
  // printSettings nullptr prints with the engine's defaults.
  STDMETHOD(PrintToPdf)(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
                        ICoreWebView2PrintToPdfCompletedHandler* handler) = 0;
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
  LUMIQ_IID("152DDC8C-7BCE-4C98-A6B8-C109BC80F296");
  STDMETHOD(add_IsMutedChanged)(ICoreWebView2IsMutedChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_IsMutedChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_IsMuted)(BOOL* value) = 0;
  STDMETHOD(put_IsMuted)(BOOL value) = 0;
  STDMETHOD(add_IsDocumentPlayingAudioChanged)(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* handler,
                                               EventRegistrationToken* token) = 0;
  STDMETHOD(remove_IsDocumentPlayingAudioChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_IsDocumentPlayingAudio)(BOOL* value) = 0;
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
  LUMIQ_IID("B030EF8B-1FCF-4978-8C8A-F90F2561B243");
  STDMETHOD(add_IsDefaultDownloadDialogOpenChanged)(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_IsDefaultDownloadDialogOpenChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_IsDefaultDownloadDialogOpen)(BOOL* value) = 0;
  STDMETHOD(OpenDefaultDownloadDialog)() = 0;
  STDMETHOD(CloseDefaultDownloadDialog)() = 0;
  STDMETHOD(get_DefaultDownloadDialogCornerAlignment)(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) = 0;
  STDMETHOD(put_DefaultDownloadDialogCornerAlignment)(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) = 0;
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
  LUMIQ_IID("36F9883B-5442-4E7D-8E3F-E64E05484A90");
  STDMETHOD(add_BasicAuthenticationRequested)(ICoreWebView2BasicAuthenticationRequestedEventHandler* handler,
                                              EventRegistrationToken* token) = 0;
  STDMETHOD(remove_BasicAuthenticationRequested)(EventRegistrationToken token) = 0;
};

// Version 11 adds nothing this system uses; it keeps the chain of versions unbroken.
struct ICoreWebView2_11 : ICoreWebView2_10 {
  LUMIQ_IID("39551EF9-957F-4481-85A0-1B8FCA780FE8");
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
  LUMIQ_IID("CAAA4C31-7D34-4472-A150-44C18F118909");
  STDMETHOD(add_StatusBarTextChanged)(ICoreWebView2StatusBarTextChangedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_StatusBarTextChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_StatusBarText)(LPWSTR* value) = 0;
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
  LUMIQ_IID("2C3DFE69-D5E5-435D-8833-3774B72291E7");
  STDMETHOD(get_Profile)(ICoreWebView2Profile** value) = 0;
};

// ---- settings ---------------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  LUMIQ_IID("D7F219C7-7C1B-4362-B48B-CA2A74C32E37");
  STDMETHOD(get_IsScriptEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsScriptEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsWebMessageEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsWebMessageEnabled)(BOOL value) = 0;
  STDMETHOD(get_AreDefaultScriptDialogsEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreDefaultScriptDialogsEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsStatusBarEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsStatusBarEnabled)(BOOL value) = 0;
  STDMETHOD(get_AreDevToolsEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreDevToolsEnabled)(BOOL value) = 0;
  STDMETHOD(get_AreDefaultContextMenusEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreDefaultContextMenusEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsZoomControlEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsZoomControlEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsBuiltInErrorPageEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsBuiltInErrorPageEnabled)(BOOL value) = 0;
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  LUMIQ_IID("185E1C85-94A5-4F7D-B9D8-E3E9FAD32DAB");
  STDMETHOD(get_UserAgent)(LPWSTR* userAgent) = 0;
  STDMETHOD(put_UserAgent)(LPCWSTR userAgent) = 0;
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  LUMIQ_IID("5D048F77-43B7-402A-935F-2C7FC305583B");
  STDMETHOD(get_AreBrowserAcceleratorKeysEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreBrowserAcceleratorKeysEnabled)(BOOL value) = 0;
};

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  LUMIQ_IID("5C7805DF-90A2-4F86-AF13-BB9339389B0E");
  STDMETHOD(get_IsPasswordAutosaveEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsPasswordAutosaveEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsGeneralAutofillEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsGeneralAutofillEnabled)(BOOL value) = 0;
};

// ---- developer protocol -----------------------------------------------------------------------

// One per protocol event name; its subscribers receive every event of that name.
struct ICoreWebView2DevToolsProtocolEventReceiver : IUnknown {
  LUMIQ_IID("36C47725-08FC-401C-9A4B-41036968E5B5");
  STDMETHOD(add_DevToolsProtocolEventReceived)(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
                                               EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DevToolsProtocolEventReceived)(EventRegistrationToken token) = 0;
};
