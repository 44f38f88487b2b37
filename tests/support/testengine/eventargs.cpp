// Event argument objects, frames and the small objects the arguments hand out.
#include "tests/support/testengine/internal.h"

namespace lumiq::testengine {
namespace {

// Arguments that offer a deferral hand out the same one on every call.
class WithDeferral {
 protected:
  // Made on the first request, so arguments whose handlers never defer hold none. Two handlers
  // that both ask share one object; the requests are not counted here.
  HRESULT OutDeferral(ICoreWebView2Deferral** deferral) {
    if (!deferral_) deferral_ = MakeDeferral();
    return OutObject(deferral_, deferral);
  }

 private:
  ComPtr<ICoreWebView2Deferral> deferral_;
};

// Holds what a handler may read and the two things it may answer with, the cancel flag and the
// extra frame ancestors. Nothing here acts on the answers; whoever raised the event reads them
// back through the same interface once the handlers are done.
class NavigationStartingArgs final : public TestObject<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs2> {
 public:
  // The data is copied, so the test's struct need not outlive the event. The headers object is
  // made once, so a header changed by one handler is there for the next reader.
  explicit NavigationStartingArgs(const NavigationStartingData& d) : d_(d), headers_(MakeRequestHeaders(d.requestHeaders)) {}
  // Lets callers ask for the first version of the interface; the base class is given only the
  // newer one.
  bool QueryOther(REFIID riid, void** ppv) { return QueryVersions<ICoreWebView2NavigationStartingEventArgs>(this, riid, ppv); }
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(d_.uri, v); }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { TE_ENTER(); return OutValue(d_.isUserInitiated, v); }
  STDMETHODIMP get_IsRedirected(BOOL* v) override { TE_ENTER(); return OutValue(d_.isRedirected, v); }
  STDMETHODIMP get_RequestHeaders(ICoreWebView2HttpRequestHeaders** v) override { TE_ENTER(); return OutObject(headers_, v); }
  STDMETHODIMP get_Cancel(BOOL* v) override { TE_ENTER(); return OutValue(cancel_, v); }
  STDMETHODIMP put_Cancel(BOOL v) override { TE_ENTER(); cancel_ = v; return S_OK; }
  STDMETHODIMP get_NavigationId(UINT64* v) override { TE_ENTER(); return OutValue(d_.navigationId, v); }
  STDMETHODIMP get_AdditionalAllowedFrameAncestors(LPWSTR* v) override { TE_ENTER(); return OutString(ancestors_, v); }
  STDMETHODIMP put_AdditionalAllowedFrameAncestors(LPCWSTR v) override { TE_ENTER(); InString(v, ancestors_); return S_OK; }

 private:
  NavigationStartingData d_;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers_;
  BOOL cancel_ = FALSE;
  std::u16string ancestors_;
};

// Success flag and error status are independent fields of the data. Neither is derived from the
// other, so the test has to supply a pair that makes sense.
class NavigationCompletedArgs final : public TestObject<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit NavigationCompletedArgs(const NavigationCompletedData& d) : d_(d) {}
  STDMETHODIMP get_IsSuccess(BOOL* v) override { TE_ENTER(); return OutValue(d_.isSuccess, v); }
  STDMETHODIMP get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override { TE_ENTER(); return OutValue(d_.webErrorStatus, v); }
  STDMETHODIMP get_NavigationId(UINT64* v) override { TE_ENTER(); return OutValue(d_.navigationId, v); }

 private:
  NavigationCompletedData d_;
};

class SourceChangedArgs final : public TestObject<SourceChangedArgs, ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(BOOL isNew) : isNew_(isNew) {}
  STDMETHODIMP get_IsNewDocument(BOOL* v) override { TE_ENTER(); return OutValue(isNew_, v); }

 private:
  BOOL isNew_;
};

// The navigation id comes from the test, which should use the same one in the starting, loading
// and completed events of one navigation so that a host can match them.
class ContentLoadingArgs final : public TestObject<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(BOOL errorPage, UINT64 id) : errorPage_(errorPage), id_(id) {}
  STDMETHODIMP get_IsErrorPage(BOOL* v) override { TE_ENTER(); return OutValue(errorPage_, v); }
  STDMETHODIMP get_NavigationId(UINT64* v) override { TE_ENTER(); return OutValue(id_, v); }

 private:
  BOOL errorPage_;
  UINT64 id_;
};

class DOMContentLoadedArgs final : public TestObject<DOMContentLoadedArgs, ICoreWebView2DOMContentLoadedEventArgs> {
 public:
  explicit DOMContentLoadedArgs(UINT64 id) : id_(id) {}
  STDMETHODIMP get_NavigationId(UINT64* v) override { TE_ENTER(); return OutValue(id_, v); }

 private:
  UINT64 id_;
};

