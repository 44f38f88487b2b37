// The web view, its settings and the developer-protocol event receivers.
#include <map>

#include "tests/support/testengine/internal.h"

namespace lumiq::testengine {
namespace {

// A web view that lives in memory and shows no pages, with its settings object and its event
// receivers. Calls either change plain fields, add to or read from the state behind Script(), or
// queue a completion with PostTask, so those handlers run after the call has returned.
// Subscriptions sit in an EventTable under the event's name, and a navigation raises them in a
// fixed order from two queued tasks. One shared flag tells the web view and its receivers that the
// view has been closed, and queued navigation steps look at it again before they raise anything.
class Settings final : public TestObject<Settings, ICoreWebView2Settings4> {
 public:
  // Names the older interface versions this object also answers to. ICoreWebView2Settings4 derives
  // from all of them, so one object serves each version.
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryVersions<ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings>(this, riid, ppv);
  }

  STDMETHODIMP get_IsScriptEnabled(BOOL* v) override { TE_ENTER(); return OutValue(script_, v); }
  STDMETHODIMP put_IsScriptEnabled(BOOL v) override { TE_ENTER(); script_ = v; return S_OK; }
  STDMETHODIMP get_IsWebMessageEnabled(BOOL* v) override { TE_ENTER(); return OutValue(webMessage_, v); }
  STDMETHODIMP put_IsWebMessageEnabled(BOOL v) override { TE_ENTER(); webMessage_ = v; return S_OK; }
  STDMETHODIMP get_AreDefaultScriptDialogsEnabled(BOOL* v) override { TE_ENTER(); return OutValue(dialogs_, v); }
  STDMETHODIMP put_AreDefaultScriptDialogsEnabled(BOOL v) override { TE_ENTER(); dialogs_ = v; return S_OK; }
  STDMETHODIMP get_IsStatusBarEnabled(BOOL* v) override { TE_ENTER(); return OutValue(statusBar_, v); }
  STDMETHODIMP put_IsStatusBarEnabled(BOOL v) override { TE_ENTER(); statusBar_ = v; return S_OK; }
  STDMETHODIMP get_AreDevToolsEnabled(BOOL* v) override { TE_ENTER(); return OutValue(devTools_, v); }
  STDMETHODIMP put_AreDevToolsEnabled(BOOL v) override { TE_ENTER(); devTools_ = v; return S_OK; }
  STDMETHODIMP get_AreDefaultContextMenusEnabled(BOOL* v) override { TE_ENTER(); return OutValue(menus_, v); }
  STDMETHODIMP put_AreDefaultContextMenusEnabled(BOOL v) override { TE_ENTER(); menus_ = v; return S_OK; }
  STDMETHODIMP get_AreHostObjectsAllowed(BOOL* v) override { TE_ENTER(); return OutValue(hostObjects_, v); }
  STDMETHODIMP put_AreHostObjectsAllowed(BOOL v) override { TE_ENTER(); hostObjects_ = v; return S_OK; }
  STDMETHODIMP get_IsZoomControlEnabled(BOOL* v) override { TE_ENTER(); return OutValue(zoom_, v); }
  STDMETHODIMP put_IsZoomControlEnabled(BOOL v) override { TE_ENTER(); zoom_ = v; return S_OK; }
  STDMETHODIMP get_IsBuiltInErrorPageEnabled(BOOL* v) override { TE_ENTER(); return OutValue(errorPage_, v); }
  STDMETHODIMP put_IsBuiltInErrorPageEnabled(BOOL v) override { TE_ENTER(); errorPage_ = v; return S_OK; }
  STDMETHODIMP get_UserAgent(LPWSTR* v) override { TE_ENTER(); return OutString(userAgent_, v); }
  STDMETHODIMP put_UserAgent(LPCWSTR v) override { TE_ENTER(); InString(v, userAgent_); return S_OK; }
  STDMETHODIMP get_AreBrowserAcceleratorKeysEnabled(BOOL* v) override { TE_ENTER(); return OutValue(keys_, v); }
  STDMETHODIMP put_AreBrowserAcceleratorKeysEnabled(BOOL v) override { TE_ENTER(); keys_ = v; return S_OK; }
  STDMETHODIMP get_IsPasswordAutosaveEnabled(BOOL* v) override { TE_ENTER(); return OutValue(password_, v); }
  STDMETHODIMP put_IsPasswordAutosaveEnabled(BOOL v) override { TE_ENTER(); password_ = v; return S_OK; }
  STDMETHODIMP get_IsGeneralAutofillEnabled(BOOL* v) override { TE_ENTER(); return OutValue(autofill_, v); }
  STDMETHODIMP put_IsGeneralAutofillEnabled(BOOL v) override { TE_ENTER(); autofill_ = v; return S_OK; }

