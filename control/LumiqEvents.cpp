// The bridge from the browser component's events and the form's own events to the host's
// ILumiqEvents. Every relay sets the event's in-event code while the host's sink runs (RaiseEvent).
// This file holds the wiring, the navigation family (with the hexadecimal forms of the ids), the
// document notifications and the objects handed to the host; the requests whose answers the
// control writes back to the engine are in LumiqEventsRequests.cpp, the form's own events in
// LumiqFormEvents.cpp.
#include <cstdio>
#include <string>

#include "automation/LumiqBasicAuthentication.h"
#include "automation/LumiqNavigationStartingEventArgs.h"
#include "automation/LumiqNewWindowRequestedEventArgs.h"
#include "automation/LumiqWebResourceRequest.h"
#include "automation/LumiqWebResourceRequestedEventArgs.h"
#include "automation/LumiqWebResourceResponseView.h"
#include "control/Lumiqfrm.h"
#include "platform/dialogs.h"
#include "platform/strings.h"
#include "scripting/LumiqDocument.h"
#include "scripting/LumiqFrame.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

namespace Id = ILumiqEventsDispId;

// The one code that CreateWebViewCompletedEvent reports to the user as a missing browser install.
// It is compared for equality before the E_FAIL test, so each of the two codes gets its own
// message.
constexpr HRESULT kLoaderNotFound = HR(0x80070002);

// For log text; the host's events carry VBool's result instead.
std::string BoolText(bool value) { return value ? "True" : "False"; }

// VARIANT_TRUE is -1, not 1, so a plain cast of a C++ bool would give a value that fails a host's
// comparison with VARIANT_TRUE.
VARIANT_BOOL VBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Exactly 16 upper-case hexadecimal digits.
std::u16string HexId(UINT64 id) {
  // Sixteen digits and the terminating zero; a 64-bit value never needs more digits, so nothing is
  // cut off.
  char buffer[17];
  // The cast makes the argument match %llX whatever type UINT64 is on the platform. The padding
  // keeps the length fixed: id 255 becomes 00000000000000FF.
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(id));
  return Utf8ToUtf16(buffer);
}

// An event without arguments: its log name (nullptr: not logged, otherwise a level 1 line without
// text), its in-event code and its dispatch id.
struct NotifyRelay {
  // Points at a string literal, which lives as long as the program, so copies of the relay may
  // keep the pointer.
  const char* logName;
  LONG code;
  DISPID id;
};

constexpr NotifyRelay kHistoryChanged{"OnHistoryChanged", 34, Id::OnHistoryChanged};
constexpr NotifyRelay kStatusBarTextChanged{"OnStatusBarTextChanged", 52, Id::OnStatusBarTextChanged};
// The log name and the dispatch id follow the host's event name, which differs from the browser
// component's OnIsDefaultDownloadDialogOpenChanged; the same holds for the audio and muted relays
// below.
constexpr NotifyRelay kDownloadDialogOpenChanged{"OnDownloadDialogOpenChanged", 49, Id::OnDownloadDialogOpenChanged};
constexpr NotifyRelay kDocumentPlayingAudioChanged{"OnDocumentPlayingAudioChanged", 50,
                                                   Id::OnDocumentPlayingAudioChanged};
constexpr NotifyRelay kMutedChanged{"OnMutedChanged", 51, Id::OnMutedChanged};

}  // namespace

