// Engine declarations: the web view (versions 1 to 13), its settings (versions 1 to 4) and the
// receiver of developer-protocol events. Newer versions are asked for with QueryInterface; an
// engine that lacks one answers E_NOINTERFACE.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// ---- web view ---------------------------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
  // Root of the version chain. Its methods take slots 3 to 60, and each later version continues
  // from where the one before it ends, so the order of declarations must stay as it is throughout
  // the chain.
  LUMIQ_IID("76ECEACB-0462-4D94-AC83-423A6793775E");
  STDMETHOD(get_Settings)(ICoreWebView2Settings** settings) = 0;
  STDMETHOD(get_Source)(LPWSTR* uri) = 0;
  // Success here means that the navigation was accepted, not that the page loaded. The outcome
  // comes through the events below, from NavigationStarting to NavigationCompleted.
  STDMETHOD(Navigate)(LPCWSTR uri) = 0;
  // The HTML is limited to 2 MB, and the document has no address of its own against which relative
  // links could be resolved. Larger content needs a folder mapping or a web resource response.
  STDMETHOD(NavigateToString)(LPCWSTR htmlContent) = 0;
  // The pattern for all events here: the engine holds a reference to the handler and writes a
  // token, and the matching remove method takes that token. A handler that owns a reference to the
  // web view forms a cycle until it is removed.
  STDMETHOD(add_NavigationStarting)(ICoreWebView2NavigationStartingEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NavigationStarting)(EventRegistrationToken token) = 0;
  STDMETHOD(add_ContentLoading)(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ContentLoading)(EventRegistrationToken token) = 0;
  STDMETHOD(add_SourceChanged)(ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_SourceChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(add_HistoryChanged)(ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_HistoryChanged)(EventRegistrationToken token) = 0;
  // Raised for failed navigations too, so the handler has to ask its arguments whether the load
  // succeeded.
  STDMETHOD(add_NavigationCompleted)(ICoreWebView2NavigationCompletedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NavigationCompleted)(EventRegistrationToken token) = 0;
  // Frames use the same handler types as the top-level page. A handler object registered for both
  // cannot tell from its type which one called it.
  STDMETHOD(add_FrameNavigationStarting)(ICoreWebView2NavigationStartingEventHandler* handler,
                                         EventRegistrationToken* token) = 0;
  STDMETHOD(remove_FrameNavigationStarting)(EventRegistrationToken token) = 0;
  STDMETHOD(add_FrameNavigationCompleted)(ICoreWebView2NavigationCompletedEventHandler* handler,
                                          EventRegistrationToken* token) = 0;
  STDMETHOD(remove_FrameNavigationCompleted)(EventRegistrationToken token) = 0;
  // Raised when AreDefaultScriptDialogsEnabled is FALSE; otherwise the engine shows its own
  // dialogs and the handler stays silent.
  STDMETHOD(add_ScriptDialogOpening)(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ScriptDialogOpening)(EventRegistrationToken token) = 0;
  STDMETHOD(add_PermissionRequested)(ICoreWebView2PermissionRequestedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_PermissionRequested)(EventRegistrationToken token) = 0;
  // After the browser process itself has ended, this web view can no longer be used and has to be
  // created again; a failed renderer can be recovered with Reload.
  STDMETHOD(add_ProcessFailed)(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ProcessFailed)(EventRegistrationToken token) = 0;
  // The handler receives the script's identifier, the key for RemoveScriptToExecuteOnDocumentCreated.
  STDMETHOD(AddScriptToExecuteOnDocumentCreated)(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // The id exists once the completion handler of the add call has run, so a script cannot be
  // removed before then. Documents already loaded keep the effects of the script.
  STDMETHOD(RemoveScriptToExecuteOnDocumentCreated)(LPCWSTR id) = 0;
  // The result reaches the handler as JSON text: a script that yields the string abc gives "abc"
  // with the quotes, and one that yields undefined gives null.
  STDMETHOD(ExecuteScript)(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The image is written to the stream after the call returns, so read the stream in the handler
  // and not before.
  STDMETHOD(CapturePreview)(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                            ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  STDMETHOD(Reload)() = 0;
  // The page gets the parsed value here, and plain text from the String variant. Sent as JSON,
  // {"a":1} arrives as an object whose a is 1; sent as a string, it arrives as seven characters.
  STDMETHOD(PostWebMessageAsJson)(LPCWSTR webMessageAsJson) = 0;
  STDMETHOD(PostWebMessageAsString)(LPCWSTR webMessageAsString) = 0;
  // Needs IsWebMessageEnabled on in the settings. Messages come from whatever page is loaded, so
  // the handler should check the source before acting on one.
  STDMETHOD(add_WebMessageReceived)(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebMessageReceived)(EventRegistrationToken token) = 0;
  // Parameters are one JSON object, {} when the method takes none. The handler receives the result
  // as JSON too.
  STDMETHOD(CallDevToolsProtocolMethod)(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  STDMETHOD(get_BrowserProcessId)(UINT32* value) = 0;
  // Changes with the history, so buttons that depend on it are best refreshed from HistoryChanged.
  STDMETHOD(get_CanGoBack)(BOOL* canGoBack) = 0;
  STDMETHOD(get_CanGoForward)(BOOL* canGoForward) = 0;
  STDMETHOD(GoBack)() = 0;
  STDMETHOD(GoForward)() = 0;
  // Getting a receiver does not by itself make events flow. Many protocol domains must first be
  // enabled through CallDevToolsProtocolMethod, for example with Network.enable.
  STDMETHOD(GetDevToolsProtocolEventReceiver)(LPCWSTR eventName,
                                              ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  STDMETHOD(Stop)() = 0;
  // Unless the handler supplies a web view or marks the request as handled, the engine opens a
  // window of its own.
  STDMETHOD(add_NewWindowRequested)(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NewWindowRequested)(EventRegistrationToken token) = 0;
  STDMETHOD(add_DocumentTitleChanged)(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DocumentTitleChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_DocumentTitle)(LPWSTR* title) = 0;
  // Scripts find the object under this name in chrome.webview.hostObjects, provided
  // AreHostObjectsAllowed is on. Loaded pages can then call into the host process, so expose no
  // more than they need.
  STDMETHOD(AddHostObjectToScript)(LPCWSTR name, VARIANT* object) = 0;
  STDMETHOD(RemoveHostObjectFromScript)(LPCWSTR name) = 0;
  STDMETHOD(OpenDevToolsWindow)() = 0;
  STDMETHOD(add_ContainsFullScreenElementChanged)(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ContainsFullScreenElementChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_ContainsFullScreenElement)(BOOL* containsFullScreenElement) = 0;
  // A handler alone gets nothing: at least one filter must be added with
  // AddWebResourceRequestedFilter, and just the requests that match a filter are reported.
  STDMETHOD(add_WebResourceRequested)(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebResourceRequested)(EventRegistrationToken token) = 0;
  // In uri, * stands for any run of characters and ? for a single one. The context narrows the
  // match further, for instance to images.
  STDMETHOD(AddWebResourceRequestedFilter)(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // Both arguments must equal those of the add call, since the pair identifies the filter.
  STDMETHOD(RemoveWebResourceRequestedFilter)(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // Raised when a script calls window.close. The engine leaves the host window open, so closing it
  // is up to the handler.
  STDMETHOD(add_WindowCloseRequested)(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WindowCloseRequested)(EventRegistrationToken token) = 0;
};

// Reached by QueryInterface from the base interface, not by a cast: on an engine without this
// version, slot 61 and beyond would lie past the end of the table.
struct ICoreWebView2_2 : ICoreWebView2 {
  LUMIQ_IID("9E8F0CF8-E670-4B5E-B2BC-73E061E3184C");
  // Needs no filter, unlike WebResourceRequested, and comes too late to alter the response.
  STDMETHOD(add_WebResourceResponseReceived)(ICoreWebView2WebResourceResponseReceivedEventHandler* handler,
                                             EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebResourceResponseReceived)(EventRegistrationToken token) = 0;
  // Allows a method, headers and body that Navigate cannot carry, such as a POST with form data.
  STDMETHOD(NavigateWithWebResourceRequest)(ICoreWebView2WebResourceRequest* request) = 0;
  STDMETHOD(add_DOMContentLoaded)(ICoreWebView2DOMContentLoadedEventHandler* handler,
                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DOMContentLoaded)(EventRegistrationToken token) = 0;
  STDMETHOD(get_CookieManager)(ICoreWebView2CookieManager** cookieManager) = 0;
  STDMETHOD(get_Environment)(ICoreWebView2Environment** environment) = 0;
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  LUMIQ_IID("A0D6DF20-3B92-416D-AA0C-437A9C727857");
  // The web view must be hidden first, or the call fails. The handler tells whether the suspension
  // took place, since the engine may decline it.
  STDMETHOD(TrySuspend)(ICoreWebView2TrySuspendCompletedHandler* handler) = 0;
  // Making the web view visible again resumes it as well.
  STDMETHOD(Resume)() = 0;
  STDMETHOD(get_IsSuspended)(BOOL* isSuspended) = 0;
  // Pages then load local files under the host name as if from a server. The access kind decides
  // whether pages of other origins may use those files.
  STDMETHOD(SetVirtualHostNameToFolderMapping)(LPCWSTR hostName, LPCWSTR folderPath,
                                               COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
  STDMETHOD(ClearVirtualHostNameToFolderMapping)(LPCWSTR hostName) = 0;
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  LUMIQ_IID("20D02D59-6DF2-42DC-BD06-F98A694B1302");
  STDMETHOD(add_FrameCreated)(ICoreWebView2FrameCreatedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_FrameCreated)(EventRegistrationToken token) = 0;
  // The handler can cancel the download or change its target path before data is saved, and can
  // keep the download operation to follow progress.
  STDMETHOD(add_DownloadStarting)(ICoreWebView2DownloadStartingEventHandler* handler,
                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DownloadStarting)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
  LUMIQ_IID("BEDB11B8-D63C-11EB-B8BC-0242AC130003");
  // Without a handler that picks a certificate or cancels, the engine falls back to its own
  // selection dialog.
  STDMETHOD(add_ClientCertificateRequested)(ICoreWebView2ClientCertificateRequestedEventHandler* handler,
                                            EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ClientCertificateRequested)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
  LUMIQ_IID("499AADAC-D92C-4589-8A75-111BFC167795");
  STDMETHOD(OpenTaskManagerWindow)() = 0;
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
  LUMIQ_IID("79C24D83-09A3-45AE-9418-487F32A58740");
  // printSettings nullptr prints with the engine's defaults.
  STDMETHOD(PrintToPdf)(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
                        ICoreWebView2PrintToPdfCompletedHandler* handler) = 0;
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
  LUMIQ_IID("E9632730-6E1E-43AB-B7B8-7B2C9E62E094");
  STDMETHOD(add_IsMutedChanged)(ICoreWebView2IsMutedChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_IsMutedChanged)(EventRegistrationToken token) = 0;
  // Muting and playing are independent: a muted page can still report TRUE from
  // get_IsDocumentPlayingAudio.
  STDMETHOD(get_IsMuted)(BOOL* value) = 0;
  STDMETHOD(put_IsMuted)(BOOL value) = 0;
  STDMETHOD(add_IsDocumentPlayingAudioChanged)(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* handler,
                                               EventRegistrationToken* token) = 0;
  STDMETHOD(remove_IsDocumentPlayingAudioChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_IsDocumentPlayingAudio)(BOOL* value) = 0;
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
  LUMIQ_IID("4D7B2EAB-9FDC-468D-B998-A9260B5ED651");
  STDMETHOD(add_IsDefaultDownloadDialogOpenChanged)(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_IsDefaultDownloadDialogOpenChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_IsDefaultDownloadDialogOpen)(BOOL* value) = 0;
  STDMETHOD(OpenDefaultDownloadDialog)() = 0;
  STDMETHOD(CloseDefaultDownloadDialog)() = 0;
  // Corner and margin work together: the margin is the distance from the chosen corner, so
  // changing the corner alone moves the dialog and keeps the offset.
  STDMETHOD(get_DefaultDownloadDialogCornerAlignment)(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) = 0;
  STDMETHOD(put_DefaultDownloadDialogCornerAlignment)(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) = 0;
  STDMETHOD(get_DefaultDownloadDialogMargin)(POINT* value) = 0;
  // POINT is passed by value, with x as the horizontal and y as the vertical offset.
  STDMETHOD(put_DefaultDownloadDialogMargin)(POINT value) = 0;
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
  LUMIQ_IID("B1690564-6F5A-4983-8E48-31D1143FECDB");
  // Credentials set by the handler answer the server's challenge; if it sets none and does not
  // cancel, the engine asks the user.
  STDMETHOD(add_BasicAuthenticationRequested)(ICoreWebView2BasicAuthenticationRequestedEventHandler* handler,
                                              EventRegistrationToken* token) = 0;
  STDMETHOD(remove_BasicAuthenticationRequested)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_11 : ICoreWebView2_10 {
  LUMIQ_IID("0BE78E56-C193-4051-B943-23B460C08BDB");
  // sessionId names a protocol session of the page's target; empty means the page's own.
  STDMETHOD(CallDevToolsProtocolMethodForSession)(LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                  ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  // The handler can change the menu's items, or mark the request as handled and draw a menu of its
  // own.
  STDMETHOD(add_ContextMenuRequested)(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ContextMenuRequested)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
  LUMIQ_IID("35D69927-BCFA-4566-9349-6B3E0D154CAC");
  // The event carries no text, so the handler reads it with get_StatusBarText.
  STDMETHOD(add_StatusBarTextChanged)(ICoreWebView2StatusBarTextChangedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_StatusBarTextChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_StatusBarText)(LPWSTR* value) = 0;
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
  LUMIQ_IID("F75F09A8-667E-4983-88D6-C8773F315E84");
  // Returns the first profile version; clearing data or setting tracking prevention takes a
  // further QueryInterface on the result.
  STDMETHOD(get_Profile)(ICoreWebView2Profile** value) = 0;
};

// ---- settings ---------------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  LUMIQ_IID("E562E4F0-D7FA-43AC-8D71-C05150499F00");
  // Applies to documents loaded afterwards and leaves the current one alone, so set it before the
  // first Navigate. Turning it off does not stop ExecuteScript.
  STDMETHOD(get_IsScriptEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsScriptEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsWebMessageEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsWebMessageEnabled)(BOOL value) = 0;
  STDMETHOD(get_AreDefaultScriptDialogsEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreDefaultScriptDialogsEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsStatusBarEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsStatusBarEnabled)(BOOL value) = 0;
  // Covers the user's ways in, such as the menu entry and shortcut.
  STDMETHOD(get_AreDevToolsEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreDevToolsEnabled)(BOOL value) = 0;
  STDMETHOD(get_AreDefaultContextMenusEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreDefaultContextMenusEnabled)(BOOL value) = 0;
  STDMETHOD(get_AreHostObjectsAllowed)(BOOL* value) = 0;
  STDMETHOD(put_AreHostObjectsAllowed)(BOOL value) = 0;
  STDMETHOD(get_IsZoomControlEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsZoomControlEnabled)(BOOL value) = 0;
  // When off, a failed navigation leaves a blank page, and the host has to show the error itself.
  STDMETHOD(get_IsBuiltInErrorPageEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsBuiltInErrorPageEnabled)(BOOL value) = 0;
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // Obtained by QueryInterface on the object from get_Settings; both pointers refer to the same
  // settings.
  LUMIQ_IID("EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A");
  STDMETHOD(get_UserAgent)(LPWSTR* userAgent) = 0;
  STDMETHOD(put_UserAgent)(LPCWSTR userAgent) = 0;
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  LUMIQ_IID("FDB5AB74-AF33-4854-84F0-0A631DEB5EBA");
  // Affects browser shortcuts such as reload and find; editing keys such as copy and paste go on
  // working.
  STDMETHOD(get_AreBrowserAcceleratorKeysEnabled)(BOOL* value) = 0;
  STDMETHOD(put_AreBrowserAcceleratorKeysEnabled)(BOOL value) = 0;
};

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  LUMIQ_IID("CB56846C-4168-4D53-B04F-03B6D6796FF2");
  // Separate from general autofill, and with a different default: password saving starts off,
  // while general autofill starts on.
  STDMETHOD(get_IsPasswordAutosaveEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsPasswordAutosaveEnabled)(BOOL value) = 0;
  STDMETHOD(get_IsGeneralAutofillEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsGeneralAutofillEnabled)(BOOL value) = 0;
};

// ---- developer protocol -----------------------------------------------------------------------

// One per protocol event name; its subscribers receive every event of that name.
struct ICoreWebView2DevToolsProtocolEventReceiver : IUnknown {
  LUMIQ_IID("B32CA51A-8371-45E9-9317-AF021D080367");
  // The event name was fixed when the receiver was obtained, so a handler shared between receivers
  // needs its own means of telling the events apart.
  STDMETHOD(add_DevToolsProtocolEventReceived)(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
                                               EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DevToolsProtocolEventReceived)(EventRegistrationToken token) = 0;
};
