// The engine events the component subscribes to once the engine exists, the component events they
// raise, the developer-protocol subscriptions by event name, and the removal of all of them.
//
// A handler whose component event has no assigned handler does nothing and leaves the engine's
// arguments alone, so the engine's default behaviour stands. Values read from the arguments start
// as 0 or false, so a failed read hands 0 or false on.
#include <type_traits>

#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "platform/ole.h"
#include "support/SupportLog.h"

namespace lumiq {
namespace {

using Token = std::optional<EventRegistrationToken>;

// Registers one engine event and keeps the token needed to undo it. Handler is deduced from the
// add method, so passing &ICoreWebView2::add_HistoryChanged also picks the callback interface.
// type_identity_t keeps the source argument out of that deduction, which lets the Source named at
// the call decide its type.
template <class Source, class Handler, class Fn>
void Subscribe(std::type_identity_t<Source>* source, HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
               Token& token, const std::shared_ptr<bool>& live, Fn fn) {
  // Cleared first, so a missing interface or a failed registration leaves the token empty and
  // Unsubscribe has nothing to remove. An older registration is only forgotten here, not removed,
  // so the Remove methods must run before CreateEvents is run for a second time.
  token.reset();
  // A null source is an ordinary case: the engine does not offer the interface version that
  // carries this event.
  if (!source) return;
  // Every handler is built with the same shared flag, which CloseWebView sets to false. The flag
  // is a shared_ptr, so a handler the engine still holds can read it after the component has
  // dropped its own reference.
  const ComPtr<Handler> handler = edge::GuardedCallback<Handler>(live, std::move(fn));
  EventRegistrationToken t{};
  // The token is stored only on success. A failure is not passed to RecordResult and shows only as
  // an empty token.
  if (SUCCEEDED((source->*add)(handler.Get(), &t))) token = t;
}

// Counterpart of Subscribe. It can be called for an event that was never registered, and called
// twice, because an empty token skips the engine call.
template <class Source>
void Unsubscribe(std::type_identity_t<Source>* source, HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), Token& token) {
  if (source && token) (source->*remove)(*token);
  // Cleared even when there was no source to call, because a token means something only to the
  // object that issued it and must not be used on a later engine.
  token.reset();
}

// Writes which subscriptions an engine without the interface version cannot take.
void LogSkipped(bool offered, const char* interfaceName, const char* events) {
  if (!offered)
    WriteLogLine(0, std::string("Engine does not offer ") + interfaceName + ", not subscribed: " + events);
}

// Calls one getter of an argument object and returns its value directly. Value is deduced from the
// getter's out parameter: get_IsSuccess yields a BOOL and get_NavigationId a UINT64. The HRESULT
// is dropped, so a caller that must tell a failed read from a real 0 has to call the getter
// itself.
template <class Args, class Value>
Value Read(Args* args, HRESULT (STDMETHODCALLTYPE Args::*get)(Value*)) {
  Value value{};
  if (args) (args->*get)(&value);
  return value;
}

}  // namespace