// The handler answers by supplying a window, by marking the request handled, or both. The two are
// stored separately: putting a window does not set the handled flag.
class NewWindowArgs final : public TestObject<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs2>, WithDeferral {
 public:
  explicit NewWindowArgs(const NewWindowRequestedData& d) : d_(d) {}
  bool QueryOther(REFIID riid, void** ppv) { return QueryVersions<ICoreWebView2NewWindowRequestedEventArgs>(this, riid, ppv); }
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(d_.uri, v); }
  // Held by a ComPtr so that the window can still be read back after the handler has returned, for
  // instance once a deferral ends. Passing null takes back an earlier choice.
  STDMETHODIMP put_NewWindow(ICoreWebView2* v) override { TE_ENTER(); newWindow_ = v; return S_OK; }
  STDMETHODIMP get_NewWindow(ICoreWebView2** v) override { TE_ENTER(); return OutObject(newWindow_, v); }
  STDMETHODIMP put_Handled(BOOL v) override { TE_ENTER(); handled_ = v; return S_OK; }
  STDMETHODIMP get_Handled(BOOL* v) override { TE_ENTER(); return OutValue(handled_, v); }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { TE_ENTER(); return OutValue(d_.isUserInitiated, v); }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }
  STDMETHODIMP get_Name(LPWSTR* v) override { TE_ENTER(); return OutString(d_.name, v); }
  // Window features are not offered. The out pointer is cleared before the refusal so that the
  // caller is not left with an old value.
  STDMETHODIMP get_WindowFeatures(ICoreWebView2WindowFeatures** v) override {
    TE_ENTER();
    if (!v) return E_POINTER;
    *v = nullptr;
    return E_NOTIMPL;
  }

 private:
  NewWindowRequestedData d_;
  ComPtr<ICoreWebView2> newWindow_;
  BOOL handled_ = FALSE;
};

// The JSON form and the plain string form are separate fields of the data; neither is computed
// from the other here.
class WebMessageArgs final : public TestObject<WebMessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit WebMessageArgs(const WebMessageData& d) : d_(d) {}
  STDMETHODIMP get_Source(LPWSTR* v) override { TE_ENTER(); return OutString(d_.source, v); }
  STDMETHODIMP get_WebMessageAsJson(LPWSTR* v) override { TE_ENTER(); return OutString(d_.json, v); }
  // Fails with E_INVALIDARG when the page posted something other than a string, as hosts expect
  // from WebView2. For an object such as {"a":1} the test leaves asString unset: this call fails
  // while get_WebMessageAsJson still answers. The check is for presence, so an empty string
  // message succeeds.
  STDMETHODIMP TryGetWebMessageAsString(LPWSTR* v) override {
    TE_ENTER();
    if (!v) return E_POINTER;
    *v = nullptr;
    return d_.asString ? OutString(*d_.asString, v) : E_INVALIDARG;
  }

 private:
  WebMessageData d_;
};

// Collects the handler's decision on a dialog. The interface lets a handler accept but offers no
// way to ask whether it did, so DialogAccepted reads that from the class itself.
class ScriptDialogArgs final : public TestObject<ScriptDialogArgs, ICoreWebView2ScriptDialogOpeningEventArgs>, WithDeferral {
 public:
  explicit ScriptDialogArgs(const ScriptDialogData& d) : d_(d) {}
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(d_.uri, v); }
  STDMETHODIMP get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* v) override { TE_ENTER(); return OutValue(d_.kind, v); }
  STDMETHODIMP get_Message(LPWSTR* v) override { TE_ENTER(); return OutString(d_.message, v); }
  // Cannot be undone, as no method sets the flag back; a dialog nobody accepts counts as
  // dismissed.
  STDMETHODIMP Accept() override { TE_ENTER(); accepted_ = true; return S_OK; }
  STDMETHODIMP get_DefaultText(LPWSTR* v) override { TE_ENTER(); return OutString(d_.defaultText, v); }
  // Starts empty and is not filled from the default text. A prompt accepted without put_ResultText
  // therefore reports empty text, even if the page offered a default.
  STDMETHODIMP get_ResultText(LPWSTR* v) override { TE_ENTER(); return OutString(result_, v); }
  STDMETHODIMP put_ResultText(LPCWSTR v) override { TE_ENTER(); InString(v, result_); return S_OK; }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }
  // Public for DialogAccepted, which is outside the class.
  bool accepted_ = false;

 private:
  ScriptDialogData d_;
  std::u16string result_;
};

// The handler's answers overwrite fields in this object's own copy of the data. The test's struct
// thus supplies the starting state, handled and saves-in-profile values and is not altered by the
// event.
class PermissionArgs final : public TestObject<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs3>, WithDeferral {
 public:
  explicit PermissionArgs(const PermissionData& d) : d_(d) {}
  // Two older versions exist for this interface, so both are listed.
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryVersions<ICoreWebView2PermissionRequestedEventArgs2, ICoreWebView2PermissionRequestedEventArgs>(this, riid, ppv);
  }
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(d_.uri, v); }
  STDMETHODIMP get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* v) override { TE_ENTER(); return OutValue(d_.kind, v); }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { TE_ENTER(); return OutValue(d_.isUserInitiated, v); }
  STDMETHODIMP get_State(COREWEBVIEW2_PERMISSION_STATE* v) override { TE_ENTER(); return OutValue(d_.state, v); }
  // Only stores the decision; the code that raised the event reads it back with get_State.
  STDMETHODIMP put_State(COREWEBVIEW2_PERMISSION_STATE v) override { TE_ENTER(); d_.state = v; return S_OK; }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }
  STDMETHODIMP get_Handled(BOOL* v) override { TE_ENTER(); return OutValue(d_.handled, v); }
  STDMETHODIMP put_Handled(BOOL v) override { TE_ENTER(); d_.handled = v; return S_OK; }
  STDMETHODIMP get_SavesInProfile(BOOL* v) override { TE_ENTER(); return OutValue(d_.savesInProfile, v); }
  STDMETHODIMP put_SavesInProfile(BOOL v) override { TE_ENTER(); d_.savesInProfile = v; return S_OK; }

 private:
  PermissionData d_;
};