// Assigns a handler to each browser event the control relays. The handlers capture a bare this
// pointer and hold no reference between events, so the control must outlive the browser
// component's use of them. FEdgeBrowser is dereferenced at once and must exist before the call.
void TLumiq::WireBrowserEvents() {
  TLumiqEdgeBrowser& b = *FEdgeBrowser;
  // Builds the handler for an event without arguments. The inner lambda copies the relay, because
  // the reference parameter is not to be relied on once notify has returned.
  const auto notify = [this](const NotifyRelay& relay) {
    return [this, relay](EdgeSender) {
      // The host may release its last reference to the control inside its own handler. This one
      // keeps the object alive until the relay has finished with its members; the event methods
      // below begin the same way for the same reason.
      ComPtr<TLumiq> keep(this);
      if (relay.logName && LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), relay.logName, "");
      RaiseEvent(relay.code, relay.id);
    };
  };
  b.OnCreateWebViewCompleted = [this](EdgeSender, HRESULT result) { CreateWebViewCompletedEvent(result); };
  b.OnExecuteScript = [this](EdgeSender, HRESULT result, std::u16string_view json) {
    ExecuteScriptEvent(result, json);
  };
  b.OnNavigationStarting = [this](EdgeSender, TNavigationStartingEventArgs* a) { NavigationStartingEvent(a); };
  b.OnNavigationCompleted = [this](EdgeSender, bool isSuccess, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
    NavigationCompletedEvent(isSuccess, status, id);
  };
  b.OnFrameNavigationStarting = [this](EdgeSender, TNavigationStartingEventArgs* a) {
    FrameNavigationStartingEvent(a);
  };
  b.OnFrameNavigationCompleted = [this](EdgeSender, bool isSuccess, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
    FrameNavigationCompletedEvent(isSuccess, status, id);
  };
  b.OnSourceChanged = [this](EdgeSender, bool isNewDocument) { SourceChangedEvent(isNewDocument); };
  b.OnContentLoading = [this](EdgeSender, bool isErrorPage, UINT64 id) { ContentLoadingEvent(isErrorPage, id); };
  b.OnDOMContentLoaded = [this](EdgeSender, UINT64 id) { DOMContentLoadedEvent(id); };
  b.OnHistoryChanged = notify(kHistoryChanged);
  b.OnStatusBarTextChanged = notify(kStatusBarTextChanged);
  b.OnIsDefaultDownloadDialogOpenChanged = notify(kDownloadDialogOpenChanged);
  b.OnIsDocumentPlayingAudioChanged = notify(kDocumentPlayingAudioChanged);
  b.OnIsMutedChanged = notify(kMutedChanged);
  b.OnDocumentTitleChanged = [this](EdgeSender, const std::u16string& title) { DocumentTitleChangedEvent(title); };
  b.OnWebMessageReceived = [this](EdgeSender, TWebMessageReceivedEventArgs* a) { WebMessageReceivedEvent(a); };
  b.OnDevToolsProtocolEventReceived = [this](EdgeSender, const std::u16string& name, const std::u16string& json) {
    DevToolsProtocolEventReceivedEvent(name, json);
  };
  b.OnCallDevToolsProtocolMethod = [this](EdgeSender, HRESULT result, const std::u16string& json) {
    CallDevToolsProtocolMethodEvent(result, json);
  };
  b.OnNewWindowRequested = [this](EdgeSender, TNewWindowRequestedEventArgs* a) { NewWindowRequestedEvent(a); };
  // The component's name and the host's differ by one letter pair: this one reaches the host as
  // OnWindowClosedRequested.
  b.OnWindowCloseRequested = [this](EdgeSender) { WindowCloseRequestedEvent(); };
  b.OnContainsFullScreenElementChanged = [this](EdgeSender, bool contains) {
    ContainsFullScreenElementChangedEvent(contains);
  };
  b.OnZoomFactorChanged = [this](EdgeSender, double zoom) { ZoomFactorChangedEvent(zoom); };
  b.OnFrameCreated = [this](EdgeSender, TFrameCreatedEventArgs* a) { FrameCreatedEvent(a); };
  b.OnWebResourceRequested = [this](EdgeSender, TWebResourceRequestedEventArgs* a) { WebResourceRequestedEvent(a); };
  b.OnWebResourceResponseReceived = [this](EdgeSender, TWebResourceResponseReceivedEventArgs* a) {
    WebResourceResponseReceivedEvent(a);
  };
  b.OnBasicAuthenticationRequested = [this](EdgeSender, TBasicAuthenticationRequestedEventArgs* a) {
    BasicAuthenticationEvent(a);
  };
  b.OnPermissionRequested = [this](EdgeSender, TPermissionRequestedEventArgs* a) { PermissionRequestedEvent(a); };
  b.OnScriptDialogOpening = [this](EdgeSender, TScriptDialogOpeningEventArgs* a) { ScriptDialogOpeningEvent(a); };
  b.OnProcessFailed = [this](EdgeSender, TProcessFailedEventArgs2* a) { ProcessFailedEvent(a); };
  b.OnDownloadStarting = [this](EdgeSender, TDownloadStartingEventArgs* a) { DownloadStartingEvent(a); };
  b.OnClientCertificateRequested = [this](EdgeSender, TClientCertificateRequestedEventArgs* a) {
    ClientCertificateRequestedEvent(a);
  };
  b.OnAcceleratorKeyPressed = [this](EdgeSender, TAcceleratorKeyPressedEventArgs* a) { AcceleratorKeyPressedEvent(a); };
  WireOutputEvents();
}

