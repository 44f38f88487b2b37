// Engine declarations: the handler interfaces that the engine calls back. A completion handler
// receives the result of one asynchronous call; an event handler is subscribed with add_* and
// receives the sender and the event's arguments (IUnknown* for events that carry none). The engine
// calls both on the thread that made the call or the subscription, from its message queue.
#pragma once

#include "engine/webview2/base.h"

// ---- completion handlers ----------------------------------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  LUMIQ_IID("4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D");
  // Test errorCode before using result. The pointer is lent for the duration of the call, so a
  // handler that stores it must add a reference.
  STDMETHOD(Invoke)(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  LUMIQ_IID("6C4819F3-C9B7-4260-8127-C9F5BDE7F68C");
  // The second step of start-up, possible once the environment has arrived. The web view itself is
  // then obtained from the controller's get_CoreWebView2.
  STDMETHOD(Invoke)(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  LUMIQ_IID("49511172-CC67-4BCA-9923-137112F4C4CC");
  // The result is JSON, not plain text: 1+2 gives 3, the string abc gives "abc" with its quotes,
  // and an undefined result gives null.
  STDMETHOD(Invoke)(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : IUnknown {
  LUMIQ_IID("5C4889F0-5EF6-4C5A-952C-D8F1B92D0574");
  // Holds the protocol method's return object as JSON. On failure, look at errorCode first.
  STDMETHOD(Invoke)(HRESULT errorCode, LPCWSTR returnObjectAsJson) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  LUMIQ_IID("B99369F3-9B11-47B5-BC6F-8E7895FCEA17");
  // Keep the id if the script is to be removed later; it is the argument that the removal call
  // takes.
  STDMETHOD(Invoke)(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2TrySuspendCompletedHandler : IUnknown {
  LUMIQ_IID("00F206A7-9D17-4605-91F6-4E8E4DE192E3");
  // Two separate answers: errorCode tells whether the request ran, isSuccessful whether the web
  // view was really suspended. S_OK with FALSE is possible, so check both.
  STDMETHOD(Invoke)(HRESULT errorCode, BOOL isSuccessful) = 0;
};

struct ICoreWebView2CapturePreviewCompletedHandler : IUnknown {
  LUMIQ_IID("697E05E9-3D8F-45FA-96F4-8FFE1EDEDAF5");
  // The image has been written to the caller's stream by now. Keep that stream alive and unread
  // until this call.
  STDMETHOD(Invoke)(HRESULT errorCode) = 0;
};

struct ICoreWebView2PrintToPdfCompletedHandler : IUnknown {
  LUMIQ_IID("CCF1EF04-FD8E-4D5F-B2DE-0983E41B8C36");
  // The file is ready to open only when errorCode is a success and isSuccessful is TRUE.
  STDMETHOD(Invoke)(HRESULT errorCode, BOOL isSuccessful) = 0;
};

struct ICoreWebView2GetCookiesCompletedHandler : IUnknown {
  LUMIQ_IID("5A4F5069-5C15-47C3-8646-F4DE1C116670");
  // Walk the list with get_Count and GetValueAtIndex, from 0 to Count - 1. Changing a cookie
  // object does not store it; pass it to AddOrUpdateCookie for that.
  STDMETHOD(Invoke)(HRESULT errorCode, ICoreWebView2CookieList* result) = 0;
};

struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
  LUMIQ_IID("E9710A06-1D1D-49B2-8234-226F35846AE5");
  STDMETHOD(Invoke)(HRESULT errorCode) = 0;
};

struct ICoreWebView2WebResourceResponseViewGetContentCompletedHandler : IUnknown {
  LUMIQ_IID("875738E1-9FA2-40E3-8B74-2E8972DD6FE7");
  // Delivers the body as a stream, so a handler that reads it after returning has to hold its own
  // reference.
  STDMETHOD(Invoke)(HRESULT errorCode, IStream* content) = 0;
};

// ---- event handlers of the web view -----------------------------------------

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  LUMIQ_IID("9ADBE429-F36D-432B-9DDC-F8881FBD76E3");
  // Runs before the request is sent, which is what makes cancelling possible.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  LUMIQ_IID("D33A35BF-1C49-4F98-93AB-006E0533FE1C");
  // Comes for failed navigations too, so it is the place to end a progress display.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2SourceChangedEventHandler : IUnknown {
  LUMIQ_IID("3C067F9F-5388-4772-8B48-79F7EF1AB37C");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) = 0;
};

struct ICoreWebView2HistoryChangedEventHandler : IUnknown {
  LUMIQ_IID("C79A420C-EFD9-4058-9295-3E8B4BCAB645");
  // Without arguments, the new state has to be read from sender, for example CanGoBack and
  // CanGoForward to update the buttons.
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  LUMIQ_IID("364471E7-F2BE-4910-BDBA-D72077D51C4B");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
  LUMIQ_IID("F5F2B923-953E-4042-9F95-F3A118E1AFD4");
  // The new title is read from sender.
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  LUMIQ_IID("D4C185FE-C81C-4989-97AF-2D3FA7AB5651");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  LUMIQ_IID("AB00B74C-15F1-4646-80E8-E76341D25D71");
  // Called only for requests that match a filter registered on the web view; a subscription
  // without a filter receives nothing.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ScriptDialogOpeningEventHandler : IUnknown {
  LUMIQ_IID("EF381BF9-AFA8-4E37-91C4-8AC48524BDFB");
  // Raised when the engine's default script dialogs are switched off in the settings; otherwise
  // the engine shows its own.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  LUMIQ_IID("15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  LUMIQ_IID("79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1");
  // Newer details such as the reason and exit code need a QueryInterface on args for
  // ICoreWebView2ProcessFailedEventArgs2.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  LUMIQ_IID("57213F19-00E6-49FA-8E07-898EA01ECBD2");
  // Receives what the page sends with window.chrome.webview.postMessage.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  LUMIQ_IID("E45D98B1-AFEF-45BE-8BAF-6C7728867F73");
  // Raised both on entering and on leaving full screen; ask sender which one applies before
  // resizing the window.
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  LUMIQ_IID("5C19E9E0-092F-486B-AFFA-CA8231913039");
  // The page called window.close. The engine does not close the host's window, so the host decides
  // what happens.
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WebResourceResponseReceivedEventHandler : IUnknown {
  LUMIQ_IID("7DE9898A-24F5-40C3-A2DE-D4F458E69828");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebResourceResponseReceivedEventArgs* args) = 0;
};

struct ICoreWebView2DOMContentLoadedEventHandler : IUnknown {
  LUMIQ_IID("4BAC7E9C-199E-49ED-87ED-249303ACF019");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  LUMIQ_IID("EFEDC989-C396-41CA-83F7-07F845A55724");
  // Raised before the file is saved, while the path can still be changed. Progress is followed
  // through the download operation in args.
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

struct ICoreWebView2FrameCreatedEventHandler : IUnknown {
  LUMIQ_IID("38059770-9BAA-11EB-A8B3-0242AC130003");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args) = 0;
};

struct ICoreWebView2ClientCertificateRequestedEventHandler : IUnknown {
  LUMIQ_IID("D7175BA2-BCC3-11EB-8529-0242AC130003");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2ClientCertificateRequestedEventArgs* args) = 0;
};

struct ICoreWebView2BasicAuthenticationRequestedEventHandler : IUnknown {
  LUMIQ_IID("58B4D6C2-18D4-497E-B39B-9A96533FA278");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) = 0;
};

struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler : IUnknown {
  LUMIQ_IID("3117DA26-AE13-438D-BD46-EDBEB2C4CE81");
  // Reports opening as well as closing, so read the present state from sender.
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler : IUnknown {
  LUMIQ_IID("5DEF109A-2F4B-49FA-B7F6-11C39E513328");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2IsMutedChangedEventHandler : IUnknown {
  LUMIQ_IID("57D90347-CD0E-4952-A4A2-7483A2756F08");
  // Carries no new value; query sender whether it is muted now.
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2StatusBarTextChangedEventHandler : IUnknown {
  LUMIQ_IID("A5E3B0D0-10DF-4156-BFAD-3B43867ACAC6");
  STDMETHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler : IUnknown {
  LUMIQ_IID("E2FDA4BE-5456-406C-A261-3D452138362C");
  STDMETHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) = 0;
};

// ---- event handlers of the environment --------------------------------------

struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
  LUMIQ_IID("F9A2976E-D34E-44FC-ADEE-81B6B57CA914");
  // The running environment stays on its present version. Using the new one means releasing the
  // old environment and its web views, then creating another.
  STDMETHOD(Invoke)(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  LUMIQ_IID("FA504257-A216-4911-A860-FE8825712861");
  // The point to wait for before deleting or moving the user data folder, since a running browser
  // process keeps files in it open.
  STDMETHOD(Invoke)(ICoreWebView2Environment* sender, ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// ---- event handlers of the controller ---------------------------------------

struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  LUMIQ_IID("B52D71D6-C4DF-4543-A90C-64A3E60F38CB");
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  LUMIQ_IID("69035451-6DC7-4CB8-9BCE-B2BD70AD289F");
  // Raised when tabbing runs past the last or first element of the page, so that the host can
  // carry the focus on to its own controls.
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};

struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  LUMIQ_IID("05EA24BD-6452-4926-9014-4B82B498135D");
  // Serves both GotFocus and LostFocus, and neither sends arguments. An object subscribed to both
  // can't tell them apart, so use one handler object for each.
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  LUMIQ_IID("B29C7E28-FA79-41A8-8E44-65811C76DCB2");
  STDMETHOD(Invoke)(ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// ---- event handlers of the frame --------------------------------------------

struct ICoreWebView2FrameNameChangedEventHandler : IUnknown {
  LUMIQ_IID("435C7DC8-9BAA-11EB-A8B3-0242AC130003");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};

struct ICoreWebView2FrameDestroyedEventHandler : IUnknown {
  LUMIQ_IID("59DD7B4C-9BAA-11EB-A8B3-0242AC130003");
  // Drop stored references to the frame here; it can't run scripts or take messages any more.
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};

struct ICoreWebView2FrameNavigationStartingEventHandler : IUnknown {
  LUMIQ_IID("E79908BF-2D5D-4968-83DB-263FEA2C1DA3");
  // Takes the same arguments as the web view's handler but has its own identifier and sender type,
  // so one interface can't be passed where the other is expected.
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2FrameContentLoadingEventHandler : IUnknown {
  LUMIQ_IID("0D6156F2-D332-49A7-9E03-7D8F2FEEEE54");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2FrameNavigationCompletedEventHandler : IUnknown {
  LUMIQ_IID("609302AD-0E36-4F9A-A210-6A45272842A9");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2FrameDOMContentLoadedEventHandler : IUnknown {
  LUMIQ_IID("38D9520D-340F-4D1E-A775-43FCE9753683");
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};

struct ICoreWebView2FrameWebMessageReceivedEventHandler : IUnknown {
  LUMIQ_IID("E371E005-6D1D-4517-934B-A8F1629C62A5");
  // Receives messages posted from inside this frame, with the frame as sender, so a reply can go
  // straight back to it.
  STDMETHOD(Invoke)(ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// ---- event handlers of the download operation -------------------------------

struct ICoreWebView2BytesReceivedChangedEventHandler : IUnknown {
  LUMIQ_IID("828E8AB6-D94C-4264-9CEF-5217170D6251");
  // Can come many times during a download; read the count from sender and keep the handler short.
  STDMETHOD(Invoke)(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

struct ICoreWebView2EstimatedEndTimeChangedEventHandler : IUnknown {
  LUMIQ_IID("28F0D425-93FE-4E63-9F8D-2AEEC6D3BA1E");
  STDMETHOD(Invoke)(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

struct ICoreWebView2StateChangedEventHandler : IUnknown {
  LUMIQ_IID("81336594-7EDE-4BA9-BF71-ACF0A95B58DD");
  // Read the state from sender: an interrupted download raises this event just as a completed one
  // does, so being called is no proof of success.
  STDMETHOD(Invoke)(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