// Runs in three stages: query the newer interfaces, subscribe each event on the interface that
// introduced it, then log what had to be skipped. Both the web view and the controller must exist,
// since the events are split between them; with either one missing nothing is subscribed.
void TCustomLumiqEdgeBrowser::CreateEvents() {
  if (!FWebView || !FController) return;
  // The flag may already exist if a developer-protocol subscription came first, and it is then
  // shared. CloseWebView drops it, so the next engine gets a fresh flag while handlers of the
  // closed one keep theirs at false.
  if (!FSubscriptionsLive) FSubscriptionsLive = std::make_shared<bool>(true);
  const auto& live = FSubscriptionsLive;
  ICoreWebView2* wv = FWebView.Get();
  ICoreWebView2Controller* controller = FController.Get();
  // Each version is queried separately and may be null by itself. An engine offering version 5 but
  // not 8 still gets the version 2, 4 and 5 events.
  const auto wv2 = FWebView.try_query<ICoreWebView2_2>();
  const auto wv4 = FWebView.try_query<ICoreWebView2_4>();
  const auto wv5 = FWebView.try_query<ICoreWebView2_5>();
  const auto wv8 = FWebView.try_query<ICoreWebView2_8>();
  const auto wv9 = FWebView.try_query<ICoreWebView2_9>();
  const auto wv10 = FWebView.try_query<ICoreWebView2_10>();
  const auto wv12 = FWebView.try_query<ICoreWebView2_12>();

  // These local lambdas are factories: each takes a component event and returns the engine handler
  // that raises it. This one serves both the main document and frames, which differ only in the
  // event passed in.
  auto navigationCompleted = [this](TNavigationCompletedEvent& event) {
    // The event is captured by reference to the component's member, not copied. A handler
    // assigned, replaced or cleared by the owner after CreateEvents therefore takes effect at the
    // next engine event without a new subscription.
    return [this, &event](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
      if (!event) return;
      const bool isSuccess = Read(args, &ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess) != FALSE;
      // A failed read gives 0, which in this enumeration is the unknown status.
      const auto status = Read(args, &ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus);
      const UINT64 id = Read(args, &ICoreWebView2NavigationCompletedEventArgs::get_NavigationId);
      event(this, isSuccess, status, id);
    };
  };
  auto navigationStarting = [this](TNavigationStartingEvent& event) {
    return [this, &event](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
      if (!event) return;
      // The argument object lives on the stack for the length of the call, so the owner's handler
      // must not keep the pointer it receives.
      TNavigationStartingEventArgs a(args);
      event(this, &a);
    };
  };
  // For engine events that carry no data of their own. The second parameter is ignored, and the
  // owner reads the new state from the component.
  auto notify = [this](TNotifyEvent& event) {
    return [this, &event](auto*, IUnknown*) {
      if (event) event(this);
    };
  };
  // An event whose argument object wraps the engine's arguments as they come.
  auto withArgs = [this](auto& event, auto tag) {
    using Wrapper = typename decltype(tag)::type;
    // The generic parameters let one lambda body fit different callback signatures: the sender is
    // a web view for most events but a controller for AcceleratorKeyPressed. The tag passed to the
    // factory carries only the wrapper type and no value.
    return [this, &event](auto*, auto* args) {
      if (!event) return;
      Wrapper a(args);
      event(this, &a);
    };
  };
  // An event whose argument object needs a newer version of the engine's arguments; without it the
  // event is not raised and the engine's default stands.
  auto withNewerArgs = [this](auto& event, auto tag) {
    using Wrapper = typename decltype(tag)::type;
    return [this, &event](auto*, auto* args) {
      // Checked before the query, so an event nobody listens to costs no interface lookup.
      if (!event) return;
      using Newer = std::remove_pointer_t<decltype(std::declval<Wrapper>().ArgsInterface())>;
      // The wanted interface is taken from the return type of the wrapper's ArgsInterface, so
      // wrapper and query cannot drift apart. declval is used only inside decltype, and no wrapper
      // is built for it. The ComPtr holds the newer interface until the owner's handler has
      // returned.
      const ComPtr<Newer> newer = ComPtr<std::remove_pointer_t<decltype(args)>>(args).template try_query<Newer>();
      if (!newer) return;
      Wrapper a(newer.Get());
      event(this, &a);
    };
  };
  // From here on each call must name matching parts: the interface, its add method, the token
  // member and the component event. The same token must also appear in RemoveWebViewEvents or
  // RemoveControllerEvents.
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_NavigationStarting, FNavigationStartingToken, live,
                           navigationStarting(OnNavigationStarting));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_NavigationCompleted, FNavigationCompletedToken, live,
                           navigationCompleted(OnNavigationCompleted));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_SourceChanged, FSourceChangedToken, live,
                           [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
                             if (OnSourceChanged)
                               OnSourceChanged(this, Read(args, &ICoreWebView2SourceChangedEventArgs::get_IsNewDocument) != FALSE);
                           });
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_HistoryChanged, FHistoryChangedToken, live, notify(OnHistoryChanged));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_ContentLoading, FContentLoadingToken, live,
                           [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                             if (!OnContentLoading) return;
                             const bool isErrorPage = Read(args, &ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage) != FALSE;
                             OnContentLoading(this, isErrorPage, Read(args, &ICoreWebView2ContentLoadingEventArgs::get_NavigationId));
                           });
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_DocumentTitleChanged, FDocumentTitleChangedToken, live,
                           [this](ICoreWebView2*, IUnknown*) {
                             // The engine sends no title with this event, so it is read from the
                             // component at the moment of the call.
                             if (OnDocumentTitleChanged) OnDocumentTitleChanged(this, DocumentTitle());
                           });
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_NewWindowRequested, FNewWindowRequestedToken, live,
                           withNewerArgs(OnNewWindowRequested, std::type_identity<TNewWindowRequestedEventArgs>{}));
  // Uses the same factory as the main navigation but its own token and event, so the owner can
  // tell frame navigations from those of the main document.
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_FrameNavigationStarting, FFrameNavigationStartingToken, live,
                           navigationStarting(OnFrameNavigationStarting));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_FrameNavigationCompleted, FFrameNavigationCompletedToken, live,
                           navigationCompleted(OnFrameNavigationCompleted));
  // The engine raises this only for requests that match a filter added with
  // AddWebResourceRequestedFilter; the subscription alone brings no events.
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_WebResourceRequested, FWebResourceRequestedToken, live,
                           withArgs(OnWebResourceRequested, std::type_identity<TWebResourceRequestedEventArgs>{}));
  // The engine raises this only while its default script dialogs are switched off in the settings.
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_ScriptDialogOpening, FScriptDialogOpeningToken, live,
                           withArgs(OnScriptDialogOpening, std::type_identity<TScriptDialogOpeningEventArgs>{}));
  Subscribe<ICoreWebView2_12>(wv12.Get(), &ICoreWebView2_12::add_StatusBarTextChanged, FStatusBarTextChangedToken,
                              live, notify(OnStatusBarTextChanged));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_PermissionRequested, FPermissionRequestedToken, live,
                           withNewerArgs(OnPermissionRequested, std::type_identity<TPermissionRequestedEventArgs>{}));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_ProcessFailed, FProcessFailedToken, live,
                           withNewerArgs(OnProcessFailed, std::type_identity<TProcessFailedEventArgs2>{}));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_WebMessageReceived, FWebMessageReceivedToken, live,
                           withArgs(OnWebMessageReceived, std::type_identity<TWebMessageReceivedEventArgs>{}));
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_ContainsFullScreenElementChanged,
                           FContainsFullScreenElementChangedToken, live, [this](ICoreWebView2* sender, IUnknown*) {
                             // The sender is needed here because the event carries no state and
                             // the value is read from the web view itself.
                             if (!OnContainsFullScreenElementChanged || !sender) return;
                             BOOL contains = FALSE;
                             // Unlike the values taken through Read, a failure is recorded and the
                             // event is not raised, so the owner is never told that full screen
                             // ended merely because the read failed.
                             if (RecordResult(sender->get_ContainsFullScreenElement(&contains)))
                               OnContainsFullScreenElementChanged(this, contains != FALSE);
                           });
  Subscribe<ICoreWebView2>(wv, &ICoreWebView2::add_WindowCloseRequested, FWindowCloseRequestedToken, live,
                           notify(OnWindowCloseRequested));
  Subscribe<ICoreWebView2Controller>(controller, &ICoreWebView2Controller::add_ZoomFactorChanged,
                                     FZoomFactorChangedToken, live, [this](ICoreWebView2Controller*, IUnknown*) {
                                       if (OnZoomFactorChanged) OnZoomFactorChanged(this, GetZoomFactor());
                                     });
  // No component event is attached: the request is answered internally by MoveFocusOut, whether or
  // not the owner has assigned any handlers.
  Subscribe<ICoreWebView2Controller>(controller, &ICoreWebView2Controller::add_MoveFocusRequested,
                                     FMoveFocusRequestedToken, live,
                                     [this](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
                                       MoveFocusOut(args);
                                     });
  Subscribe<ICoreWebView2Controller>(controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                                     FAcceleratorKeyPressedToken, live,
                                     withArgs(OnAcceleratorKeyPressed, std::type_identity<TAcceleratorKeyPressedEventArgs>{}));
  Subscribe<ICoreWebView2Controller>(controller, &ICoreWebView2Controller::add_GotFocus, FGotFocusToken, live,
                                     [this](ICoreWebView2Controller*, IUnknown*) {
                                       // DoEnter normally moves the focus into the engine. Here
                                       // the engine already has it, so the flag makes DoEnter
                                       // raise OnEnter and skip that move; otherwise GotFocus and
                                       // MoveFocus could trigger each other.
                                       FFocusEventFlag = true;
                                       // Clears the flag on every way out, including an exception
                                       // from the owner's OnEnter. A flag left set would stop
                                       // later WM_SETFOCUS messages from passing the focus to the
                                       // engine.
                                       edge::Finally clear([this] { FFocusEventFlag = false; });
                                       DoEnter();
                                     });
  // Raises the same OnExit as WM_KILLFOCUS does in the window procedure. Nothing is sent back to
  // the engine, so no flag is needed.
  Subscribe<ICoreWebView2Controller>(controller, &ICoreWebView2Controller::add_LostFocus, FLostFocusToken, live,
                                     [this](ICoreWebView2Controller*, IUnknown*) { DoExit(); });
  // The remaining events belong to newer interfaces. Where the query gave null, Subscribe returns
  // at once with an empty token.
  Subscribe<ICoreWebView2_2>(wv2.Get(), &ICoreWebView2_2::add_WebResourceResponseReceived,
                             FWebResourceResponseReceivedToken, live,
                             withArgs(OnWebResourceResponseReceived, std::type_identity<TWebResourceResponseReceivedEventArgs>{}));
  Subscribe<ICoreWebView2_2>(wv2.Get(), &ICoreWebView2_2::add_DOMContentLoaded, FDOMContentLoadedToken, live,
                             [this](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs* args) {
                               if (OnDOMContentLoaded)
                                 OnDOMContentLoaded(this, Read(args, &ICoreWebView2DOMContentLoadedEventArgs::get_NavigationId));
                             });
  Subscribe<ICoreWebView2_4>(wv4.Get(), &ICoreWebView2_4::add_DownloadStarting, FDownloadStartingToken, live,
                             withArgs(OnDownloadStarting, std::type_identity<TDownloadStartingEventArgs>{}));
  Subscribe<ICoreWebView2_4>(wv4.Get(), &ICoreWebView2_4::add_FrameCreated, FFrameCreatedToken, live,
                             withArgs(OnFrameCreated, std::type_identity<TFrameCreatedEventArgs>{}));
  Subscribe<ICoreWebView2_5>(wv5.Get(), &ICoreWebView2_5::add_ClientCertificateRequested,
                             FClientCertificateRequestedToken, live,
                             withArgs(OnClientCertificateRequested, std::type_identity<TClientCertificateRequestedEventArgs>{}));
  Subscribe<ICoreWebView2_10>(wv10.Get(), &ICoreWebView2_10::add_BasicAuthenticationRequested,
                              FBasicAuthenticationRequestedToken, live,
                              withArgs(OnBasicAuthenticationRequested, std::type_identity<TBasicAuthenticationRequestedEventArgs>{}));
  Subscribe<ICoreWebView2_9>(wv9.Get(), &ICoreWebView2_9::add_IsDefaultDownloadDialogOpenChanged,
                             FIsDefaultDownloadDialogOpenChangedToken, live, notify(OnIsDefaultDownloadDialogOpenChanged));
  Subscribe<ICoreWebView2_8>(wv8.Get(), &ICoreWebView2_8::add_IsDocumentPlayingAudioChanged,
                             FIsDocumentPlayingAudioChangedToken, live, notify(OnIsDocumentPlayingAudioChanged));
  Subscribe<ICoreWebView2_8>(wv8.Get(), &ICoreWebView2_8::add_IsMutedChanged, FIsMutedChangedToken, live,
                             notify(OnIsMutedChanged));

  // The event names are plain text, so a subscription added to or moved between the newer
  // interfaces needs its entry changed here too.
  LogSkipped(wv2 != nullptr, "ICoreWebView2_2", "WebResourceResponseReceived, DOMContentLoaded");
  LogSkipped(wv4 != nullptr, "ICoreWebView2_4", "DownloadStarting, FrameCreated");
  LogSkipped(wv5 != nullptr, "ICoreWebView2_5", "ClientCertificateRequested");
  LogSkipped(wv8 != nullptr, "ICoreWebView2_8", "IsDocumentPlayingAudioChanged, IsMutedChanged");
  LogSkipped(wv9 != nullptr, "ICoreWebView2_9", "IsDefaultDownloadDialogOpenChanged");
  LogSkipped(wv10 != nullptr, "ICoreWebView2_10", "BasicAuthenticationRequested");
  LogSkipped(wv12 != nullptr, "ICoreWebView2_12", "StatusBarTextChanged");
}