// Ends the creation of the web view in a fixed order: a message box for two known failures, the
// log, the release of synchronous callers, the host's event, and last the FWebViewCreated flag.
// Success and failure both take this path, so the host is told of either.
void TLumiq::CreateWebViewCompletedEvent(HRESULT AResult) {
  ComPtr<TLumiq> keep(this);
  if (AResult == kLoaderNotFound) {
    // The box comes before everything else: the log line, the release of the waiting calls and the
    // host's event follow when MessageBoxW returns.
    MessageBoxW(FForm,
                AsWide(u"Could not locate an MS Edge Webview2 install. Make sure that you have a version installed which is "
                       u"compatible with this MS WebView2 version."),
                AsWide(u"MS Edge WebView2 initialisation error"), MB_OK | MB_ICONERROR);
  } else if (AResult == E_FAIL) {
    // Failures other than these two show no box. They reach the host through the event, or the
    // extra log line below when no sink is connected.
    MessageBoxW(FForm,
                AsWide(u"Unable to initialise the Edge loader.\r\nMake sure that the file 'WebView2Loader.dll' can be located "
                       u"by your application."),
                AsWide(u"Edge initialisation error"), MB_OK | MB_ICONERROR);
  } else if (FAILED(AResult) && !FEvents) {
    WriteLogLine(0, "OnCreateWebViewCompleted, but event not wired, error " + HResultText(AResult));
  }
  // Written at level 0 and without a LogEnabled test, unlike the level 1 lines of the other
  // relays, and for success as well as failure.
  WriteEventLogLine(0, static_cast<bool>(FEvents), "OnCreateWebviewCompleted", "HResult = " + HResultText(AResult));
  // FCreateWebViewSync is set while a synchronous creation waits. The result is stored before the
  // flag is cleared, so whoever sees the flag drop finds the result in place.
  if (FCreateWebViewSync) {
    FCreateWebViewHResult = AResult;
    FCreateWebViewSync = false;
  }
  // A synchronous navigation waiting for the engine gets no web view to navigate in: it ends as a
  // failed navigation now rather than at its time-out.
  if (FNavigateSync && FAILED(AResult) && !FEdgeBrowser->DefaultInterface()) {
    // An existing web view leaves the wait alone even when AResult is a failure. As in
    // NavigationCompletedEvent, the outcome is stored first and FNavigateSync cleared last.
    FNavigateIsSuccess = false;
    FNavigateWebErrorStatus = static_cast<TxWebErrorStatus>(0);
    FNavigateSync = false;
  }
  // The host gets the HRESULT as a signed number: E_FAIL, 0x80004005, arrives as -2147467259.
  RaiseEvent(26, Id::OnCreateWebviewCompleted, static_cast<LONG>(AResult));
  // Set after the host's handler has returned and whatever AResult was, so code that runs inside
  // the handler still finds the flag's earlier value.
  FWebViewCreated = true;
}

// ---- navigation family -------------------------------------------------------------------------

namespace {

// The host's object over the engine's navigation arguments: the second version when the engine
// offers it, so that hosts can ask for either automation interface.
ComPtr<IDispatch> WrapNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  // Serves as a probe: the query's success picks the wrapper class, while both wrappers are built
  // from args itself. A null args skips the query and takes the first version.
  ComPtr<ICoreWebView2NavigationStartingEventArgs2> second;
  if (args && SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(second.put()))))
    return ComPtr<IDispatch>(TLumiqNavigationStartingEventArgs2::Create(args)->DefaultInterface());
  return ComPtr<IDispatch>(TLumiqNavigationStartingEventArgs::Create(args)->DefaultInterface());
}

}  // namespace

void TLumiq::NavigationStartingEvent(TNavigationStartingEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnNavigationStarting", "");
  // The local reference keeps the wrapper alive until RaiseEvent returns, even if the host takes
  // none of its own.
  const ComPtr<IDispatch> args = WrapNavigationStarting(Args->ArgsInterface());
  RaiseEvent(37, Id::OnNavigationStarting, args.Get());
}

