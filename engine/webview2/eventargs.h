// Engine declarations: the argument objects of the engine's events, the deferral that lets a
// handler answer later, and the small objects the arguments hand out (frame infos, client
// certificates, basic-authentication response, string collection).
#pragma once

#include "engine/webview2/base.h"

// ---- deferral ---------------------------------------------------------------------------------

// Taken from event arguments to answer an event after the handler has returned.
struct ICoreWebView2Deferral : IUnknown {
  // The identifier and the method order are a binary contract. COM calls go by vtable slot, so
  // adding, removing or swapping a method would send calls to the wrong function. IUnknown takes
  // slots 0 to 2, which puts Complete in slot 3.
  LUMIQ_IID("C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0");
  // Ends the wait that GetDeferral began. A handler that took a deferral has to reach this call on
  // its error paths too, or the event stays unanswered.
  STDMETHOD(Complete)() = 0;
};

// ---- navigation -------------------------------------------------------------------------------

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  LUMIQ_IID("5B495469-E119-438A-9B18-7604F25F2E49");
  // As with COM string results in general, the caller owns the returned text and frees it with
  // CoTaskMemFree.
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  // A server redirect raises the event again for the same navigation, with TRUE here and an
  // unchanged NavigationId.
  STDMETHOD(get_IsRedirected)(BOOL* isRedirected) = 0;
  STDMETHOD(get_RequestHeaders)(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  STDMETHOD(get_Cancel)(BOOL* cancel) = 0;
  // These arguments offer no deferral, so the decision to cancel has to be made before the handler
  // returns.
  STDMETHOD(put_Cancel)(BOOL cancel) = 0;
  // Ties this start to the later content-loading, DOM-loaded and completed events, which carry the
  // same number. Compare it when navigations overlap, since a new one can start before the
  // previous one has completed.
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

// Reached by QueryInterface on the base arguments, which fails on an engine too old to know it.
// Inheritance appends to the vtable: the base fills slots 3 to 9 with its seven methods, so the
// first method here is slot 10.
struct ICoreWebView2NavigationStartingEventArgs2 : ICoreWebView2NavigationStartingEventArgs {
  LUMIQ_IID("9086BE93-91AA-472D-A7E0-579F2BA006AD");
  STDMETHOD(get_AdditionalAllowedFrameAncestors)(LPWSTR* value) = 0;
  // Takes sources in the syntax of the frame-ancestors directive of a Content-Security-Policy, and
  // matters for navigations inside a frame.
  STDMETHOD(put_AdditionalAllowedFrameAncestors)(LPCWSTR value) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  LUMIQ_IID("30D68B7D-20D9-4752-A9CA-EC8448FBB5C1");
  STDMETHOD(get_IsSuccess)(BOOL* isSuccess) = 0;
  // Gives the reason when IsSuccess is FALSE, so read the two together. A navigation that was
  // stopped or replaced by another also ends without success.
  STDMETHOD(get_WebErrorStatus)(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2SourceChangedEventArgs : IUnknown {
  LUMIQ_IID("31E0E545-1DBA-4266-8914-F63848A1F7D7");
  // FALSE when the address changed within the same document, for example by a fragment jump or
  // history.pushState; no new page load follows then.
  STDMETHOD(get_IsNewDocument)(BOOL* isNewDocument) = 0;
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  LUMIQ_IID("0C8A1275-9B6B-4901-87AD-70DF25BAFA6E");
  // TRUE when the content being loaded is the engine's own error page instead of the requested
  // document.
  STDMETHOD(get_IsErrorPage)(BOOL* isErrorPage) = 0;
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2DOMContentLoadedEventArgs : IUnknown {
  LUMIQ_IID("16B1E21A-C503-44F2-84C9-70ABA5031283");
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  LUMIQ_IID("34ACB11C-FC37-4418-9132-F9C21D1EAFB9");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  // The web view that the new window opens in; nullptr lets the engine decide.
  STDMETHOD(put_NewWindow)(ICoreWebView2* newWindow) = 0;
  STDMETHOD(get_NewWindow)(ICoreWebView2** newWindow) = 0;
  // TRUE keeps the engine from opening its own popup window. Set it together with NewWindow to
  // host the popup in a web view of the program.
  STDMETHOD(put_Handled)(BOOL handled) = 0;
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  STDMETHOD(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  // Needed when the target web view does not exist yet. Creating a controller is asynchronous, so
  // its result arrives after this handler has returned; take the deferral, set NewWindow in the
  // completion handler, then call Complete.
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  STDMETHOD(get_WindowFeatures)(ICoreWebView2WindowFeatures** value) = 0;
};

// The features the page asked for in window.open; a Has* of FALSE means the page named none.
struct ICoreWebView2WindowFeatures : IUnknown {
  LUMIQ_IID("5EAF559F-B46E-4397-8860-E422F287FF1E");
  // Guards Left and Top: read them only when this is TRUE.
  STDMETHOD(get_HasPosition)(BOOL* value) = 0;
  // Guards Height and Width in the same way.
  STDMETHOD(get_HasSize)(BOOL* value) = 0;
  STDMETHOD(get_Left)(UINT32* value) = 0;
  STDMETHOD(get_Top)(UINT32* value) = 0;
  // Height precedes Width in the vtable. Both have the same signature, so swapping the two lines
  // would still compile and silently exchange the values.
  STDMETHOD(get_Height)(UINT32* value) = 0;
  STDMETHOD(get_Width)(UINT32* value) = 0;
  STDMETHOD(get_ShouldDisplayMenuBar)(BOOL* value) = 0;
  STDMETHOD(get_ShouldDisplayStatus)(BOOL* value) = 0;
  STDMETHOD(get_ShouldDisplayToolbar)(BOOL* value) = 0;
  STDMETHOD(get_ShouldDisplayScrollBars)(BOOL* value) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  LUMIQ_IID("BBC7BAED-74C6-4C92-B63A-7F5AEAE03DE3");
  // The target name that the page passed to window.open.
  STDMETHOD(get_Name)(LPWSTR* value) = 0;
};

// ---- page and process -------------------------------------------------------------------------

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  LUMIQ_IID("0F99A40C-E962-4207-9E92-E3D542EFF849");
  // The address of the document that posted the message. Check it before acting on the content,
  // because a page the user navigated to can post messages as well.
  STDMETHOD(get_Source)(LPWSTR* source) = 0;
  // Works for strings and objects alike. A posted string hi comes back here with its JSON quotes,
  // as "hi", while TryGetWebMessageAsString returns the bare hi.
  STDMETHOD(get_WebMessageAsJson)(LPWSTR* webMessageAsJson) = 0;
  // Fails with E_INVALIDARG when the message is not a string.
  STDMETHOD(TryGetWebMessageAsString)(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2ScriptDialogOpeningEventArgs : IUnknown {
  LUMIQ_IID("7390BB70-ABE0-4843-9529-F143B31B03D6");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_Kind)(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) = 0;
  STDMETHOD(get_Message)(LPWSTR* message) = 0;
  // Answers the dialog as the OK button would.
  STDMETHOD(Accept)() = 0;
  // Relevant to prompt dialogs: the text that the page proposes as the answer.
  STDMETHOD(get_DefaultText)(LPWSTR* defaultText) = 0;
  STDMETHOD(get_ResultText)(LPWSTR* resultText) = 0;
  // The answer that a prompt returns to the script. It takes effect together with Accept; without
  // Accept the dialog counts as cancelled.
  STDMETHOD(put_ResultText)(LPCWSTR resultText) = 0;
  // The page's script stands still while its dialog is open. The deferral lets the host show its
  // own window after the handler returns, instead of running a nested message loop inside the
  // callback.
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  LUMIQ_IID("973AE2EF-FF18-4894-8FB2-3C758F046810");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_PermissionKind)(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  STDMETHOD(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  STDMETHOD(get_State)(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  // Allow or deny settles the request without asking the user; leaving the default state hands the
  // decision to the engine's own prompt.
  STDMETHOD(put_State)(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs2 : ICoreWebView2PermissionRequestedEventArgs {
  LUMIQ_IID("74D7127F-9DE6-4200-8734-42D6FB4FF741");
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  // A request from an iframe is offered to the frame's handlers first and then to those of the web
  // view. TRUE set by the former keeps the latter from being called.
  STDMETHOD(put_Handled)(BOOL handled) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs3 : ICoreWebView2PermissionRequestedEventArgs2 {
  LUMIQ_IID("E61670BC-3DCE-4177-86D2-C629AE3CB6AC");
  STDMETHOD(get_SavesInProfile)(BOOL* value) = 0;
  // FALSE applies the decision to this request without remembering it, so a later request raises
  // the event again.
  STDMETHOD(put_SavesInProfile)(BOOL value) = 0;
};

struct ICoreWebView2FrameInfo : IUnknown {
  LUMIQ_IID("DA86B8A1-BDF3-4F11-9955-528CEFA59727");
  STDMETHOD(get_Name)(LPWSTR* name) = 0;
  STDMETHOD(get_Source)(LPWSTR* source) = 0;
};

struct ICoreWebView2FrameInfoCollectionIterator : IUnknown {
  LUMIQ_IID("1BF89E2D-1B2B-4629-B28F-05099B41BB03");
  // The iterator starts on the first item, so test this before the first GetCurrent; it is FALSE
  // at once for an empty collection.
  STDMETHOD(get_HasCurrent)(BOOL* hasCurrent) = 0;
  STDMETHOD(GetCurrent)(ICoreWebView2FrameInfo** frameInfo) = 0;
  // Steps on and tells whether an item is there. With two frames the sequence is GetCurrent,
  // MoveNext giving TRUE, GetCurrent, MoveNext giving FALSE.
  STDMETHOD(MoveNext)(BOOL* hasNext) = 0;
};

struct ICoreWebView2FrameInfoCollection : IUnknown {
  LUMIQ_IID("8F834154-D38E-4D90-AFFB-6800A7272839");
  // There is no way to rewind an iterator, so a second pass over the frames needs a new one.
  STDMETHOD(GetIterator)(ICoreWebView2FrameInfoCollectionIterator** iterator) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  LUMIQ_IID("8155A9A4-1474-4A86-8CAE-151B0FA6B8CA");
  // Decides the recovery: after the browser process has ended the web view has to be created anew,
  // while a lost page renderer can be answered with a reload.
  STDMETHOD(get_ProcessFailedKind)(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  LUMIQ_IID("4DAB9422-46FA-4C3E-A5D2-41D2071D3680");
  STDMETHOD(get_Reason)(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
  STDMETHOD(get_ExitCode)(int* exitCode) = 0;
  STDMETHOD(get_ProcessDescription)(LPWSTR* processDescription) = 0;
  // Concerns the case where the process of a frame ended while the main page lives on; it names
  // the frames that were hit.
  STDMETHOD(get_FrameInfosForFailedProcess)(ICoreWebView2FrameInfoCollection** frames) = 0;
};

// Raised by the environment once its browser process has ended.
struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
  LUMIQ_IID("1F00663F-AF8C-4782-9CDD-DD01C52E34CB");
  STDMETHOD(get_BrowserProcessExitKind)(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) = 0;
  // Identifies which browser process ended, so that a late event is not mistaken for the end of a
  // newer process.
  STDMETHOD(get_BrowserProcessId)(UINT32* value) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs : IUnknown {
  LUMIQ_IID("653C2959-BB3A-4377-8632-B58ADA4E66C4");
  // The arguments here carry no event name. A handler object subscribed to several protocol events
  // has to know by other means which one it serves.
  STDMETHOD(get_ParameterObjectAsJson)(LPWSTR* parameterObjectAsJson) = 0;
};

// ---- input ------------------------------------------------------------------------------------

struct ICoreWebView2MoveFocusRequestedEventArgs : IUnknown {
  LUMIQ_IID("2D6AA13B-3839-4A15-92FC-D88B3C0D9C9D");
  // Tells whether focus leaves forwards, as with Tab, or backwards, as with Shift+Tab, so the host
  // can choose the next or the previous control.
  STDMETHOD(get_Reason)(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) = 0;
  STDMETHOD(get_Handled)(BOOL* value) = 0;
  // Set to TRUE once the host has moved the focus itself.
  STDMETHOD(put_Handled)(BOOL value) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  LUMIQ_IID("9F760F8A-FB79-42BE-9990-7B56900FA9C7");
  STDMETHOD(get_KeyEventKind)(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  STDMETHOD(get_VirtualKey)(UINT* virtualKey) = 0;
  // Packed like the lParam of WM_KEYDOWN: the repeat count is in bits 0 to 15 and the scan code in
  // bits 16 to 23. For example, 0x001E0001 means repeat count 1 and scan code 0x1E.
  STDMETHOD(get_KeyEventLParam)(INT* lParam) = 0;
  // The same facts as the lParam, already split into fields.
  STDMETHOD(get_PhysicalKeyStatus)(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  // TRUE keeps the key from the page. There is no deferral, so decide before returning and start
  // lengthy work afterwards.
  STDMETHOD(put_Handled)(BOOL handled) = 0;
};

// ---- frames and downloads ---------------------------------------------------------------------

struct ICoreWebView2FrameCreatedEventArgs : IUnknown {
  LUMIQ_IID("4D6E7B5E-9BAA-11EB-A8B3-0242AC130003");
  // The earliest point at which the host can subscribe to the new frame's own events. Keep a
  // reference to the frame if it is used after the handler.
  STDMETHOD(get_Frame)(ICoreWebView2Frame** frame) = 0;
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  LUMIQ_IID("E99BBE21-43E9-4544-A732-282764EAFA60");
  STDMETHOD(get_DownloadOperation)(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  STDMETHOD(get_Cancel)(BOOL* cancel) = 0;
  STDMETHOD(put_Cancel)(BOOL cancel) = 0;
  STDMETHOD(get_ResultFilePath)(LPWSTR* resultFilePath) = 0;
  // Replaces the proposed target path and has to be set before the event is completed.
  STDMETHOD(put_ResultFilePath)(LPCWSTR resultFilePath) = 0;
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  // TRUE hides the engine's download dialog, but the download still goes on; stopping it takes
  // Cancel.
  STDMETHOD(put_Handled)(BOOL handled) = 0;
  // Lets the host ask the user for a path first, with the download waiting for Complete.
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

// ---- web resources ----------------------------------------------------------------------------

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  LUMIQ_IID("453E667F-12C7-49D4-BE6D-DDBE7956F57A");
  STDMETHOD(get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  // nullptr until a handler sets a response; the request then goes to the network.
  STDMETHOD(get_Response)(ICoreWebView2WebResourceResponse** response) = 0;
  // Takes an object made by the environment's CreateWebResourceResponse, which then stands in for
  // the network's answer.
  STDMETHOD(put_Response)(ICoreWebView2WebResourceResponse* response) = 0;
  // Without a deferral the request proceeds as soon as the handler returns, so a response set
  // later would come too late.
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  STDMETHOD(get_ResourceContext)(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

struct ICoreWebView2WebResourceResponseReceivedEventArgs : IUnknown {
  LUMIQ_IID("D1DB483D-6796-4B8B-80FC-13712BB716F4");
  STDMETHOD(get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  // A read-only view: the response has already arrived and can't be replaced here. Its body is
  // fetched by a further asynchronous call, which reports to
  // ICoreWebView2WebResourceResponseViewGetContentCompletedHandler.
  STDMETHOD(get_Response)(ICoreWebView2WebResourceResponseView** response) = 0;
};

// ---- authentication ---------------------------------------------------------------------------

struct ICoreWebView2BasicAuthenticationResponse : IUnknown {
  LUMIQ_IID("07023F7D-2D77-4D67-9040-6E7D428C6A40");
  STDMETHOD(get_UserName)(LPWSTR* userName) = 0;
  STDMETHOD(put_UserName)(LPCWSTR userName) = 0;
  STDMETHOD(get_Password)(LPWSTR* password) = 0;
  STDMETHOD(put_Password)(LPCWSTR password) = 0;
};

struct ICoreWebView2BasicAuthenticationRequestedEventArgs : IUnknown {
  LUMIQ_IID("EF05516F-D897-4F9E-B672-D8E2307A3FB0");
  STDMETHOD(get_Uri)(LPWSTR* value) = 0;
  // The server's authentication challenge as text, which can name the realm to show to the user.
  STDMETHOD(get_Challenge)(LPWSTR* challenge) = 0;
  // There is no matching setter: fill in the user name and password on the object returned here.
  STDMETHOD(get_Response)(ICoreWebView2BasicAuthenticationResponse** response) = 0;
  STDMETHOD(get_Cancel)(BOOL* cancel) = 0;
  STDMETHOD(put_Cancel)(BOOL cancel) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2StringCollection : IUnknown {
  LUMIQ_IID("F41F3F8A-BCC3-11EB-8529-0242AC130003");
  STDMETHOD(get_Count)(UINT32* value) = 0;
  // Valid indexes run from 0 to Count - 1. The caller frees each string it receives.
  STDMETHOD(GetValueAtIndex)(UINT32 index, LPWSTR* value) = 0;
};

// Times are seconds since 1970-01-01 00:00:00 UTC.
struct ICoreWebView2ClientCertificate : IUnknown {
  LUMIQ_IID("E7188076-BCC3-11EB-8529-0242AC130003");
  STDMETHOD(get_Subject)(LPWSTR* value) = 0;
  STDMETHOD(get_Issuer)(LPWSTR* value) = 0;
  // As an example of the unit, 86400 is 1970-01-02 00:00:00 UTC. A certificate is current while
  // the present time lies between ValidFrom and ValidTo.
  STDMETHOD(get_ValidFrom)(double* value) = 0;
  STDMETHOD(get_ValidTo)(double* value) = 0;
  STDMETHOD(get_DerEncodedSerialNumber)(LPWSTR* value) = 0;
  STDMETHOD(get_DisplayName)(LPWSTR* value) = 0;
  STDMETHOD(ToPemEncoding)(LPWSTR* pemEncodedData) = 0;
  STDMETHOD(get_PemEncodedIssuerCertificateChain)(ICoreWebView2StringCollection** value) = 0;
  STDMETHOD(get_Kind)(COREWEBVIEW2_CLIENT_CERTIFICATE_KIND* value) = 0;
};

struct ICoreWebView2ClientCertificateCollection : IUnknown {
  LUMIQ_IID("EF5674D2-BCC3-11EB-8529-0242AC130003");
  STDMETHOD(get_Count)(UINT32* value) = 0;
  STDMETHOD(GetValueAtIndex)(UINT32 index, ICoreWebView2ClientCertificate** certificate) = 0;
};

struct ICoreWebView2ClientCertificateRequestedEventArgs : IUnknown {
  LUMIQ_IID("BC59DB28-BCC3-11EB-8529-0242AC130003");
  STDMETHOD(get_Host)(LPWSTR* value) = 0;
  STDMETHOD(get_Port)(int* value) = 0;
  STDMETHOD(get_IsProxy)(BOOL* value) = 0;
  STDMETHOD(get_AllowedCertificateAuthorities)(ICoreWebView2StringCollection** value) = 0;
  // The candidates to choose from; an item of this collection is what SelectedCertificate expects.
  STDMETHOD(get_MutuallyTrustedCertificates)(ICoreWebView2ClientCertificateCollection** value) = 0;
  STDMETHOD(get_SelectedCertificate)(ICoreWebView2ClientCertificate** value) = 0;
  STDMETHOD(put_SelectedCertificate)(ICoreWebView2ClientCertificate* value) = 0;
  STDMETHOD(get_Cancel)(BOOL* value) = 0;
  // Ends the request, whatever Handled says.
  STDMETHOD(put_Cancel)(BOOL value) = 0;
  STDMETHOD(get_Handled)(BOOL* value) = 0;
  // TRUE answers the server with SelectedCertificate, or with no certificate if none was chosen.
  // FALSE leaves the choice to the engine's own dialog.
  STDMETHOD(put_Handled)(BOOL value) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};