// Called when tabbing inside the page runs past its last or first element. NEXT sends the focus to
// the next hand-over window and PREVIOUS to the previous one; a direction without a window moves
// nothing.
void TCustomLumiqEdgeBrowser::MoveFocusOut(ICoreWebView2MoveFocusRequestedEventArgs* args) {
  if (!args) return;
  // The starting value matches neither direction tested below, so it can never cause a move by
  // itself.
  COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
  if (RecordResult(args->get_Reason(&reason)) && FController) {
    // The component has no child controls of its own: the hand-over windows receive the focus.
    if (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT && FNextFocusWindowHandle) HandOverFocus(FNextFocusWindowHandle);
    if (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS && FPreviousFocusWindowHandle)
      HandOverFocus(FPreviousFocusWindowHandle);
  }
  // Set whatever happened above, even with no hand-over window or after a failed read, so the
  // engine does not go on to its own default focus move.
  RecordResult(args->put_Handled(TRUE));
}

// ---- developer-protocol subscriptions -------------------------------------------------------

void TCustomLumiqEdgeBrowser::AddDevToolsProtocolEventReceived(const std::u16string& CDPEventName) {
  // A name passed in before the engine exists is not remembered; the caller has to subscribe again
  // once there is a web view.
  if (!FWebView) return;
  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  if (!RecordResult(FWebView->GetDevToolsProtocolEventReceiver(AsWide(CDPEventName.c_str()), receiver.put())) || !receiver)
    return;
  // There is at most one subscription per name. Adding a name again replaces the old one, since
  // two live registrations would raise the component event twice for each protocol event.
  const auto found = FDevToolsProtocolEventReceivedTokenMap.find(CDPEventName);
  if (found != FDevToolsProtocolEventReceivedTokenMap.end()) {
    receiver->remove_DevToolsProtocolEventReceived(found->second);
    // Erased before the new registration is tried, so if that fails the map does not keep a token
    // that has already been removed.
    FDevToolsProtocolEventReceivedTokenMap.erase(found);
  }
  if (!FSubscriptionsLive) FSubscriptionsLive = std::make_shared<bool>(true);
  // The name is captured by value because the handler outlives this call and the caller's string.
  // It is handed to the owner so that a single component event can serve all subscribed names.
  const auto handler = edge::GuardedCallback<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
      FSubscriptionsLive, [this, CDPEventName](ICoreWebView2*, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
        if (!OnDevToolsProtocolEventReceived) return;
        CoTaskMemString json;
        // The engine allocates this string and the receiver of it must free it, hence the owning
        // wrapper. The event is raised even when the arguments are null or the read fails.
        if (args) args->get_ParameterObjectAsJson(json.put());
        OnDevToolsProtocolEventReceived(this, CDPEventName, json.Str());
      });
  EventRegistrationToken token{};
  if (RecordResult(receiver->add_DevToolsProtocolEventReceived(handler.Get(), &token)))
    FDevToolsProtocolEventReceivedTokenMap[CDPEventName] = token;
}