void TLumiq::FrameNavigationStartingEvent(TNavigationStartingEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnFrameNavigationStarting", "");
  // Frames use the same wrapper as the page; the in-event code and the dispatch id are what tell
  // the two events apart.
  const ComPtr<IDispatch> args = WrapNavigationStarting(Args->ArgsInterface());
  RaiseEvent(33, Id::OnFrameNavigationStarting, args.Get());
}

void TLumiq::NavigationCompletedEvent(bool IsSuccess, COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus,
                                      UINT64 NavigationId) {
  ComPtr<TLumiq> keep(this);
  // The test comes first so that the text is not put together when logging is off. The log has the
  // id in decimal even when the host receives it in hexadecimal: 26 here is 000000000000001A
  // there.
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnNavigationCompleted",
                      "IsSuccess " + BoolText(IsSuccess) + " webError " + std::to_string(WebErrorStatus) +
                          " NavigationId " + std::to_string(NavigationId));
  // The waiting call is released before the host's event is raised. If the handler starts another
  // synchronous navigation, that one sets the flag anew; clearing it after RaiseEvent would end
  // the new wait with the old result.
  if (FNavigateSync) {
    FNavigateIsSuccess = IsSuccess;
    // The number is carried over without a mapping, so the control's enumeration has to agree with
    // the engine's value by value.
    FNavigateWebErrorStatus = static_cast<TxWebErrorStatus>(WebErrorStatus);
    FNavigateSync = false;
  }
  const LONG status = static_cast<LONG>(WebErrorStatus);
  // The host gets one of the two events, never both, under the same in-event code. As LONGLONG, an
  // id of 2^63 or more turns negative; the hexadecimal form keeps all 64 bits readable. The string
  // from HexId is a temporary that lives until the RaiseEvent statement ends, so the view of it
  // must not be moved into a variable of its own.
  if (FEventsUseHexadecimal)
    RaiseEvent(35, Id::OnNavigationCompletedHex, VBool(IsSuccess), status, std::u16string_view(HexId(NavigationId)));
  else
    RaiseEvent(35, Id::OnNavigationCompleted, VBool(IsSuccess), status, static_cast<LONGLONG>(NavigationId));
}

void TLumiq::FrameNavigationCompletedEvent(bool IsSuccess, COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus,
                                           UINT64 NavigationId) {
  // FNavigateSync is left untouched here: a frame that finishes loading must not end a synchronous
  // navigation that waits for the page.
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnFrameNavigationCompleted", "");
  const LONG status = static_cast<LONG>(WebErrorStatus);
  if (FEventsUseHexadecimal)
    RaiseEvent(32, Id::OnFrameNavigationCompletedHex, VBool(IsSuccess), status,
               std::u16string_view(HexId(NavigationId)));
  else
    RaiseEvent(32, Id::OnFrameNavigationCompleted, VBool(IsSuccess), status, static_cast<LONGLONG>(NavigationId));
}

void TLumiq::SourceChangedEvent(bool IsNewDocument) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnSourceChanged", "IsNewDocument " + BoolText(IsNewDocument));
  RaiseEvent(42, Id::OnSourceChanged, VBool(IsNewDocument));
}

void TLumiq::ContentLoadingEvent(bool IsErrorPage, UINT64 NavigationId) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnContentLoading",
                      "IsErrorPage " + BoolText(IsErrorPage) + " NavigationId " + std::to_string(NavigationId));
  // Same choice as in NavigationCompletedEvent: one event, with the id as 16 digits of text or as
  // a signed 64-bit number.
  if (FEventsUseHexadecimal)
    RaiseEvent(25, Id::OnContentLoadingHex, VBool(IsErrorPage), std::u16string_view(HexId(NavigationId)));
  else
    RaiseEvent(25, Id::OnContentLoading, VBool(IsErrorPage), static_cast<LONGLONG>(NavigationId));
}

void TLumiq::DOMContentLoadedEvent(UINT64 NavigationId) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnDOMContentLoaded",
                      "NavigationId " + std::to_string(NavigationId));
  // The id is the sole argument here, so the two forms differ in nothing but its type.
  if (FEventsUseHexadecimal)
    RaiseEvent(36, Id::OnDOMContentLoadedHex, std::u16string_view(HexId(NavigationId)));
  else
    RaiseEvent(36, Id::OnDOMContentLoaded, static_cast<LONGLONG>(NavigationId));
}

// ---- document notifications --------------------------------------------------------------------