class FrameInfo final : public TestObject<FrameInfo, ICoreWebView2FrameInfo> {
 public:
  FrameInfo(std::u16string name, std::u16string source) : name_(std::move(name)), source_(std::move(source)) {}
  STDMETHODIMP get_Name(LPWSTR* v) override { TE_ENTER(); return OutString(name_, v); }
  STDMETHODIMP get_Source(LPWSTR* v) override { TE_ENTER(); return OutString(source_, v); }

 private:
  std::u16string name_, source_;
};

// Walks a HeaderList, used here as a list of pairs in which first is the frame's name and second
// its source. The list is copied, so the iterator keeps working after its collection is released.
// The position runs from 0 to the size of the list, where the size means past the end.
class FrameInfoIterator final : public TestObject<FrameInfoIterator, ICoreWebView2FrameInfoCollectionIterator> {
 public:
  explicit FrameInfoIterator(const HeaderList& frames) : frames_(frames) {}
  // True right away for a list with entries, so the first frame is read before any MoveNext. BOOL
  // is spelled out because the comparison yields bool, which would not match the type of the out
  // pointer.
  STDMETHODIMP get_HasCurrent(BOOL* v) override { TE_ENTER(); return OutValue<BOOL>(at_ < frames_.size(), v); }
  STDMETHODIMP GetCurrent(ICoreWebView2FrameInfo** v) override {
    TE_ENTER();
    // Covers the empty list as well as a finished walk.
    if (at_ >= frames_.size()) return E_BOUNDS;
    // Builds a FrameInfo on each call, so compare frames by name and source and not by pointer.
    return OutObject(FrameInfo::Make(frames_[at_].first, frames_[at_].second), v);
  }
  STDMETHODIMP MoveNext(BOOL* v) override {
    TE_ENTER();
    // Stops at the size. With two frames the calls move 0 to 1 and report TRUE, then 1 to 2 and
    // report FALSE; further calls stay at 2 and report FALSE.
    if (at_ < frames_.size()) ++at_;
    return OutValue<BOOL>(at_ < frames_.size(), v);
  }

 private:
  HeaderList frames_;
  size_t at_ = 0;
};

class FrameInfoCollection final : public TestObject<FrameInfoCollection, ICoreWebView2FrameInfoCollection> {
 public:
  explicit FrameInfoCollection(HeaderList frames) : frames_(std::move(frames)) {}
  // Every iterator starts at the first frame and keeps its own position, so several walks do not
  // disturb each other.
  STDMETHODIMP GetIterator(ICoreWebView2FrameInfoCollectionIterator** v) override {
    TE_ENTER();
    return OutObject(FrameInfoIterator::Make(frames_), v);
  }

 private:
  HeaderList frames_;
};

// Reports a process failure exactly as the test describes it; kind, reason and exit code are not
// checked against each other.
class ProcessFailedArgs final : public TestObject<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs2> {
 public:
  explicit ProcessFailedArgs(const ProcessFailedData& d) : d_(d) {}
  bool QueryOther(REFIID riid, void** ppv) { return QueryVersions<ICoreWebView2ProcessFailedEventArgs>(this, riid, ppv); }
  STDMETHODIMP get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override { TE_ENTER(); return OutValue(d_.kind, v); }
  STDMETHODIMP get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* v) override { TE_ENTER(); return OutValue(d_.reason, v); }
  STDMETHODIMP get_ExitCode(int* v) override { TE_ENTER(); return OutValue(d_.exitCode, v); }
  STDMETHODIMP get_ProcessDescription(LPWSTR* v) override { TE_ENTER(); return OutString(d_.description, v); }
  // When the data names no frames this still gives a collection, whose iterator simply has no
  // current entry. A host need not expect null here.
  STDMETHODIMP get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** v) override {
    TE_ENTER();
    return OutObject(FrameInfoCollection::Make(d_.frames), v);
  }

 private:
  ProcessFailedData d_;
};