 private:
  // Starting values before a host changes anything; only password autosave begins switched off.
  // The setters store the BOOL as passed, and no method of the web view below consults these
  // fields, so clearing script_ does not make ExecuteScript refuse a script.
  BOOL script_ = TRUE, webMessage_ = TRUE, dialogs_ = TRUE, statusBar_ = TRUE, devTools_ = TRUE, menus_ = TRUE;
  BOOL zoom_ = TRUE, errorPage_ = TRUE, keys_ = TRUE, password_ = FALSE, autofill_ = TRUE, hostObjects_ = TRUE;
  std::u16string userAgent_ = u"Mozilla/5.0 (X11; Linux x86_64) TestEngine";
};

// Holds the subscribers of one developer-protocol event. The web view makes one receiver per event
// name, and each has its own table, so the same fixed key can be used in every receiver without
// mixing their handlers.
class DevToolsReceiver final
    : public TestObject<DevToolsReceiver, ICoreWebView2DevToolsProtocolEventReceiver, ITestEventSource> {
 public:
  // The flag is shared, not copied: when the bool behind it is set, the web view and all its
  // receivers see the change at once.
  DevToolsReceiver(ICoreWebView2* webView, std::shared_ptr<bool> closed)
      : webView_(webView), closed_(std::move(closed)) {}

  EventTable& Events() override { return events_; }
  // Handlers get the web view as sender, not the receiver. After Detach this is null.
  IUnknown* EventSender() override { return webView_; }
  // Two separate endings are covered: a closed view that still exists sets the flag, and a
  // destroyed view has cleared the pointer through Detach.
  bool Live() override { return webView_ && !*closed_; }
  // The web view is going away; a receiver someone still holds raises nothing any more.
  void Detach() { webView_ = nullptr; }

  STDMETHODIMP add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    TE_ENTER();
    return events_.Add("DevToolsProtocolEventReceived", handler, token);
  }
  STDMETHODIMP remove_DevToolsProtocolEventReceived(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("DevToolsProtocolEventReceived", token);
  }

 private:
  ICoreWebView2* webView_;  // not owned: the web view owns its receivers and detaches them
  std::shared_ptr<bool> closed_;
  EventTable events_;
};

// One subscription pair per event, by the event's name.
#define TE_EVENT(Name, Handler)                                                                \
  STDMETHODIMP add_##Name(Handler* handler, EventRegistrationToken* token) override {          \
    TE_ENTER_LIVE();                                                                           \
    return events_.Add(#Name, handler, token);                                                 \
  }                                                                                            \
  STDMETHODIMP remove_##Name(EventRegistrationToken token) override {                          \
    TE_ENTER();                                                                                \
    return events_.Remove(#Name, token);                                                       \
  }

// State of the single view sits in its fields, while scripted results and recorded calls go
// through Script(), which takes no view. Two web views therefore record into the same lists.
class WebView final : public TestObject<WebView, ICoreWebView2_13, ITestEventSource> {
 public:
  // The environment is held by a counted reference for as long as the view exists. The profile
  // name and the private flag are used only to make the profile.
  WebView(ICoreWebView2Environment* environment, std::shared_ptr<bool> closed, std::u16string profileName,
          bool inPrivate)
      : environment_(environment),
        closed_(std::move(closed)),
        profile_(MakeProfile(std::move(profileName), inPrivate)) {}
  ~WebView() override {
    // Receivers may outlive the view in a caller's hands and hold only a plain pointer to it. This
    // body runs before the map is destroyed, so each of them can still be reached and cleared
    // here.
    for (auto& [name, receiver] : receivers_) receiver->Detach();
  }