void TLumiq::DocumentTitleChangedEvent(const std::u16string& ADocumentTitle) {
  ComPtr<TLumiq> keep(this);
  // The title goes to the log alone; the event below is raised without arguments, so a host has to
  // ask for the title itself.
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnDocumentTitleChanged", u": " + ADocumentTitle);
  RaiseEvent(28, Id::OnDocumentTitleChanged);
}

void TLumiq::WebMessageReceivedEvent(TWebMessageReceivedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnWebMessageReceived", "");
  ICoreWebView2WebMessageReceivedEventArgs* args = Args->ArgsInterface();
  // These own the engine's strings and free them on leaving the method. The views given to
  // RaiseEvent point into them, so they have to stay in scope until it returns.
  CoTaskMemString source, json, text;
  // A text the engine cannot supply (a message that is not a string has no string form) stays empty.
  if (FAILED(args->get_Source(source.put()))) source = CoTaskMemString();
  if (FAILED(args->get_WebMessageAsJson(json.put()))) json = CoTaskMemString();
  // A page that posts the string hi gives the JSON text "hi" with its quotes and the plain text
  // hi. A posted object gives its JSON, and this call fails, so the host receives an empty text
  // and the event is still raised.
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) text = CoTaskMemString();
  RaiseEvent(43, Id::OnWebMessageReceived, source.View(), json.View(), text.View());
}

void TLumiq::DevToolsProtocolEventReceivedEvent(const std::u16string& CDPEventName,
                                                const std::u16string& AParameterObjectAsJson) {
  // This relay and the next write no log line, so protocol traffic leaves no trace from here even
  // with logging on.
  ComPtr<TLumiq> keep(this);
  RaiseEvent(27, Id::OnDevToolsProtocolEventReceived, std::u16string_view(CDPEventName),
             std::u16string_view(AParameterObjectAsJson));
}

void TLumiq::CallDevToolsProtocolMethodEvent(HRESULT AResult, const std::u16string& AResultObjectAsJson) {
  ComPtr<TLumiq> keep(this);
  // A failed call is relayed like a successful one; the host has to look at the result code before
  // it uses the JSON.
  RaiseEvent(30, Id::OnCallDevToolsProtocolMethod, static_cast<LONG>(AResult),
             std::u16string_view(AResultObjectAsJson));
}

void TLumiq::ContainsFullScreenElementChangedEvent(bool ContainsFullScreenElement) {
  ComPtr<TLumiq> keep(this);
  // The form's fields change before the event is raised, so the host's handler already sees the
  // new state.
  FBorderStyle = TFormBorderStyle::bsNone;
  // The window is maximised when an element fills the screen and FAllowFullScreen is set; the
  // other three combinations give the normal state. The event is raised in all four, so a host can
  // react even where the control does not maximise.
  FWindowState =
      ContainsFullScreenElement && FAllowFullScreen ? TFormWindowState::wsMaximized : TFormWindowState::wsNormal;
  RaiseEvent(24, Id::OnContainsFullScreenElementChanged, VBool(ContainsFullScreenElement));
}

void TLumiq::ZoomFactorChangedEvent(double AZoomFactor) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnZoomFactorChanged", "");
  RaiseEvent(46, Id::OnZoomFactorChanged, AZoomFactor);
}

void TLumiq::WindowCloseRequestedEvent() {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnWindowClosedRequested", "");
  // The host hears of the request while the web view is still open.
  RaiseEvent(45, Id::OnWindowClosedRequested);
  // Read after the handler has run, so a change made to the flag during the event decides whether
  // the view closes.
  if (FWindowClosedRequest) FEdgeBrowser->CloseWebView();
}

// ---- objects handed to the host ----------------------------------------------------------------

void TLumiq::FrameCreatedEvent(TFrameCreatedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnFrameCreated", "");
  ComPtr<ICoreWebView2Frame> frame;
  // A frame the engine does not hand over becomes null, and the event is raised all the same with
  // an object made for a null frame.
  if (FAILED(Args->ArgsInterface()->get_Frame(frame.put()))) frame = nullptr;
  // The frame object knows its control before the host sees it, also when no host listens.
  const ComPtr<ILumiqFrame> object = scripting::CreateLumiqFrame(frame.Get(), static_cast<ILumiq*>(this));
  RaiseEvent(31, Id::OnFrameCreated, static_cast<IDispatch*>(object.Get()));
}