// The handled flag starts out FALSE and is the handler's only answer; moving the focus is left to
// the host.
class MoveFocusArgs final : public TestObject<MoveFocusArgs, ICoreWebView2MoveFocusRequestedEventArgs> {
 public:
  explicit MoveFocusArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason) : reason_(reason) {}
  STDMETHODIMP get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* v) override { TE_ENTER(); return OutValue(reason_, v); }
  STDMETHODIMP get_Handled(BOOL* v) override { TE_ENTER(); return OutValue(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override { TE_ENTER(); handled_ = v; return S_OK; }

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
  BOOL handled_ = FALSE;
};

// The key data is read-only for the handler, which can only mark the key as handled.
class AcceleratorKeyArgs final : public TestObject<AcceleratorKeyArgs, ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit AcceleratorKeyArgs(const AcceleratorKeyData& d) : d_(d) {}
  STDMETHODIMP get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override { TE_ENTER(); return OutValue(d_.kind, v); }
  STDMETHODIMP get_VirtualKey(UINT* v) override { TE_ENTER(); return OutValue(d_.virtualKey, v); }
  // Not decoded here: the virtual key and the physical key status are separate fields, so a test
  // that cares about agreement must fill in all three to match.
  STDMETHODIMP get_KeyEventLParam(INT* v) override { TE_ENTER(); return OutValue(d_.lParam, v); }
  STDMETHODIMP get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override { TE_ENTER(); return OutValue(d_.status, v); }
  STDMETHODIMP get_Handled(BOOL* v) override { TE_ENTER(); return OutValue(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override { TE_ENTER(); handled_ = v; return S_OK; }

 private:
  AcceleratorKeyData d_;
  BOOL handled_ = FALSE;
};

// A frame that tests can raise events on through ITestEventSource. Handlers are kept per frame in
// events_, whereas posted messages go to the shared Script(). Its name is fixed at construction:
// raising NameChanged does not alter what get_Name returns.
class Frame final : public TestObject<Frame, ICoreWebView2Frame2, ITestEventSource> {
 public:
  explicit Frame(std::u16string name) : name_(std::move(name)) {}
  bool QueryOther(REFIID riid, void** ppv) { return QueryVersions<ICoreWebView2Frame>(this, riid, ppv); }
  EventTable& Events() override { return events_; }
  // The cast selects the frame interface among the bases, so handlers get a sender they can use as
  // a frame.
  IUnknown* EventSender() override { return static_cast<ICoreWebView2Frame*>(this); }
  // Destruction does not end this object's life as an event source. A destroyed frame still
  // answers calls, and only IsDestroyed tells the difference.
  bool Live() override { return true; }
  void BeforeRaise(std::string_view event) override {
    // Set ahead of the handlers, so a Destroyed handler that calls IsDestroyed already gets TRUE.
    // The text must match the name used in add_Destroyed, and the flag is never reset.
    if (event == "Destroyed") destroyed_ = TRUE;
  }

  STDMETHODIMP get_Name(LPWSTR* v) override { TE_ENTER(); return OutString(name_, v); }
  STDMETHODIMP add_NameChanged(ICoreWebView2FrameNameChangedEventHandler* h, EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("NameChanged", h, t);
  }
  STDMETHODIMP remove_NameChanged(EventRegistrationToken t) override { TE_ENTER(); return events_.Remove("NameChanged", t); }
  // Host objects are not supported, so both outcomes are failures, but bad arguments are told
  // apart from the missing feature. The whole chain of && is the condition: a valid name and
  // object with count 0 and null origins give E_NOTIMPL, and count 1 with null origins gives
  // E_INVALIDARG.
  STDMETHODIMP AddHostObjectToScriptWithOrigins(LPCWSTR name, VARIANT* object, UINT32 count, LPCWSTR* origins) override {
    TE_ENTER();
    return name && *name && object && (!count || origins) ? E_NOTIMPL : E_INVALIDARG;
  }
  // Same split as above: a null or empty name is the caller's mistake, any other name meets the
  // missing feature.
  STDMETHODIMP RemoveHostObjectFromScript(LPCWSTR name) override {
    TE_ENTER();
    return name && *name ? E_NOTIMPL : E_INVALIDARG;
  }
  // The removal below, BeforeRaise above and the code raising the event all have to use this same
  // name.
  STDMETHODIMP add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* h, EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("Destroyed", h, t);
  }
  STDMETHODIMP remove_Destroyed(EventRegistrationToken t) override { TE_ENTER(); return events_.Remove("Destroyed", t); }
  STDMETHODIMP IsDestroyed(BOOL* v) override { TE_ENTER(); return OutValue(destroyed_, v); }
  STDMETHODIMP add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* h,
                                      EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("NavigationStarting", h, t);
  }
  STDMETHODIMP remove_NavigationStarting(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("NavigationStarting", t);
  }
  STDMETHODIMP add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* h, EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("ContentLoading", h, t);
  }
  STDMETHODIMP remove_ContentLoading(EventRegistrationToken t) override { TE_ENTER(); return events_.Remove("ContentLoading", t); }
  STDMETHODIMP add_NavigationCompleted(ICoreWebView2FrameNavigationCompletedEventHandler* h,
                                       EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("NavigationCompleted", h, t);
  }
  STDMETHODIMP remove_NavigationCompleted(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("NavigationCompleted", t);
  }
  STDMETHODIMP add_DOMContentLoaded(ICoreWebView2FrameDOMContentLoadedEventHandler* h, EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("DOMContentLoaded", h, t);
  }
  STDMETHODIMP remove_DOMContentLoaded(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("DOMContentLoaded", t);
  }
  // The frame is not passed to RunScript, so the script text and handler are all it has to go on.
  // The outcome reaches the caller through the handler, since this call returns S_OK in every
  // case.
  STDMETHODIMP ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    TE_ENTER();
    RunScript(javaScript, handler);
    return S_OK;
  }
  // Recorded in one list for all frames, with no mark of which frame it went to.
  STDMETHODIMP PostWebMessageAsJson(LPCWSTR v) override {
    TE_ENTER();
    Script().postedWebMessages.emplace_back(FromWide(v));
    return S_OK;
  }
  // Stored just like a JSON message: posting the text 1 by either method adds the same entry, so a
  // test cannot tell from the list which one the host called.
  STDMETHODIMP PostWebMessageAsString(LPCWSTR v) override {
    TE_ENTER();
    Script().postedWebMessages.emplace_back(FromWide(v));
    return S_OK;
  }
  STDMETHODIMP add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* h,
                                      EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("WebMessageReceived", h, t);
  }
  STDMETHODIMP remove_WebMessageReceived(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("WebMessageReceived", t);
  }

 private:
  std::u16string name_;
  BOOL destroyed_ = FALSE;
  EventTable events_;
};