void TCustomLumiqEdgeBrowser::RemoveDevToolsProtocolEventReceived(const std::u16string& CDPEventName) {
  if (!FWebView) return;
  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  if (!RecordResult(FWebView->GetDevToolsProtocolEventReceiver(AsWide(CDPEventName.c_str()), receiver.put())) || !receiver)
    return;
  const auto found = FDevToolsProtocolEventReceivedTokenMap.find(CDPEventName);
  if (found != FDevToolsProtocolEventReceivedTokenMap.end()) receiver->remove_DevToolsProtocolEventReceived(found->second);
}

// Answers from the token map without asking the engine. CloseWebView empties the map, so the
// result is false for every name after closing.
bool TCustomLumiqEdgeBrowser::HasDevToolsProtocolSubscription(const std::u16string& CDPEventName) const {
  return FDevToolsProtocolEventReceivedTokenMap.count(CDPEventName) != 0;
}

// ---- removal --------------------------------------------------------------------------------

void TCustomLumiqEdgeBrowser::RemoveWebViewEvents() {
  // CloseWebView calls this while the web view is still held, because a token can be removed only
  // through the object that issued it.
  ICoreWebView2* wv = FWebView.Get();
  // CreateEvents does not keep the newer interfaces, so they are queried again. One that is
  // missing here was normally missing then too, and its tokens are already empty.
  const auto wv2 = FWebView.try_query<ICoreWebView2_2>();
  const auto wv4 = FWebView.try_query<ICoreWebView2_4>();
  const auto wv5 = FWebView.try_query<ICoreWebView2_5>();
  const auto wv8 = FWebView.try_query<ICoreWebView2_8>();
  const auto wv9 = FWebView.try_query<ICoreWebView2_9>();
  const auto wv10 = FWebView.try_query<ICoreWebView2_10>();
  const auto wv12 = FWebView.try_query<ICoreWebView2_12>();
  // The order of these calls does not matter, as each one touches only its own token. What matters
  // is that every web view token set in CreateEvents appears once.
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_NavigationStarting, FNavigationStartingToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_NavigationCompleted, FNavigationCompletedToken);
  Unsubscribe<ICoreWebView2_2>(wv2.Get(), &ICoreWebView2_2::remove_DOMContentLoaded, FDOMContentLoadedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_SourceChanged, FSourceChangedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_HistoryChanged, FHistoryChangedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_ContentLoading, FContentLoadingToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_DocumentTitleChanged, FDocumentTitleChangedToken);
  Unsubscribe<ICoreWebView2_4>(wv4.Get(), &ICoreWebView2_4::remove_DownloadStarting, FDownloadStartingToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_NewWindowRequested, FNewWindowRequestedToken);
  Unsubscribe<ICoreWebView2_4>(wv4.Get(), &ICoreWebView2_4::remove_FrameCreated, FFrameCreatedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_FrameNavigationStarting, FFrameNavigationStartingToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_FrameNavigationCompleted, FFrameNavigationCompletedToken);
  Unsubscribe<ICoreWebView2_10>(wv10.Get(), &ICoreWebView2_10::remove_BasicAuthenticationRequested,
                                FBasicAuthenticationRequestedToken);
  Unsubscribe<ICoreWebView2_9>(wv9.Get(), &ICoreWebView2_9::remove_IsDefaultDownloadDialogOpenChanged,
                               FIsDefaultDownloadDialogOpenChangedToken);
  Unsubscribe<ICoreWebView2_8>(wv8.Get(), &ICoreWebView2_8::remove_IsDocumentPlayingAudioChanged,
                               FIsDocumentPlayingAudioChangedToken);
  Unsubscribe<ICoreWebView2_8>(wv8.Get(), &ICoreWebView2_8::remove_IsMutedChanged, FIsMutedChangedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_WebResourceRequested, FWebResourceRequestedToken);
  Unsubscribe<ICoreWebView2_2>(wv2.Get(), &ICoreWebView2_2::remove_WebResourceResponseReceived,
                               FWebResourceResponseReceivedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_ScriptDialogOpening, FScriptDialogOpeningToken);
  Unsubscribe<ICoreWebView2_12>(wv12.Get(), &ICoreWebView2_12::remove_StatusBarTextChanged, FStatusBarTextChangedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_PermissionRequested, FPermissionRequestedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_ProcessFailed, FProcessFailedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_WebMessageReceived, FWebMessageReceivedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_WindowCloseRequested, FWindowCloseRequestedToken);
  Unsubscribe<ICoreWebView2>(wv, &ICoreWebView2::remove_ContainsFullScreenElementChanged,
                             FContainsFullScreenElementChangedToken);
  Unsubscribe<ICoreWebView2_5>(wv5.Get(), &ICoreWebView2_5::remove_ClientCertificateRequested,
                               FClientCertificateRequestedToken);
}

