// Engine declarations: the handler interfaces that the engine calls back. A completion handler
// receives the result of one asynchronous call; an event handler is subscribed with add_* and
// receives the sender and the event's arguments (IUnknown* for events that carry none). The engine
// calls both on the thread that made the call or the subscription, from its message queue.
#pragma once

#include "engine/webview2/base.h"

// ---- completion handlers ----------------------------------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  LUMIQ_IID("BE6F04A5-CB0F-41D4-98EA-27494120B85B");
  STDMETHOD(Invoke)(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  LUMIQ_IID("7F8AC8CB-8E4A-4B72-A62F-5E9624F35DC3");
  STDMETHOD(Invoke)(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  LUMIQ_IID("388BDD37-05F8-4444-8402-8D2CF9D4F38A");
  STDMETHOD(Invoke)(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : IUnknown {
  LUMIQ_IID("B5EAB0FA-FDC7-4E0C-A5C4-0A947FDD9EB6");
  STDMETHOD(Invoke)(HRESULT errorCode, LPCWSTR returnObjectAsJson) = 0;
};

struct ICoreWebView2CapturePreviewCompletedHandler : IUnknown {
  LUMIQ_IID("A09BC447-42B0-4C1C-BBB3-5916B03AFDEC");
  STDMETHOD(Invoke)(HRESULT errorCode) = 0;
};

struct ICoreWebView2PrintToPdfCompletedHandler : IUnknown {
  LUMIQ_IID("A6C8B65D-36B1-4F3A-A728-FECA549A0ADD");
  STDMETHOD(Invoke)(HRESULT errorCode, BOOL isSuccessful) = 0;
};

struct ICoreWebView2GetCookiesCompletedHandler : IUnknown {
  LUMIQ_IID("06B8E7A7-FA72-404F-A53C-BD7ACCEF2D80");
  STDMETHOD(Invoke)(HRESULT errorCode, ICoreWebView2CookieList* result) = 0;
};

struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
  LUMIQ_IID("5D8D704D-F3CB-45B3-8811-CC75FC5F5FFD");
  STDMETHOD(Invoke)(HRESULT errorCode) = 0;
};

struct ICoreWebView2WebResourceResponseViewGetContentCompletedHandler : IUnknown {
  LUMIQ_IID("27D161A4-CFAF-4F23-833D-B7F7DE7C2525");
  STDMETHOD(Invoke)(HRESULT errorCode, IStream* content) = 0;
};

// ---- event handlers of the web view -----------------------------------------

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  LUMIQ_IID("56E5E355-C7F1-4850-8A0D-7D474BDBAE1D");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  LUMIQ_IID("44204D20-1B60-4842-BBC8-4C0B09711BA9");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2SourceChangedEventHandler : IUnknown {
  LUMIQ_IID("4355BD59-4B21-4CDD-B684-492876864F09");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) = 0;
};

struct ICoreWebView2HistoryChangedEventHandler : IUnknown {
  LUMIQ_IID("A5F57E04-BE91-43C2-99AB-2B565A96BC1B");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  LUMIQ_IID("667A7946-AD8B-4B07-B155-7BB2C1AF636A");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
  LUMIQ_IID("B245F0BC-8079-4D5F-B009-D7BB475889D9");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  LUMIQ_IID("6941EA67-1E7E-47F8-8804-26F38CCA41C0");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  LUMIQ_IID("2B4F0589-CCBB-42D2-934A-ABFBA3CF80CC");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ScriptDialogOpeningEventHandler : IUnknown {
  LUMIQ_IID("FB7BA66B-8819-4BE9-AB68-D70F852F83A6");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  LUMIQ_IID("C26FB7FA-7F62-41B6-B885-785668913D81");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  LUMIQ_IID("EAE3AF0C-9E76-4086-890C-FE9D53268375");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  LUMIQ_IID("70965432-2BD2-4392-AC6B-0A715B2FC756");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  LUMIQ_IID("0217ABC9-D919-42A2-9544-6F4188FD1AAB");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  LUMIQ_IID("7398B8F1-7C60-43FD-9197-AB96A65D45C2");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WebResourceResponseReceivedEventHandler : IUnknown {
  LUMIQ_IID("F1865369-DC6F-4209-815A-5AD812FC595A");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebResourceResponseReceivedEventArgs* args) = 0;
};

struct ICoreWebView2DOMContentLoadedEventHandler : IUnknown {
  LUMIQ_IID("FE843679-F43C-416D-A635-544722E73491");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  LUMIQ_IID("AA3E5F8C-65A7-41F3-B5C0-E5C8F3756BC9");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

struct ICoreWebView2FrameCreatedEventHandler : IUnknown {
  LUMIQ_IID("29B18367-1FD1-486C-9C64-36AA75FBF1D6");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args) = 0;
};

struct ICoreWebView2ClientCertificateRequestedEventHandler : IUnknown {
  LUMIQ_IID("93A281B3-5AED-4597-90E4-BD4324773491");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ClientCertificateRequestedEventArgs* args) = 0;
};

struct ICoreWebView2BasicAuthenticationRequestedEventHandler : IUnknown {
  LUMIQ_IID("B112EF8A-BA01-4382-9F05-44865D19FFA8");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) = 0;
};

struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler : IUnknown {
  LUMIQ_IID("E6A7A5D6-DB41-40AD-85CB-5BB55C9F78A1");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler : IUnknown {
  LUMIQ_IID("21AA42B8-1FF4-491F-AC0A-9A445404B0D6");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2IsMutedChangedEventHandler : IUnknown {
  LUMIQ_IID("9C4DB78A-B52E-47DE-B788-08969AB2086B");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2StatusBarTextChangedEventHandler : IUnknown {
  LUMIQ_IID("24032CC5-6F4D-4B9C-977B-A192401C6FEE");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler : IUnknown {
  LUMIQ_IID("1358BB87-453C-4DD9-8137-C3E2BBB97B09");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) = 0;
};

// ---- event handlers of the controller ---------------------------------------

struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  LUMIQ_IID("A33B9C6C-A59F-4A09-B652-5B2FFDE80257");
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  LUMIQ_IID("0CF597C0-7489-4E95-909E-DC294E48F46E");
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};

struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  LUMIQ_IID("9959F24B-0957-4B68-AFD7-3B842C676505");
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  LUMIQ_IID("2302FC9E-5DF8-4888-ABE1-71AC10A01BF7");
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// ---- event handlers of the frame --------------------------------------------

struct ICoreWebView2FrameNameChangedEventHandler : IUnknown {
  LUMIQ_IID("08CB6209-26F0-4EC6-8E87-AED788A23DAB");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};

struct ICoreWebView2FrameDestroyedEventHandler : IUnknown {
  LUMIQ_IID("E71A8C32-9E61-4CEF-9AA6-726CAD595DFC");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};

struct ICoreWebView2FrameNavigationStartingEventHandler : IUnknown {
  LUMIQ_IID("3FB75335-3619-42C8-9E28-2BE43CBD0D98");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2FrameContentLoadingEventHandler : IUnknown {
  LUMIQ_IID("2660F4CF-04B6-4A62-BDE2-E7159A1D8C47");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2FrameNavigationCompletedEventHandler : IUnknown {
  LUMIQ_IID("A6C99986-6FEE-4F9C-9E13-3E4CEA444390");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2FrameDOMContentLoadedEventHandler : IUnknown {
  LUMIQ_IID("78F43490-5CFA-4DAA-B6CB-5B5D59F3D661");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};

struct ICoreWebView2FrameWebMessageReceivedEventHandler : IUnknown {
  LUMIQ_IID("8B92F774-5B4E-44D0-AB99-BBFF86BDC42A");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// ---- event handlers of the download operation -------------------------------

struct ICoreWebView2BytesReceivedChangedEventHandler : IUnknown {
  LUMIQ_IID("F2FBF67D-CF24-4A9F-81A2-A9C8FE467BD8");
  STDMETHOD(Invoke)(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

struct ICoreWebView2EstimatedEndTimeChangedEventHandler : IUnknown {
  LUMIQ_IID("5B19BCEB-5082-400D-8D93-B3DA209076DB");
  STDMETHOD(Invoke)(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

struct ICoreWebView2StateChangedEventHandler : IUnknown {
  LUMIQ_IID("97468951-C1D4-4D8A-ABC7-F6DCA99AE705");
  STDMETHOD(Invoke)(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