// Carries an existing frame and does not create one. Holding a reference keeps the frame alive for
// as long as the arguments are.
class FrameCreatedArgs final : public TestObject<FrameCreatedArgs, ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(ICoreWebView2Frame* frame) : frame_(frame) {}
  STDMETHODIMP get_Frame(ICoreWebView2Frame** v) override { TE_ENTER(); return OutObject(frame_, v); }

 private:
  ComPtr<ICoreWebView2Frame> frame_;
};

// Offers the handler the download, a path it may replace, and the cancel and handled flags. The
// path is a copy, separate from the one in the operation.
class DownloadStartingArgs final : public TestObject<DownloadStartingArgs, ICoreWebView2DownloadStartingEventArgs>,
                                   WithDeferral {
 public:
  // The suggested path is taken from the operation once, at construction; a later change there is
  // not seen here. A null operation or a failed getter leaves the path empty.
  explicit DownloadStartingArgs(ICoreWebView2DownloadOperation* operation) : operation_(operation) {
    LPWSTR path = nullptr;
    // The operation is tested first because it may be null, and the buffer is taken over only when
    // the getter succeeded, since otherwise there is nothing to own.
    if (operation && SUCCEEDED(operation->get_ResultFilePath(&path))) path_ = CoTaskMemString::Adopt(path).Str();
  }
  STDMETHODIMP get_DownloadOperation(ICoreWebView2DownloadOperation** v) override { TE_ENTER(); return OutObject(operation_, v); }
  STDMETHODIMP get_Cancel(BOOL* v) override { TE_ENTER(); return OutValue(cancel_, v); }
  STDMETHODIMP put_Cancel(BOOL v) override { TE_ENTER(); cancel_ = v; return S_OK; }
  STDMETHODIMP get_ResultFilePath(LPWSTR* v) override { TE_ENTER(); return OutString(path_, v); }
  // Changes only this object. The operation is not told, so whoever raised the event has to read
  // the path back and apply it.
  STDMETHODIMP put_ResultFilePath(LPCWSTR v) override { TE_ENTER(); InString(v, path_); return S_OK; }
  STDMETHODIMP get_Handled(BOOL* v) override { TE_ENTER(); return OutValue(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override { TE_ENTER(); handled_ = v; return S_OK; }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }

 private:
  ComPtr<ICoreWebView2DownloadOperation> operation_;
  std::u16string path_;
  BOOL cancel_ = FALSE, handled_ = FALSE;
};

// Lets a handler look at a request and answer it with a response of its own. Setting no response
// is an answer too: response_ is then still null when the event ends.
class WebResourceRequestedArgs final
    : public TestObject<WebResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgs>, WithDeferral {
 public:
  // The request is built once with a null body stream, so each reader gets the same object and
  // sees header changes made by a handler.
  explicit WebResourceRequestedArgs(const WebResourceData& d)
      : request_(MakeRequest(d.uri, d.method, nullptr, d.requestHeaders)), context_(d.context) {}
  STDMETHODIMP get_Request(ICoreWebView2WebResourceRequest** v) override { TE_ENTER(); return OutObject(request_, v); }
  STDMETHODIMP get_Response(ICoreWebView2WebResourceResponse** v) override { TE_ENTER(); return OutObject(response_, v); }
  // A later put replaces an earlier one, so with several handlers the last response wins.
  STDMETHODIMP put_Response(ICoreWebView2WebResourceResponse* v) override { TE_ENTER(); response_ = v; return S_OK; }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }
  STDMETHODIMP get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* v) override { TE_ENTER(); return OutValue(context_, v); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// The read-only counterpart for finished requests: it has no setters and no deferral, so a handler
// can look but not change the outcome.
class ResponseReceivedArgs final
    : public TestObject<ResponseReceivedArgs, ICoreWebView2WebResourceResponseReceivedEventArgs> {
 public:
  // Request and response take their headers from different fields of the same data. The response
  // is made as an ordinary one without content and then asked for its view interface, which is
  // what this event hands out; response_ is null if the object does not offer it.
  explicit ResponseReceivedArgs(const WebResourceData& d)
      : request_(MakeRequest(d.uri, d.method, nullptr, d.requestHeaders)),
        response_(MakeResponse(nullptr, d.statusCode, d.reasonPhrase, d.responseHeaders).try_query<ICoreWebView2WebResourceResponseView>()) {}
  STDMETHODIMP get_Request(ICoreWebView2WebResourceRequest** v) override { TE_ENTER(); return OutObject(request_, v); }
  STDMETHODIMP get_Response(ICoreWebView2WebResourceResponseView** v) override { TE_ENTER(); return OutObject(response_, v); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponseView> response_;
};

// Serves the certificate issuer chain as well as the list of accepted authorities. It owns its
// strings, so it does not depend on the object that handed it out.
class StringCollection final : public TestObject<StringCollection, ICoreWebView2StringCollection> {
 public:
  explicit StringCollection(std::vector<std::u16string> items) : items_(std::move(items)) {}
  STDMETHODIMP get_Count(UINT* v) override { TE_ENTER(); return OutValue(static_cast<UINT>(items_.size()), v); }
  STDMETHODIMP GetValueAtIndex(UINT index, LPWSTR* v) override {
    TE_ENTER();
    // The valid range is 0 to count minus 1, so an empty collection refuses index 0. The out
    // pointer is not written on refusal.
    if (index >= items_.size()) return E_INVALIDARG;
    return OutString(items_[index], v);
  }

 private:
  std::vector<std::u16string> items_;
};

// Gives out the fields of the test's data as they are. The PEM text, serial number and validity
// dates are not parsed or compared, so they need not belong to a real certificate.
class Certificate final : public TestObject<Certificate, ICoreWebView2ClientCertificate> {
 public:
  explicit Certificate(const CertificateData& d) : d_(d) {}
  STDMETHODIMP get_Subject(LPWSTR* v) override { TE_ENTER(); return OutString(d_.subject, v); }
  STDMETHODIMP get_Issuer(LPWSTR* v) override { TE_ENTER(); return OutString(d_.issuer, v); }
  STDMETHODIMP get_ValidFrom(double* v) override { TE_ENTER(); return OutValue(d_.validFrom, v); }
  STDMETHODIMP get_ValidTo(double* v) override { TE_ENTER(); return OutValue(d_.validTo, v); }
  STDMETHODIMP get_DerEncodedSerialNumber(LPWSTR* v) override { TE_ENTER(); return OutString(d_.serialNumber, v); }
  STDMETHODIMP get_DisplayName(LPWSTR* v) override { TE_ENTER(); return OutString(d_.displayName, v); }
  STDMETHODIMP ToPemEncoding(LPWSTR* v) override { TE_ENTER(); return OutString(d_.pem, v); }
  // A new collection is made on each call, from this object's copy of the chain.
  STDMETHODIMP get_PemEncodedIssuerCertificateChain(ICoreWebView2StringCollection** v) override {
    TE_ENTER();
    return OutObject(StringCollection::Make(d_.issuerChain), v);
  }
  STDMETHODIMP get_Kind(COREWEBVIEW2_CLIENT_CERTIFICATE_KIND* v) override { TE_ENTER(); return OutValue(d_.kind, v); }

 private:
  CertificateData d_;
};

// Holds references and not copies of the data, so asking twice for an index gives the same
// certificate object.
class CertificateCollection final : public TestObject<CertificateCollection, ICoreWebView2ClientCertificateCollection> {
 public:
  explicit CertificateCollection(std::vector<ComPtr<ICoreWebView2ClientCertificate>> items) : items_(std::move(items)) {}
  STDMETHODIMP get_Count(UINT* v) override { TE_ENTER(); return OutValue(static_cast<UINT>(items_.size()), v); }
  STDMETHODIMP GetValueAtIndex(UINT index, ICoreWebView2ClientCertificate** v) override {
    TE_ENTER();
    if (index >= items_.size()) return E_INVALIDARG;
    return OutObject(items_[index], v);
  }

 private:
  std::vector<ComPtr<ICoreWebView2ClientCertificate>> items_;
};

// Presents a list of certificates and takes the handler's choice. The choice, the cancel flag and
// the handled flag are independent; setting one leaves the others alone.
class ClientCertificateArgs final
    : public TestObject<ClientCertificateArgs, ICoreWebView2ClientCertificateRequestedEventArgs>, WithDeferral {
 public:
  // Certificate objects are made once and shared between the collection and the preselection, so
  // the selected one can be found in the list by comparing pointers.
  explicit ClientCertificateArgs(const ClientCertificateData& d) : d_(d) {
    std::vector<ComPtr<ICoreWebView2ClientCertificate>> certificates;
    for (const auto& c : d.certificates) certificates.push_back(Certificate::Make(c));
    // A negative number or one past the end means that nothing is selected beforehand. With two
    // certificates, 0 and 1 select one, while -1 and 2 leave selected_ null.
    if (d.preselected >= 0 && static_cast<size_t>(d.preselected) < certificates.size())
      selected_ = certificates[static_cast<size_t>(d.preselected)];
    // Comes last because the move takes the contents of the vector, which the preselection above
    // still needs.
    certificates_ = CertificateCollection::Make(std::move(certificates));
  }
  STDMETHODIMP get_Host(LPWSTR* v) override { TE_ENTER(); return OutString(d_.host, v); }
  STDMETHODIMP get_Port(int* v) override { TE_ENTER(); return OutValue(d_.port, v); }
  STDMETHODIMP get_IsProxy(BOOL* v) override { TE_ENTER(); return OutValue(d_.isProxy, v); }
  STDMETHODIMP get_AllowedCertificateAuthorities(ICoreWebView2StringCollection** v) override {
    TE_ENTER();
    return OutObject(StringCollection::Make(d_.authorities), v);
  }
  STDMETHODIMP get_MutuallyTrustedCertificates(ICoreWebView2ClientCertificateCollection** v) override {
    TE_ENTER();
    return OutObject(certificates_, v);
  }
  STDMETHODIMP get_SelectedCertificate(ICoreWebView2ClientCertificate** v) override { TE_ENTER(); return OutObject(selected_, v); }
  // Any certificate is accepted, whether or not it is in the collection, and null clears the
  // selection.
  STDMETHODIMP put_SelectedCertificate(ICoreWebView2ClientCertificate* v) override { TE_ENTER(); selected_ = v; return S_OK; }
  STDMETHODIMP get_Cancel(BOOL* v) override { TE_ENTER(); return OutValue(cancel_, v); }
  STDMETHODIMP put_Cancel(BOOL v) override { TE_ENTER(); cancel_ = v; return S_OK; }
  STDMETHODIMP get_Handled(BOOL* v) override { TE_ENTER(); return OutValue(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override { TE_ENTER(); handled_ = v; return S_OK; }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }

 private:
  ClientCertificateData d_;
  ComPtr<ICoreWebView2ClientCertificateCollection> certificates_;
  ComPtr<ICoreWebView2ClientCertificate> selected_;
  BOOL cancel_ = FALSE, handled_ = FALSE;
};

// The handler writes its credentials here. Both start empty, so a reader cannot tell an untouched
// response from one filled with empty strings.
class BasicAuthResponse final : public TestObject<BasicAuthResponse, ICoreWebView2BasicAuthenticationResponse> {
 public:
  STDMETHODIMP get_UserName(LPWSTR* v) override { TE_ENTER(); return OutString(user_, v); }
  STDMETHODIMP put_UserName(LPCWSTR v) override { TE_ENTER(); InString(v, user_); return S_OK; }
  STDMETHODIMP get_Password(LPWSTR* v) override { TE_ENTER(); return OutString(password_, v); }
  STDMETHODIMP put_Password(LPCWSTR v) override { TE_ENTER(); InString(v, password_); return S_OK; }

 private:
  std::u16string user_, password_;
};

// There is no setter for the response: a handler gets the existing object from get_Response and
// fills it in, and the code that raised the event reads the name and password from that same
// object.
class BasicAuthArgs final : public TestObject<BasicAuthArgs, ICoreWebView2BasicAuthenticationRequestedEventArgs>,
                            WithDeferral {
 public:
  BasicAuthArgs(std::u16string uri, std::u16string challenge) : uri_(std::move(uri)), challenge_(std::move(challenge)) {}
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(uri_, v); }
  STDMETHODIMP get_Challenge(LPWSTR* v) override { TE_ENTER(); return OutString(challenge_, v); }
  STDMETHODIMP get_Response(ICoreWebView2BasicAuthenticationResponse** v) override { TE_ENTER(); return OutObject(response_, v); }
  STDMETHODIMP get_Cancel(BOOL* v) override { TE_ENTER(); return OutValue(cancel_, v); }
  STDMETHODIMP put_Cancel(BOOL v) override { TE_ENTER(); cancel_ = v; return S_OK; }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** v) override { TE_ENTER(); return OutDeferral(v); }

 private:
  std::u16string uri_, challenge_;
  // Must exist from the start, as a handler has no way to supply one. It stays the same for the
  // life of the arguments, so what a handler writes is kept.
  ComPtr<ICoreWebView2BasicAuthenticationResponse> response_ = BasicAuthResponse::Make();
  BOOL cancel_ = FALSE;
};

// The JSON text is passed through without being parsed, so a test may also send malformed text.
class DevToolsEventArgs final : public TestObject<DevToolsEventArgs, ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
 public:
  explicit DevToolsEventArgs(std::u16string json) : json_(std::move(json)) {}
  STDMETHODIMP get_ParameterObjectAsJson(LPWSTR* v) override { TE_ENTER(); return OutString(json_, v); }

 private:
  std::u16string json_;
};

}  // namespace

