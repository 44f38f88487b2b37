// Engine declarations: the argument objects of the engine's events, the deferral that lets a
// handler answer later, and the small objects the arguments hand out (frame infos, client
// certificates, basic-authentication response, string collection).
#pragma once

#include "engine/webview2/base.h"

// ---- deferral ---------------------------------------------------------------------------------

// Taken from event arguments to answer an event after the handler has returned.
struct ICoreWebView2Deferral : IUnknown {
  LUMIQ_IID("2EE6E056-88BE-47FE-9986-3A5F415726F1");
  STDMETHOD(Complete)() = 0;
};

// ---- navigation -------------------------------------------------------------------------------

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  LUMIQ_IID("AB0F00E5-02FB-4BC4-A862-59BB4FA066B8");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  STDMETHOD(get_IsRedirected)(BOOL* isRedirected) = 0;
  STDMETHOD(get_RequestHeaders)(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  STDMETHOD(get_Cancel)(BOOL* cancel) = 0;
  STDMETHOD(put_Cancel)(BOOL cancel) = 0;
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs2 : ICoreWebView2NavigationStartingEventArgs {
  LUMIQ_IID("A8C97D48-F645-441A-9909-FF57C996EEE4");
  STDMETHOD(get_AdditionalAllowedFrameAncestors)(LPWSTR* value) = 0;
  STDMETHOD(put_AdditionalAllowedFrameAncestors)(LPCWSTR value) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  LUMIQ_IID("17813C38-792B-44AD-AA81-1FFC44BCC371");
  STDMETHOD(get_IsSuccess)(BOOL* isSuccess) = 0;
  STDMETHOD(get_WebErrorStatus)(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2SourceChangedEventArgs : IUnknown {
  LUMIQ_IID("5026122F-4B6F-4DD3-8DFA-F2792B56CCB5");
  STDMETHOD(get_IsNewDocument)(BOOL* isNewDocument) = 0;
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  LUMIQ_IID("C8EE0F82-0A09-4040-B8EA-E8AF0BB5C4E9");
  STDMETHOD(get_IsErrorPage)(BOOL* isErrorPage) = 0;
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2DOMContentLoadedEventArgs : IUnknown {
  LUMIQ_IID("558BC25B-2A0B-41E1-AFBC-37CF12F51CC1");
  STDMETHOD(get_NavigationId)(UINT64* navigationId) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  LUMIQ_IID("CBEB54E7-AD16-4BB2-A7DC-824206EB5F3B");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  // The web view that the new window opens in; nullptr lets the engine decide.
  STDMETHOD(put_NewWindow)(ICoreWebView2* newWindow) = 0;
  STDMETHOD(get_NewWindow)(ICoreWebView2** newWindow) = 0;
  STDMETHOD(put_Handled)(BOOL handled) = 0;
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  STDMETHOD(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  LUMIQ_IID("5899099C-9606-4704-9300-495312DDE896");
  STDMETHOD(get_Name)(LPWSTR* value) = 0;
};

// ---- page and process -------------------------------------------------------------------------

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  LUMIQ_IID("E06B1562-35A7-460B-9D1F-5112449621DC");
  STDMETHOD(get_Source)(LPWSTR* source) = 0;
  STDMETHOD(get_WebMessageAsJson)(LPWSTR* webMessageAsJson) = 0;
  // Fails with E_INVALIDARG when the message is not a string.
  STDMETHOD(TryGetWebMessageAsString)(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2ScriptDialogOpeningEventArgs : IUnknown {
  LUMIQ_IID("9B453EA1-35E5-414C-AE3C-422A3D4E4218");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_Kind)(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) = 0;
  STDMETHOD(get_Message)(LPWSTR* message) = 0;
  // Answers the dialog as the OK button would.
  STDMETHOD(Accept)() = 0;
  STDMETHOD(get_DefaultText)(LPWSTR* defaultText) = 0;
  STDMETHOD(get_ResultText)(LPWSTR* resultText) = 0;
  STDMETHOD(put_ResultText)(LPCWSTR resultText) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  LUMIQ_IID("FF931923-5241-4290-98E6-9DA42F147372");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_PermissionKind)(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  STDMETHOD(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  STDMETHOD(get_State)(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  STDMETHOD(put_State)(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs2 : ICoreWebView2PermissionRequestedEventArgs {
  LUMIQ_IID("2A2C977A-A27F-432C-B2F1-A42C1FD0B31E");
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  STDMETHOD(put_Handled)(BOOL handled) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs3 : ICoreWebView2PermissionRequestedEventArgs2 {
  LUMIQ_IID("3E213C98-45E6-4CDA-AFFC-8E7B7D0F84DE");
  STDMETHOD(get_SavesInProfile)(BOOL* value) = 0;
  STDMETHOD(put_SavesInProfile)(BOOL value) = 0;
};

struct ICoreWebView2FrameInfo : IUnknown {
  LUMIQ_IID("F18F93EF-B1B6-4ED3-8325-A3F515602904");
  STDMETHOD(get_Name)(LPWSTR* name) = 0;
  STDMETHOD(get_Source)(LPWSTR* source) = 0;
};

struct ICoreWebView2FrameInfoCollectionIterator : IUnknown {
  LUMIQ_IID("EEEFF0BF-5C10-4CC8-A6E4-64C0F515AAA7");
  STDMETHOD(get_HasCurrent)(BOOL* hasCurrent) = 0;
  STDMETHOD(GetCurrent)(ICoreWebView2FrameInfo** frameInfo) = 0;
  STDMETHOD(MoveNext)(BOOL* hasNext) = 0;
};

struct ICoreWebView2FrameInfoCollection : IUnknown {
  LUMIQ_IID("C6C7F336-71B9-4FDB-B8C9-9D2A5910066E");
  STDMETHOD(GetIterator)(ICoreWebView2FrameInfoCollectionIterator** iterator) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  LUMIQ_IID("369C4EE3-88F8-4C3C-8EF0-1913B05400B7");
  STDMETHOD(get_ProcessFailedKind)(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  LUMIQ_IID("3FAA5B1E-0EF6-45BC-9E18-85326D61345B");
  STDMETHOD(get_Reason)(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
  STDMETHOD(get_ExitCode)(int* exitCode) = 0;
  STDMETHOD(get_ProcessDescription)(LPWSTR* processDescription) = 0;
  STDMETHOD(get_FrameInfosForFailedProcess)(ICoreWebView2FrameInfoCollection** frames) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs : IUnknown {
  LUMIQ_IID("83F8348D-5A1F-4A7D-8DD1-AC8355DD92E4");
  STDMETHOD(get_ParameterObjectAsJson)(LPWSTR* parameterObjectAsJson) = 0;
};

// ---- input ------------------------------------------------------------------------------------

struct ICoreWebView2MoveFocusRequestedEventArgs : IUnknown {
  LUMIQ_IID("EF7653A0-9B8E-4462-A9D0-333C57375A73");
  STDMETHOD(get_Reason)(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) = 0;
  STDMETHOD(get_Handled)(BOOL* value) = 0;
  STDMETHOD(put_Handled)(BOOL value) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  LUMIQ_IID("7D8B4AB3-CBC1-4FF6-A6C2-04DC98CE5460");
  STDMETHOD(get_KeyEventKind)(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  STDMETHOD(get_VirtualKey)(UINT* virtualKey) = 0;
  STDMETHOD(get_KeyEventLParam)(INT* lParam) = 0;
  STDMETHOD(get_PhysicalKeyStatus)(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  STDMETHOD(put_Handled)(BOOL handled) = 0;
};

// ---- frames and downloads ---------------------------------------------------------------------

struct ICoreWebView2FrameCreatedEventArgs : IUnknown {
  LUMIQ_IID("25BFD391-FD7E-437F-92A2-CE787D5E708E");
  STDMETHOD(get_Frame)(ICoreWebView2Frame** frame) = 0;
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  LUMIQ_IID("83430EC5-B8B6-4740-A102-C668C3FC2CD1");
  STDMETHOD(get_DownloadOperation)(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  STDMETHOD(get_Cancel)(BOOL* cancel) = 0;
  STDMETHOD(put_Cancel)(BOOL cancel) = 0;
  STDMETHOD(get_ResultFilePath)(LPWSTR* resultFilePath) = 0;
  STDMETHOD(put_ResultFilePath)(LPCWSTR resultFilePath) = 0;
  STDMETHOD(get_Handled)(BOOL* handled) = 0;
  STDMETHOD(put_Handled)(BOOL handled) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

// ---- web resources ----------------------------------------------------------------------------

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  LUMIQ_IID("109A5C48-3D26-4D63-B12D-009D04B2AF96");
  STDMETHOD(get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  // nullptr until a handler sets a response; the request then goes to the network.
  STDMETHOD(get_Response)(ICoreWebView2WebResourceResponse** response) = 0;
  STDMETHOD(put_Response)(ICoreWebView2WebResourceResponse* response) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  STDMETHOD(get_ResourceContext)(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

struct ICoreWebView2WebResourceResponseReceivedEventArgs : IUnknown {
  LUMIQ_IID("7CA3B6E9-6ADF-4489-9323-E481E5B6B7EB");
  STDMETHOD(get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  STDMETHOD(get_Response)(ICoreWebView2WebResourceResponseView** response) = 0;
};

// ---- authentication ---------------------------------------------------------------------------

struct ICoreWebView2BasicAuthenticationResponse : IUnknown {
  LUMIQ_IID("90E1CDC3-99D9-49D7-AB62-7077FAD8670A");
  STDMETHOD(get_UserName)(LPWSTR* userName) = 0;
  STDMETHOD(put_UserName)(LPCWSTR userName) = 0;
  STDMETHOD(get_Password)(LPWSTR* password) = 0;
  STDMETHOD(put_Password)(LPCWSTR password) = 0;
};

struct ICoreWebView2BasicAuthenticationRequestedEventArgs : IUnknown {
  LUMIQ_IID("B06AE2FA-4487-466C-A689-FAB7369346C2");
  STDMETHOD(get_Uri)(LPWSTR* value) = 0;
  STDMETHOD(get_Challenge)(LPWSTR* challenge) = 0;
  STDMETHOD(get_Response)(ICoreWebView2BasicAuthenticationResponse** response) = 0;
  STDMETHOD(get_Cancel)(BOOL* cancel) = 0;
  STDMETHOD(put_Cancel)(BOOL cancel) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2StringCollection : IUnknown {
  LUMIQ_IID("605450DB-989A-4464-A71F-5C83B3C827AF");
  STDMETHOD(get_Count)(UINT* value) = 0;
  STDMETHOD(GetValueAtIndex)(UINT index, LPWSTR* value) = 0;
};

// Times are seconds since 1970-01-01 00:00:00 UTC.
struct ICoreWebView2ClientCertificate : IUnknown {
  LUMIQ_IID("7404772E-AF25-4376-B2C9-15E5CBD5211C");
  STDMETHOD(get_Subject)(LPWSTR* value) = 0;
  STDMETHOD(get_Issuer)(LPWSTR* value) = 0;
  STDMETHOD(get_ValidFrom)(double* value) = 0;
  STDMETHOD(get_ValidTo)(double* value) = 0;
  STDMETHOD(get_DerEncodedSerialNumber)(LPWSTR* value) = 0;
  STDMETHOD(get_DisplayName)(LPWSTR* value) = 0;
  STDMETHOD(ToPemEncoding)(LPWSTR* pemEncodedData) = 0;
  STDMETHOD(get_Kind)(COREWEBVIEW2_CLIENT_CERTIFICATE_KIND* value) = 0;
};

struct ICoreWebView2ClientCertificateCollection : IUnknown {
  LUMIQ_IID("C5595F9A-255B-4B67-A4E9-1860D909B94F");
  STDMETHOD(get_Count)(UINT* value) = 0;
  STDMETHOD(GetValueAtIndex)(UINT index, ICoreWebView2ClientCertificate** certificate) = 0;
};

struct ICoreWebView2ClientCertificateRequestedEventArgs : IUnknown {
  LUMIQ_IID("43886416-5954-4047-A771-F38D5B1A428A");
  STDMETHOD(get_Host)(LPWSTR* value) = 0;
  STDMETHOD(get_Port)(int* value) = 0;
  STDMETHOD(get_IsProxy)(BOOL* value) = 0;
  STDMETHOD(get_AllowedCertificateAuthorities)(ICoreWebView2StringCollection** value) = 0;
  STDMETHOD(get_MutuallyTrustedCertificates)(ICoreWebView2ClientCertificateCollection** value) = 0;
  STDMETHOD(get_SelectedCertificate)(ICoreWebView2ClientCertificate** value) = 0;
  STDMETHOD(put_SelectedCertificate)(ICoreWebView2ClientCertificate* value) = 0;
  STDMETHOD(get_Cancel)(BOOL* value) = 0;
  STDMETHOD(put_Cancel)(BOOL value) = 0;
  STDMETHOD(get_Handled)(BOOL* value) = 0;
  STDMETHOD(put_Handled)(BOOL value) = 0;
  STDMETHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};