void TLumiq::NewWindowRequestedEvent(TNewWindowRequestedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnNewWindowRequested", "");
  // The local owns the wrapper, and the pointer passed below is borrowed from it, so it has to
  // live until RaiseEvent returns. The web resource and authentication relays use the same
  // pattern.
  const auto args = TLumiqNewWindowRequestedEventArgs::Create(Args->ArgsInterface());
  RaiseEvent(38, Id::OnNewWindowRequested, static_cast<IDispatch*>(args->DefaultInterface()));
}

void TLumiq::WebResourceRequestedEvent(TWebResourceRequestedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnWebResourceRequested", "");
  const auto args = TLumiqWebResourceRequestedEventArgs::Create(Args->ArgsInterface());
  RaiseEvent(48, Id::OnWebResourceRequested, static_cast<IDispatch*>(args->DefaultInterface()));
}

void TLumiq::WebResourceResponseReceivedEvent(TWebResourceResponseReceivedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnWebResourceResponseReceived", "");
  // Checked before any wrapper is built, so a disabled event costs no calls into the engine. The
  // log then holds two lines, the arrival and the reason why nothing was sent.
  if (!FWebResourceResponseReceivedEnabled) {
    WriteLogLine(1, "OnWebResourceResponseReceived not send as is disabled.");
    return;
  }
  ICoreWebView2WebResourceResponseReceivedEventArgs* args = Args->ArgsInterface();
  ComPtr<ICoreWebView2WebResourceRequest> engineRequest;
  if (FAILED(args->get_Request(engineRequest.put()))) engineRequest = nullptr;
  // Stays null when the engine gives no request, and the host then receives a null object for it.
  ComPtr<TLumiqWebResourceRequest> request;
  if (engineRequest) request = TLumiqWebResourceRequest::Create(engineRequest.Get());
  ComPtr<ICoreWebView2WebResourceResponseView> engineResponse;
  if (FAILED(args->get_Response(engineResponse.put()))) engineResponse = nullptr;
  // Unlike the request, the response object is created in every case; without an engine response
  // it is passed on with nothing copied into it.
  const auto response = TLumiqWebResourceResponseView::Create();
  if (engineResponse) response->CopyArgs(static_cast<ILumiq*>(this), engineResponse.Get());
  RaiseEvent(44, Id::OnWebResourceResponseReceived,
             static_cast<IDispatch*>(request ? request->DefaultInterface() : nullptr),
             static_cast<IDispatch*>(response->DefaultInterface()));
}

void TLumiq::BasicAuthenticationEvent(TBasicAuthenticationRequestedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) WriteEventLogLine(1, static_cast<bool>(FEvents), "OnBasicAuthentication", "");
  const auto args = TLumiqBasicAuthenticationRequestedEventArgs::Create(Args->ArgsInterface());
  RaiseEvent(54, Id::OnBasicAuthenticationRequested, static_cast<IDispatch*>(args->DefaultInterface()));
}

// ---- script completions --------------------------------------------------------------------------

void TLumiq::ExecuteScriptEvent(HRESULT AResult, std::u16string_view AResultObjectAsJson) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled) {
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnExecuteScript", "HResult = " + HResultText(AResult));
    // The JSON gets a line of its own, exactly as it arrived and before it is decoded.
    WriteLogLine(1, AResultObjectAsJson);
  }
  // Script results come back here both for the host's own scripts and for the document object's
  // calls. A type tag in the decoded JSON marks the second kind, which is offered to the document
  // first; a result without one goes straight to the host's event.
  scripting::DecodedResult result = scripting::JsonObjectDecode(AResultObjectAsJson);
  if (!result.typeTag.empty()) {
    scripting::TLumiqDocument* document = scripting::Resolve(FDocumentCallBack);
    // A tagged result with no document to take it ends here, and no OnExecuteScript is raised for
    // it.
    if (!document) return;
    // Holds the document while the result is dispatched, since code that runs during the dispatch
    // could give up the last other reference to it.
    ComPtr<scripting::TLumiqDocument> keepDocument(document);
    // True means the document has dealt with the result. On false it falls through to the host's
    // event, which is built from the original JSON because result has been moved from by then.
    if (scripting::DispatchDocumentResult(*document, std::move(result))) return;
  }
  RaiseEvent(0, Id::OnExecuteScript, static_cast<LONG>(AResult), AResultObjectAsJson);
}

}  // namespace lumiq