// The factories from here on are the way in to the classes above, which are local to this file.
// Those that take a data struct copy what they need from it, so the caller may change or drop the
// struct afterwards.
ComPtr<ICoreWebView2NavigationStartingEventArgs2> MakeNavigationStartingArgs(const NavigationStartingData& data) {
  return NavigationStartingArgs::Make(data);
}
ComPtr<ICoreWebView2NavigationCompletedEventArgs> MakeNavigationCompletedArgs(const NavigationCompletedData& data) {
  return NavigationCompletedArgs::Make(data);
}
ComPtr<ICoreWebView2SourceChangedEventArgs> MakeSourceChangedArgs(BOOL isNewDocument) {
  return SourceChangedArgs::Make(isNewDocument);
}
ComPtr<ICoreWebView2ContentLoadingEventArgs> MakeContentLoadingArgs(BOOL isErrorPage, UINT64 navigationId) {
  return ContentLoadingArgs::Make(isErrorPage, navigationId);
}
ComPtr<ICoreWebView2DOMContentLoadedEventArgs> MakeDOMContentLoadedArgs(UINT64 navigationId) {
  return DOMContentLoadedArgs::Make(navigationId);
}
// After raising the event, read the answer with get_NewWindow and get_Handled on the object
// returned here.
ComPtr<ICoreWebView2NewWindowRequestedEventArgs2> MakeNewWindowRequestedArgs(const NewWindowRequestedData& data) {
  return NewWindowArgs::Make(data);
}
ComPtr<ICoreWebView2WebMessageReceivedEventArgs> MakeWebMessageReceivedArgs(const WebMessageData& data) {
  return WebMessageArgs::Make(data);
}
ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> MakeScriptDialogOpeningArgs(const ScriptDialogData& data) {
  return ScriptDialogArgs::Make(data);
}
// Uses dynamic_cast because the answer lives in the class and not in the interface. Null, or
// arguments made by some other class, give false, as does a dialog that no handler has accepted
// yet. Ask after the handlers, and any deferral, have finished.
bool DialogAccepted(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  auto* own = dynamic_cast<ScriptDialogArgs*>(args);
  return own && own->accepted_;
}
// Set the state in the data to what should hold when no handler decides, because get_State returns
// it unchanged in that case.
ComPtr<ICoreWebView2PermissionRequestedEventArgs3> MakePermissionRequestedArgs(const PermissionData& data) {
  return PermissionArgs::Make(data);
}
ComPtr<ICoreWebView2ProcessFailedEventArgs2> MakeProcessFailedArgs(const ProcessFailedData& data) {
  return ProcessFailedArgs::Make(data);
}
ComPtr<ICoreWebView2MoveFocusRequestedEventArgs> MakeMoveFocusRequestedArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  return MoveFocusArgs::Make(reason);
}
ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs> MakeAcceleratorKeyPressedArgs(const AcceleratorKeyData& data) {
  return AcceleratorKeyArgs::Make(data);
}
// Make the frame first and pass it to MakeFrameCreatedArgs. Keep the pointer as well, since later
// frame events are raised on this same object.
ComPtr<ICoreWebView2Frame2> MakeFrame(std::u16string name) { return Frame::Make(std::move(name)); }
ComPtr<ICoreWebView2FrameCreatedEventArgs> MakeFrameCreatedArgs(ICoreWebView2Frame* frame) {
  return FrameCreatedArgs::Make(frame);
}
// Give the operation its path before calling this, because the arguments read it while they are
// being constructed.
ComPtr<ICoreWebView2DownloadStartingEventArgs> MakeDownloadStartingArgs(ICoreWebView2DownloadOperation* operation) {
  return DownloadStartingArgs::Make(operation);
}
// Uses only the address, method, request headers and context; the response fields of the shared
// struct are ignored here.
ComPtr<ICoreWebView2WebResourceRequestedEventArgs> MakeWebResourceRequestedArgs(const WebResourceData& data) {
  return WebResourceRequestedArgs::Make(data);
}
// Takes the same struct as the factory above, but uses its status, reason and response headers too
// and ignores the context.
ComPtr<ICoreWebView2WebResourceResponseReceivedEventArgs> MakeWebResourceResponseReceivedArgs(
    const WebResourceData& data) {
  return ResponseReceivedArgs::Make(data);
}
ComPtr<ICoreWebView2ClientCertificateRequestedEventArgs> MakeClientCertificateRequestedArgs(
    const ClientCertificateData& data) {
  return ClientCertificateArgs::Make(data);
}
// Both texts are taken by value and moved along, so a caller that is done with its strings can
// move them in without a copy.
ComPtr<ICoreWebView2BasicAuthenticationRequestedEventArgs> MakeBasicAuthenticationRequestedArgs(
    std::u16string uri, std::u16string challenge) {
  return BasicAuthArgs::Make(std::move(uri), std::move(challenge));
}
ComPtr<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> MakeDevToolsProtocolEventArgs(
    std::u16string parameterObjectAsJson) {
  return DevToolsEventArgs::Make(std::move(parameterObjectAsJson));
}

}  // namespace lumiq::testengine