  bool QueryOther(REFIID riid, void** ppv) {
    return QueryVersions<ICoreWebView2_12, ICoreWebView2_11, ICoreWebView2_10, ICoreWebView2_9, ICoreWebView2_8,
                         ICoreWebView2_7, ICoreWebView2_6, ICoreWebView2_5, ICoreWebView2_4, ICoreWebView2_3,
                         ICoreWebView2_2, ICoreWebView2>(this, riid, ppv);
  }
  EventTable& Events() override { return events_; }
  // The cast selects the ICoreWebView2 side of the object. Receivers are built with the same cast,
  // so a handler sees one sender pointer for both kinds of event.
  IUnknown* EventSender() override { return static_cast<ICoreWebView2*>(this); }
  bool Live() override { return !*closed_; }

  STDMETHODIMP get_Settings(ICoreWebView2Settings** settings) override {
    TE_ENTER_LIVE();
    // Every call hands out the same settings object, so a change made through one pointer shows
    // through the next.
    return OutObject(settings_, settings);
  }
  STDMETHODIMP get_Source(LPWSTR* uri) override { TE_ENTER_LIVE(); return OutString(source_, uri); }
  STDMETHODIMP Navigate(LPCWSTR uri) override {
    TE_ENTER_LIVE();
    // Null and empty addresses are refused here; any other text is accepted without a look at its
    // form. S_OK means only that the request was taken: get_Source keeps the old address until the
    // second queued task of the navigation.
    if (!uri || !*uri) return E_INVALIDARG;
    StartNavigation(AsU16(uri));
    return S_OK;
  }
  STDMETHODIMP NavigateToString(LPCWSTR htmlContent) override {
    TE_ENTER_LIVE();
    // The markup itself is not kept. An empty string is valid, unlike an empty address in
    // Navigate. On a new view, whose source already is about:blank, this navigation raises no
    // SourceChanged because the address stays equal.
    if (!htmlContent) return E_INVALIDARG;
    StartNavigation(u"about:blank");
    return S_OK;
  }
  // The macro turns the event name into the table key, so a name passed to Raise or Fire must be
  // spelled exactly like the one here; a misspelled string still compiles. The class itself raises
  // only the navigation events, IsMutedChanged and IsDefaultDownloadDialogOpenChanged. The others
  // can be raised from outside through Events().
  TE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  TE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  TE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  TE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  TE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  TE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  TE_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  TE_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  TE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  TE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  // Scripts for new documents are only listed (the test engine has no documents); the handler
  // receives a fresh identifier.
  STDMETHODIMP AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    if (!javaScript) return E_INVALIDARG;
    // The counter rises before use, so the first script gets "1" and the second "2". Removing a
    // script does not free its number for this view.
    std::u16string id = Utf8ToUtf16(std::to_string(++lastScriptId_));
    // Listed at once, before the handler learns the identifier.
    Script().documentScripts.emplace_back(id, FromWide(javaScript));
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
    // The reference in keep holds the handler until the task runs, and the copied id keeps the
    // text valid during Invoke. A null handler is allowed: the script is listed and nobody is
    // told.
    PostTask([keep, id] { if (keep) keep->Invoke(S_OK, AsWide(id.c_str())); });
    return S_OK;
  }
  STDMETHODIMP RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    TE_ENTER_LIVE();
    if (!id) return E_INVALIDARG;
    auto& scripts = Script().documentScripts;
    // An unknown identifier matches nothing, and the call still succeeds.
    std::erase_if(scripts, [&](const auto& entry) { return entry.first == AsU16(id); });
    return S_OK;
  }
  STDMETHODIMP ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    // Both arguments go on without a check, and the call returns S_OK whatever they are.
    RunScript(javaScript, handler);
    return S_OK;
  }
  // Writes the image format's signature as the picture, then completes.
  STDMETHODIMP CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                              ICoreWebView2CapturePreviewCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    if (!imageStream) return E_INVALIDARG;
    ComPtr<IStream> stream(imageStream);
    ComPtr<ICoreWebView2CapturePreviewCompletedHandler> keep(handler);
    PostTask([keep, stream, imageFormat] {
      // Read when the task runs, so a test can still change the result after calling
      // CapturePreview. With a failure code the stream stays untouched and the handler gets that
      // code.
      HRESULT result = Script().capturePreviewResult;
      if (SUCCEEDED(result)) {
        static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        static constexpr BYTE kJpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
        // Any format other than JPEG is written as PNG. The two arrays differ in length, so the
        // choice is made twice, once for the data and once for its size: 4 bytes for JPEG, 8 for
        // PNG.
        bool jpeg = imageFormat == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG;
        ULONG written = 0;
        stream->Write(jpeg ? kJpeg : kPng, jpeg ? sizeof(kJpeg) : sizeof(kPng), &written);
      }
      if (keep) keep->Invoke(result);
    });
    return S_OK;
  }
  // Uses the address reached so far. A navigation that is still queued has not changed source_ yet
  // and is not what gets reloaded.
  STDMETHODIMP Reload() override { TE_ENTER_LIVE(); StartNavigation(source_); return S_OK; }
  STDMETHODIMP PostWebMessageAsJson(LPCWSTR webMessageAsJson) override {
    TE_ENTER_LIVE();
    // JSON and string messages land in one list in call order, with nothing to mark which kind
    // each was.
    Script().postedWebMessages.emplace_back(FromWide(webMessageAsJson));
    return S_OK;
  }
  STDMETHODIMP PostWebMessageAsString(LPCWSTR webMessageAsString) override {
    TE_ENTER_LIVE();
    Script().postedWebMessages.emplace_back(FromWide(webMessageAsString));
    return S_OK;
  }
  TE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  STDMETHODIMP CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                          ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    // Copied because the caller's pointers need not stay valid until the task runs.
    std::u16string method = FromWide(methodName), params = FromWide(parametersAsJson);
    ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> keep(handler);
    PostTask([keep, method, params] {
      // Without a devToolsMethod hook each method succeeds with the empty object "{}". The hook is
      // called even when there is no handler to receive its answer.
      ScriptResult result = Script().devToolsMethod ? Script().devToolsMethod(method, params) : ScriptResult{S_OK, u"{}"};
      if (keep) keep->Invoke(result.errorCode, AsWide(result.json.c_str()));
    });
    return S_OK;
  }
  STDMETHODIMP get_BrowserProcessId(UINT32* value) override {
    TE_ENTER_LIVE();
    return OutValue(Script().browserProcessId, value);
  }
  // The starting page is not in the history. After one completed navigation the size is 1 and the
  // answer is FALSE; after the second it is 2 and the answer is TRUE.
  STDMETHODIMP get_CanGoBack(BOOL* v) override { TE_ENTER_LIVE(); return OutValue<BOOL>(history_.size() > 1, v); }
  STDMETHODIMP get_CanGoForward(BOOL* v) override { TE_ENTER_LIVE(); return OutValue(FALSE, v); }
  // GoBack and GoForward succeed without moving, so the history only grows and get_CanGoBack stays
  // TRUE once it has become so.
  STDMETHODIMP GoBack() override { TE_ENTER_LIVE(); return S_OK; }
  STDMETHODIMP GoForward() override { TE_ENTER_LIVE(); return S_OK; }
  STDMETHODIMP GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
    TE_ENTER_LIVE();
    if (!eventName) return E_INVALIDARG;
    // Looking up a new name creates an empty slot, which the next line fills. Asking again for the
    // same name returns the same receiver, so all its subscribers share one table. Any name is
    // accepted, known to the protocol or not.
    auto& slot = receivers_[AsU16(eventName)];
    if (!slot) slot = DevToolsReceiver::Make(static_cast<ICoreWebView2*>(this), closed_);
    return OutObject(slot, receiver);
  }
  STDMETHODIMP Stop() override { TE_ENTER_LIVE(); return S_OK; }
  TE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  TE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  STDMETHODIMP get_DocumentTitle(LPWSTR* title) override { TE_ENTER_LIVE(); return OutString(source_, title); }
  STDMETHODIMP AddHostObjectToScript(LPCWSTR name, VARIANT* object) override {
    TE_ENTER_LIVE();
    // Success is not possible here: bad arguments give E_INVALIDARG, and good ones E_NOTIMPL, so a
    // caller can tell a wrong call from a missing feature.
    return name && *name && object ? E_NOTIMPL : E_INVALIDARG;
  }
  STDMETHODIMP RemoveHostObjectFromScript(LPCWSTR name) override {
    TE_ENTER_LIVE();
    return name && *name ? E_NOTIMPL : E_INVALIDARG;
  }
  STDMETHODIMP OpenDevToolsWindow() override { TE_ENTER_LIVE(); return S_OK; }
  TE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  STDMETHODIMP get_ContainsFullScreenElement(BOOL* v) override { TE_ENTER_LIVE(); return OutValue(FALSE, v); }
  TE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  STDMETHODIMP AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    TE_ENTER_LIVE();
    // Only the address pointer is checked. The filter is not stored, so it has no effect on which
    // events are raised.
    return uri ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    TE_ENTER_LIVE();
    return uri ? S_OK : E_INVALIDARG;
  }
  TE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  TE_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  STDMETHODIMP NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) override {
    TE_ENTER_LIVE();
    if (!request) return E_INVALIDARG;
    // Recorded before StartNavigation looks at autoNavigate, so a test that has navigation
    // switched off still finds the request.
    Script().navigatedRequests.emplace_back(request);
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    // get_Uri hands over memory that the caller must free. Adopt takes that duty, and the text is
    // passed on as a string of its own.
    StartNavigation(CoTaskMemString::Adopt(uri).Str());
    return S_OK;
  }
  TE_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  STDMETHODIMP get_CookieManager(ICoreWebView2CookieManager** cookieManager) override {
    TE_ENTER_LIVE();
    return OutObject(cookies_, cookieManager);
  }
  STDMETHODIMP get_Environment(ICoreWebView2Environment** environment) override {
    TE_ENTER_LIVE();
    return OutObject(environment_, environment);
  }

  STDMETHODIMP TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    // Keeps the web view alive until the task has run, even if the host drops its last reference
    // in between.
    ComPtr<WebView> self(this);
    ComPtr<ICoreWebView2TrySuspendCompletedHandler> keep(handler);
    PostTask([self, keep] {
      // The flag changes in the task, so get_IsSuspended called straight after TrySuspend on a
      // running view still gives FALSE.
      self->suspended_ = TRUE;
      if (keep) keep->Invoke(S_OK, TRUE);
    });
    return S_OK;
  }
  STDMETHODIMP Resume() override { TE_ENTER_LIVE(); suspended_ = FALSE; return S_OK; }
  STDMETHODIMP get_IsSuspended(BOOL* v) override { TE_ENTER_LIVE(); return OutValue(suspended_, v); }
  STDMETHODIMP SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                 COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    TE_ENTER_LIVE();
    // The mapping is checked for null pointers and then dropped; navigation does not depend on it.
    return hostName && folderPath ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) override {
    TE_ENTER_LIVE();
    return hostName ? S_OK : E_INVALIDARG;
  }
  TE_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  TE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  TE_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
  STDMETHODIMP OpenTaskManagerWindow() override { TE_ENTER_LIVE(); return S_OK; }
  STDMETHODIMP PrintToPdf(LPCWSTR resultFilePath, ICoreWebView2PrintSettings*,
                          ICoreWebView2PrintToPdfCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    if (!resultFilePath) return E_INVALIDARG;
    // The path is recorded and no file is written, so a test looks at printedFiles and not at the
    // disk.
    Script().printedFiles.emplace_back(FromWide(resultFilePath));
    ComPtr<ICoreWebView2PrintToPdfCompletedHandler> keep(handler);
    // Both values are read when the task runs and are independent, so a test can pair S_OK with an
    // unsuccessful print.
    PostTask([keep] { if (keep) keep->Invoke(Script().printToPdfResult, Script().printToPdfSuccess); });
    return S_OK;
  }
  TE_EVENT(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
  STDMETHODIMP get_IsMuted(BOOL* v) override { TE_ENTER_LIVE(); return OutValue(muted_, v); }
  STDMETHODIMP put_IsMuted(BOOL v) override {
    TE_ENTER_LIVE();
    // Setting the current value again raises nothing. The field is stored before Fire, so a
    // handler that asks get_IsMuted finds the new state.
    if (v != muted_) {
      muted_ = v;
      Fire(EventSender(), "IsMutedChanged");
    }
    return S_OK;
  }
  TE_EVENT(IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
  STDMETHODIMP get_IsDocumentPlayingAudio(BOOL* v) override { TE_ENTER_LIVE(); return OutValue(FALSE, v); }
  TE_EVENT(IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
  STDMETHODIMP get_IsDefaultDownloadDialogOpen(BOOL* v) override { TE_ENTER_LIVE(); return OutValue(dialogOpen_, v); }
  STDMETHODIMP OpenDefaultDownloadDialog() override { return SetDialogOpen(TRUE); }
  STDMETHODIMP CloseDefaultDownloadDialog() override { return SetDialogOpen(FALSE); }
  STDMETHODIMP get_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* v) override {
    TE_ENTER_LIVE();
    return OutValue(corner_, v);
  }
  STDMETHODIMP put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT v) override {
    TE_ENTER_LIVE();
    // The check relies on the enumeration running without gaps from TOP_LEFT, 0, to BOTTOM_RIGHT,
    // 3. A value of 4 is refused and the earlier corner stays.
    if (v < COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_LEFT ||
        v > COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_BOTTOM_RIGHT)
      return E_INVALIDARG;
    corner_ = v;
    return S_OK;
  }
  STDMETHODIMP get_DefaultDownloadDialogMargin(POINT* v) override { TE_ENTER_LIVE(); return OutValue(margin_, v); }
  STDMETHODIMP put_DefaultDownloadDialogMargin(POINT v) override { TE_ENTER_LIVE(); margin_ = v; return S_OK; }
  TE_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler)
  STDMETHODIMP CallDevToolsProtocolMethodForSession(
      LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    TE_ENTER_LIVE();
    // A null or empty session is not recorded and means the ordinary target. Either way the call
    // then takes the common path, and the devToolsMethod hook is not told the session.
    if (sessionId && *sessionId) Script().devToolsSessions.emplace_back(FromWide(sessionId));
    return CallDevToolsProtocolMethod(methodName, parametersAsJson, handler);
  }
  STDMETHODIMP add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*, EventRegistrationToken*) override {
    TE_ENTER_LIVE();
    // No subscription is made and the token is not written, so a caller must not use it after this
    // result.
    return E_NOTIMPL;
  }
  STDMETHODIMP remove_ContextMenuRequested(EventRegistrationToken) override {
    TE_ENTER();
    return E_NOTIMPL;
  }
  TE_EVENT(StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler)
  STDMETHODIMP get_StatusBarText(LPWSTR* v) override { TE_ENTER_LIVE(); return OutString(u"", v); }
  STDMETHODIMP get_Profile(ICoreWebView2Profile** v) override { TE_ENTER_LIVE(); return OutObject(profile_, v); }

 private:
  // Shared by opening and closing, which do no checks of their own. Opening a dialog that is
  // already open succeeds without an event.
  HRESULT SetDialogOpen(BOOL open) {
    TE_ENTER_LIVE();
    if (open != dialogOpen_) {
      dialogOpen_ = open;
      Fire(EventSender(), "IsDefaultDownloadDialogOpenChanged");
    }
    return S_OK;
  }

  // The engine's event sequence of one navigation, each step its own queued task; a handler that
  // cancels NavigationStarting ends it with a cancelled NavigationCompleted.
  void StartNavigation(std::u16string uri) {
    // With automatic navigation off nothing is queued, no identifier is used and the source stays,
    // yet the calling method still returns S_OK.
    if (!Script().autoNavigate) return;
    // Numbered at the request, not when the task runs. Two quick calls to Navigate on a new view
    // get 1 and 2, even if the first is cancelled later.
    UINT64 id = ++navigationId_;
    ComPtr<WebView> self(this);
    NavigationStartingData data;
    data.uri = uri;
    data.navigationId = id;
    // Made outside the task and shared with it, because the Cancel flag is read from the same
    // object the handlers were given.
    auto starting = MakeNavigationStartingArgs(data);
    PostTask([self, starting, uri, id] {
      // The view may have been closed since the task was queued. The navigation then ends
      // silently, without a NavigationCompleted.
      if (!self->Live()) return;
      IUnknown* sender = self->EventSender();
      self->events_.Raise("NavigationStarting", sender, starting.Get());
      BOOL cancel = FALSE;
      // Must follow Raise, since only then have the handlers had their chance to set the flag.
      starting->get_Cancel(&cancel);
      if (cancel) {
        // A cancelled navigation leaves source_ and history_ as they were and reports the same
        // identifier as its start.
        self->events_.Raise("NavigationCompleted", sender,
                            MakeNavigationCompletedArgs({FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id})
                                .Get());
        return;
      }
      // Queued only once the start was not cancelled. Tasks posted earlier, such as the start of a
      // second navigation, may run in between.
      PostTask([self, uri, id] {
        if (!self->Live()) return;
        IUnknown* sender = self->EventSender();
        // Compared before source_ is overwritten, otherwise SourceChanged would never be raised.
        bool newSource = self->source_ != uri;
        self->source_ = uri;
        // An equal address is added too, so a reload lengthens the history. Source and history are
        // both updated before the first event, so handlers already read the new values.
        self->history_.push_back(uri);
        if (newSource) self->events_.Raise("SourceChanged", sender, MakeSourceChangedArgs(TRUE).Get());
        self->events_.Raise("ContentLoading", sender, MakeContentLoadingArgs(FALSE, id).Get());
        self->events_.Raise("HistoryChanged", sender, nullptr);
        self->events_.Raise("DOMContentLoaded", sender, MakeDOMContentLoadedArgs(id).Get());
        // A failing navigation goes through the same events and keeps the new source; only the
        // last event differs. Success gives TRUE with the UNKNOWN status, failure gives FALSE with
        // the scripted status. Since it is read here, a handler of an earlier event can still
        // change the outcome.
        bool ok = Script().navigationSucceeds;
        self->events_.Raise("NavigationCompleted", sender,
                            MakeNavigationCompletedArgs({ok ? TRUE : FALSE, ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                                               : Script().navigationErrorStatus,
                                                         id})
                                .Get());
      });
    });
  }

  ComPtr<ICoreWebView2Environment> environment_;
  std::shared_ptr<bool> closed_;
  ComPtr<ICoreWebView2Settings4> settings_ = MakeSettings();
  ComPtr<ICoreWebView2CookieManager> cookies_ = MakeCookieManager();
  ComPtr<ICoreWebView2Profile3> profile_;
  // Keyed by protocol event name. The map holds the concrete class because the destructor needs
  // Detach, which the interface does not have.
  std::map<std::u16string, ComPtr<DevToolsReceiver>> receivers_;
  std::u16string source_ = u"about:blank";
  // Addresses reached, oldest first; only the size is used, by get_CanGoBack.
  std::vector<std::u16string> history_;
  UINT64 navigationId_ = 0;
  BOOL muted_ = FALSE;
  BOOL suspended_ = FALSE;
  BOOL dialogOpen_ = FALSE;
  POINT margin_{};
  int lastScriptId_ = 0;
  COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT corner_ =
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_RIGHT;
  EventTable events_;
};

}  // namespace

ComPtr<ICoreWebView2Settings4> MakeSettings() { return Settings::Make(); }

// The caller keeps its own hold on the flag and sets it to close the view; the code here only
// reads it.
ComPtr<ICoreWebView2_13> MakeWebView(ICoreWebView2Environment* environment, std::shared_ptr<bool> closed,
                                     std::u16string profileName, bool inPrivate) {
  return WebView::Make(environment, std::move(closed), std::move(profileName), inPrivate);
}

}  // namespace lumiq::testengine