// Uses FWebView without a check, so the caller must hold a web view; CloseWebView calls it only
// inside that branch. A name whose receiver cannot be obtained is skipped and the loop goes on
// with the others.
void TCustomLumiqEdgeBrowser::RemoveDevToolsEvents() {
  for (const auto& [name, token] : FDevToolsProtocolEventReceivedTokenMap) {
    ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
    if (RecordResult(FWebView->GetDevToolsProtocolEventReceiver(AsWide(name.c_str()), receiver.put())) && receiver)
      receiver->remove_DevToolsProtocolEventReceived(token);
  }
  // Emptied after the loop rather than entry by entry, since erasing the current entry would
  // invalidate the iteration.
  FDevToolsProtocolEventReceivedTokenMap.clear();
}

// CloseWebView runs this before it calls Close on the controller. It is kept apart from the web
// view removals because a controller can be present without a web view, and its subscriptions are
// then still taken off.
void TCustomLumiqEdgeBrowser::RemoveControllerEvents() {
  ICoreWebView2Controller* c = FController.Get();
  Unsubscribe<ICoreWebView2Controller>(c, &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
                                       FAcceleratorKeyPressedToken);
  Unsubscribe<ICoreWebView2Controller>(c, &ICoreWebView2Controller::remove_GotFocus, FGotFocusToken);
  Unsubscribe<ICoreWebView2Controller>(c, &ICoreWebView2Controller::remove_LostFocus, FLostFocusToken);
  Unsubscribe<ICoreWebView2Controller>(c, &ICoreWebView2Controller::remove_MoveFocusRequested,
                                       FMoveFocusRequestedToken);
  Unsubscribe<ICoreWebView2Controller>(c, &ICoreWebView2Controller::remove_ZoomFactorChanged, FZoomFactorChangedToken);
}

}  // namespace lumiq
