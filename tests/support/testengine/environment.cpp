// The environment, the controller and its options, and print settings.
#include "tests/support/testengine/internal.h"

namespace lumiq::testengine {
namespace {

// Reads the name through the interface's own getter, not by casting to the ControllerOptions class
// below, so it works for options from elsewhere too. A failed getter gives an empty string, which
// MakeController takes to mean that no name was given.
std::u16string ReadText(ICoreWebView2ControllerOptions* options) {
  LPWSTR value = nullptr;
  if (FAILED(options->get_ProfileName(&value))) return {};
  // By COM convention the returned buffer belongs to the caller, so it is handed to an owner here
  // before its text is copied out.
  return CoTaskMemString::Adopt(value).Str();
}

// Keeps no settings of its own. The version, the user data folder and the outcome of a controller
// request come from Script() at the moment they are needed, so a test can change them between
// calls. The only state held here is the table of event handlers.
class Environment final : public TestObject<Environment, ICoreWebView2Environment10> {
 public:
  // The base class is told only of the newest interface, so the older versions that callers may
  // ask for are listed here. When the class moves to a newer interface, the one it leaves behind
  // has to join this list.
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryVersions<ICoreWebView2Environment9, ICoreWebView2Environment8, ICoreWebView2Environment7,
                         ICoreWebView2Environment6, ICoreWebView2Environment5, ICoreWebView2Environment4,
                         ICoreWebView2Environment3, ICoreWebView2Environment2, ICoreWebView2Environment>(this, riid, ppv);
  }

  // Same path as the call with options, with null in their place; the record then shows
  // hadControllerOptions as false.
  STDMETHODIMP CreateCoreWebView2Controller(HWND parentWindow,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    TE_ENTER();
    return RequestController(parentWindow, nullptr, handler);
  }
  // The header text is split by ParseHeaderLines first, so MakeResponse receives a list of headers
  // and not the raw lines. Stream and status code are passed on as given.
  STDMETHODIMP CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** response) override {
    TE_ENTER();
    return OutObject(MakeResponse(content, statusCode, FromWide(reasonPhrase),
                                  ParseHeaderLines(FromWide(headers))),
                     response);
  }
  STDMETHODIMP get_BrowserVersionString(LPWSTR* versionInfo) override {
    TE_ENTER();
    return OutString(Script().browserVersion, versionInfo);
  }
  STDMETHODIMP CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData, LPCWSTR headers,
                                        ICoreWebView2WebResourceRequest** request) override {
    TE_ENTER();
    return OutObject(MakeRequest(FromWide(uri), FromWide(method), postData, ParseHeaderLines(FromWide(headers))),
                     request);
  }
  // The name string ties a registration to its removal, so the add and remove methods of an event
  // must spell it alike. This class is not an ITestEventSource and raises nothing itself; handlers
  // are accepted so that callers can register as usual.
  STDMETHODIMP add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                              EventRegistrationToken* token) override {
    TE_ENTER();
    return events_.Add("NewBrowserVersionAvailable", handler, token);
  }
  STDMETHODIMP remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("NewBrowserVersionAvailable", token);
  }
  // Visual hosting, accessibility, process lists and context menus: refused as the Chromium
  // runtime refuses them.
  STDMETHODIMP CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    TE_ENTER();
    // The handler is not called: the caller learns of the refusal from the return value alone.
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** pointerInfo) override {
    TE_ENTER();
    return Refuse(pointerInfo);
  }
  STDMETHODIMP GetAutomationProviderForWindow(HWND, IUnknown** provider) override {
    TE_ENTER();
    return Refuse(provider);
  }
  STDMETHODIMP add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                        EventRegistrationToken* token) override {
    TE_ENTER();
    return events_.Add("BrowserProcessExited", handler, token);
  }
  STDMETHODIMP remove_BrowserProcessExited(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("BrowserProcessExited", token);
  }
  // Reads the same CreationRecord that RequestController fills, though this field is not written
  // by this class.
  STDMETHODIMP get_UserDataFolder(LPWSTR* value) override {
    TE_ENTER();
    return OutString(Script().creation.userDataFolder, value);
  }
  // Registration itself is refused here, unlike the two events above, and the token is left
  // unwritten.
  STDMETHODIMP add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*, EventRegistrationToken*) override {
    TE_ENTER();
    return E_NOTIMPL;
  }
  STDMETHODIMP remove_ProcessInfosChanged(EventRegistrationToken) override {
    TE_ENTER();
    return E_NOTIMPL;
  }
  STDMETHODIMP GetProcessInfos(ICoreWebView2ProcessInfoCollection** value) override {
    TE_ENTER();
    return Refuse(value);
  }
  STDMETHODIMP CreateContextMenuItem(LPCWSTR, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND,
                                     ICoreWebView2ContextMenuItem** item) override {
    TE_ENTER();
    return Refuse(item);
  }
  STDMETHODIMP CreateCoreWebView2CompositionControllerWithOptions(
      HWND, ICoreWebView2ControllerOptions*, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    TE_ENTER();
    return E_NOTIMPL;
  }
  STDMETHODIMP CreatePrintSettings(ICoreWebView2PrintSettings** printSettings) override {
    TE_ENTER();
    return OutObject(MakePrintSettings(), printSettings);
  }
  // A fresh options object has an empty profile name and is not private. The caller fills it in
  // and passes it back to CreateCoreWebView2ControllerWithOptions.
  STDMETHODIMP CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    TE_ENTER();
    return OutObject(MakeControllerOptions(), options);
  }
  STDMETHODIMP CreateCoreWebView2ControllerWithOptions(
      HWND parentWindow, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    TE_ENTER();
    return RequestController(parentWindow, options, handler);
  }

 private:
  // Follows the COM rule that an out pointer is null after a failure, so a caller that releases it
  // regardless does no harm. A null out pointer is reported as E_POINTER, ahead of the refusal.
  template <class T>
  static HRESULT Refuse(T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
  }
  // Both creation calls end here. A request can fail at once through the return value, with no
  // callback, or be accepted with S_OK and then succeed or fail through the handler. The second
  // part goes through PostTask, so callers meet the same two-step flow as with the real
  // asynchronous API.
  HRESULT RequestController(HWND parentWindow, ICoreWebView2ControllerOptions* options,
                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // Checked before anything is recorded, so a call without a handler does not count as a
    // request.
    if (!handler) return E_POINTER;
    CreationRecord& record = Script().creation;
    // Recorded ahead of the scripted failure below, so a request that controllerCallResult refuses
    // still adds one to the count.
    ++record.controllerRequests;
    record.parentWindow = parentWindow;
    record.hadControllerOptions = options != nullptr;
    // Without options the profile name and private mode in the record keep their earlier values,
    // so read them together with hadControllerOptions.
    if (options) {
      record.profileName = ReadText(options);
      // The getter's result is not checked; the preset FALSE stands if it fails without writing.
      BOOL inPrivate = FALSE;
      options->get_IsInPrivateModeEnabled(&inPrivate);
      record.inPrivateMode = inPrivate != FALSE;
    }
    // This is the immediate kind of failure: nothing is posted and the handler is never invoked.
    if (FAILED(Script().controllerCallResult)) return Script().controllerCallResult;
    // The task may run after the caller has released its own references, so the environment, the
    // options and the handler are each held by a ComPtr that the lambda copies. The options
    // pointer may be null.
    ComPtr<Environment> self(this);
    ComPtr<ICoreWebView2ControllerOptions> keepOptions(options);
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
    PostTask([self, keepOptions, keep, parentWindow] {
      // Looked up when the task runs, not when the request was made, so a test can still set the
      // outcome after the call has returned.
      HRESULT completion = Script().controllerCompletion;
      if (FAILED(completion)) {
        // A failed completion passes a null controller and leaves the controller and web view in
        // Script() as they were.
        keep->Invoke(completion, nullptr);
        return;
      }
      // The options are read a second time here. If the caller changes the profile name from "A"
      // to "B" before the task runs, the record still says "A" but the controller is made with
      // "B".
      ComPtr<ICoreWebView2Controller> controller = MakeController(self.Get(), parentWindow, keepOptions.Get());
      // Controller and web view are stored before the handler runs, so code called from the
      // handler already finds them in Script().
      Script().controller = controller;
      controller->get_CoreWebView2(Script().webView.put());
      keep->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }

  EventTable events_;
};

// A plain store whose setters always return S_OK. It does not apply the "Default" profile name
// itself; MakeController does so, and until a name is put the getter reports empty text.
class ControllerOptions final : public TestObject<ControllerOptions, ICoreWebView2ControllerOptions> {
 public:
  STDMETHODIMP get_ProfileName(LPWSTR* value) override { TE_ENTER(); return OutString(profileName_, value); }
  STDMETHODIMP put_ProfileName(LPCWSTR value) override { TE_ENTER(); InString(value, profileName_); return S_OK; }
  STDMETHODIMP get_IsInPrivateModeEnabled(BOOL* value) override { TE_ENTER(); return OutValue(inPrivate_, value); }
  // Kept as given, so any nonzero value may come back. Readers therefore compare with FALSE and
  // not with TRUE.
  STDMETHODIMP put_IsInPrivateModeEnabled(BOOL value) override { TE_ENTER(); inPrivate_ = value; return S_OK; }

 private:
  std::u16string profileName_;
  BOOL inPrivate_ = FALSE;
};

// Holds what the host sets and gives it back, without touching a real window. The ITestEventSource
// side exposes the handler table, the sender and the live state, so that events can be raised from
// outside. Its lifetime flag is shared with the web view it creates.
class Controller final : public TestObject<Controller, ICoreWebView2Controller, ITestEventSource> {
 public:
  Controller(ICoreWebView2Environment* environment, HWND parent, std::u16string profileName, bool inPrivate)
      : parent_(parent),
        webView_(MakeWebView(environment, closed_, std::move(profileName), inPrivate)) {}

  EventTable& Events() override { return events_; }
  // The class has more than one base, so the cast fixes which interface pointer handlers receive
  // as their sender.
  IUnknown* EventSender() override { return static_cast<ICoreWebView2Controller*>(this); }
  // Turns false at Close and stays so, since nothing in this class resets the flag.
  bool Live() override { return !*closed_; }

  STDMETHODIMP get_IsVisible(BOOL* isVisible) override { TE_ENTER_LIVE(); return OutValue(visible_, isVisible); }
  STDMETHODIMP put_IsVisible(BOOL isVisible) override { TE_ENTER_LIVE(); visible_ = isVisible; return S_OK; }
  STDMETHODIMP get_Bounds(RECT* bounds) override { TE_ENTER_LIVE(); return OutValue(bounds_, bounds); }
  STDMETHODIMP put_Bounds(RECT bounds) override { TE_ENTER_LIVE(); bounds_ = bounds; return S_OK; }
  STDMETHODIMP SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override {
    TE_ENTER_LIVE();
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
    // a test for zoomFactor <= 0 would let NaN through. It comes before the bounds are stored, so
    // a refused call changes neither value.
    if (!(zoomFactor > 0)) return E_INVALIDARG;
    // Stored before SetZoom, which may fire an event: a handler that asks for the bounds then gets
    // the new ones.
    bounds_ = bounds;
    SetZoom(zoomFactor);
    return S_OK;
  }
  STDMETHODIMP get_ZoomFactor(double* zoomFactor) override { TE_ENTER_LIVE(); return OutValue(zoom_, zoomFactor); }
  STDMETHODIMP put_ZoomFactor(double zoomFactor) override {
    TE_ENTER_LIVE();
    if (!(zoomFactor > 0)) return E_INVALIDARG;
    SetZoom(zoomFactor);
    return S_OK;
  }
  STDMETHODIMP add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                     EventRegistrationToken* token) override {
    TE_ENTER_LIVE();
    return events_.Add("ZoomFactorChanged", handler, token);
  }
  // Entered without the live check that add_ uses, so a host can still unregister during its
  // cleanup after Close. The other remove_ methods follow the same rule.
  STDMETHODIMP remove_ZoomFactorChanged(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("ZoomFactorChanged", token);
  }
  // Accepts any reason and raises no focus event; a test that wants GotFocus or LostFocus has to
  // raise it.
  STDMETHODIMP MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { TE_ENTER_LIVE(); return S_OK; }
  STDMETHODIMP add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                      EventRegistrationToken* token) override {
    TE_ENTER_LIVE();
    return events_.Add("MoveFocusRequested", handler, token);
  }
  STDMETHODIMP remove_MoveFocusRequested(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("MoveFocusRequested", token);
  }
  STDMETHODIMP add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) override {
    TE_ENTER_LIVE();
    return events_.Add("GotFocus", handler, token);
  }
  STDMETHODIMP remove_GotFocus(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("GotFocus", token);
  }
  STDMETHODIMP add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) override {
    TE_ENTER_LIVE();
    return events_.Add("LostFocus", handler, token);
  }
  STDMETHODIMP remove_LostFocus(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("LostFocus", token);
  }
  STDMETHODIMP add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                         EventRegistrationToken* token) override {
    TE_ENTER_LIVE();
    return events_.Add("AcceleratorKeyPressed", handler, token);
  }
  STDMETHODIMP remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    TE_ENTER();
    return events_.Remove("AcceleratorKeyPressed", token);
  }
  STDMETHODIMP get_ParentWindow(HWND* parentWindow) override { TE_ENTER_LIVE(); return OutValue(parent_, parentWindow); }
  // Changes only this controller; the parentWindow in the creation record remains the one of the
  // request.
  STDMETHODIMP put_ParentWindow(HWND parentWindow) override { TE_ENTER_LIVE(); parent_ = parentWindow; return S_OK; }
  STDMETHODIMP NotifyParentWindowPositionChanged() override { TE_ENTER_LIVE(); return S_OK; }
  // Writes through the shared pointer, so the web view given the same flag sees the close as well.
  // Clearing the table lets go of the handlers, which may themselves hold this controller. A
  // second Close meets the live check.
  STDMETHODIMP Close() override {
    TE_ENTER_LIVE();
    *closed_ = true;
    events_.Clear();
    return S_OK;
  }
  STDMETHODIMP get_CoreWebView2(ICoreWebView2** coreWebView2) override {
    TE_ENTER_LIVE();
    return OutObject(webView_, coreWebView2);
  }

 private:
  // Setting the present value again raises nothing: from 1.0, a put of 1.0 is silent and a put of
  // 1.5 fires once. The field is updated before the event, so a handler reading the zoom factor
  // sees the new value.
  void SetZoom(double zoomFactor) {
    if (zoomFactor == zoom_) return;
    zoom_ = zoomFactor;
    Fire(EventSender(), "ZoomFactorChanged");
  }

  // Must stay declared above webView_. Members are initialized in the order of declaration, and
  // the constructor passes this pointer to MakeWebView while initializing webView_.
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
  HWND parent_;
  ComPtr<ICoreWebView2_13> webView_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  double zoom_ = 1.0;
  EventTable events_;
};

// Each value is checked by itself, if at all; margins are not compared with the page size. A
// refused setter leaves the old value in place.
class PrintSettings final : public TestObject<PrintSettings, ICoreWebView2PrintSettings> {
 public:
  STDMETHODIMP get_Orientation(COREWEBVIEW2_PRINT_ORIENTATION* v) override { TE_ENTER(); return OutValue(orientation_, v); }
  STDMETHODIMP put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION v) override { TE_ENTER(); orientation_ = v; return S_OK; }
  STDMETHODIMP get_ScaleFactor(double* v) override { TE_ENTER(); return OutValue(scale_, v); }
  STDMETHODIMP put_ScaleFactor(double v) override {
    TE_ENTER();
    // Both ends are allowed: 0.1 and 2.0 pass, 2.5 is refused. The negated form refuses NaN too.
    if (!(v >= 0.1 && v <= 2.0)) return E_INVALIDARG;
    scale_ = v;
    return S_OK;
  }
  STDMETHODIMP get_PageWidth(double* v) override { TE_ENTER(); return OutValue(width_, v); }
  // No TE_ENTER here, as PutLength does it for the page size and margin setters.
  STDMETHODIMP put_PageWidth(double v) override { return PutLength(v, width_); }
  STDMETHODIMP get_PageHeight(double* v) override { TE_ENTER(); return OutValue(height_, v); }
  STDMETHODIMP put_PageHeight(double v) override { return PutLength(v, height_); }
  STDMETHODIMP get_MarginTop(double* v) override { TE_ENTER(); return OutValue(top_, v); }
  STDMETHODIMP put_MarginTop(double v) override { return PutLength(v, top_); }
  STDMETHODIMP get_MarginBottom(double* v) override { TE_ENTER(); return OutValue(bottom_, v); }
  STDMETHODIMP put_MarginBottom(double v) override { return PutLength(v, bottom_); }
  STDMETHODIMP get_MarginLeft(double* v) override { TE_ENTER(); return OutValue(left_, v); }
  STDMETHODIMP put_MarginLeft(double v) override { return PutLength(v, left_); }
  STDMETHODIMP get_MarginRight(double* v) override { TE_ENTER(); return OutValue(right_, v); }
  STDMETHODIMP put_MarginRight(double v) override { return PutLength(v, right_); }
  STDMETHODIMP get_ShouldPrintBackgrounds(BOOL* v) override { TE_ENTER(); return OutValue(backgrounds_, v); }
  STDMETHODIMP put_ShouldPrintBackgrounds(BOOL v) override { TE_ENTER(); backgrounds_ = v; return S_OK; }
  STDMETHODIMP get_ShouldPrintSelectionOnly(BOOL* v) override { TE_ENTER(); return OutValue(selectionOnly_, v); }
  STDMETHODIMP put_ShouldPrintSelectionOnly(BOOL v) override { TE_ENTER(); selectionOnly_ = v; return S_OK; }
  STDMETHODIMP get_ShouldPrintHeaderAndFooter(BOOL* v) override { TE_ENTER(); return OutValue(headerFooter_, v); }
  STDMETHODIMP put_ShouldPrintHeaderAndFooter(BOOL v) override { TE_ENTER(); headerFooter_ = v; return S_OK; }
  STDMETHODIMP get_HeaderTitle(LPWSTR* v) override { TE_ENTER(); return OutString(headerTitle_, v); }
  STDMETHODIMP put_HeaderTitle(LPCWSTR v) override { TE_ENTER(); InString(v, headerTitle_); return S_OK; }
  STDMETHODIMP get_FooterUri(LPWSTR* v) override { TE_ENTER(); return OutString(footerUri_, v); }
  STDMETHODIMP put_FooterUri(LPCWSTR v) override { TE_ENTER(); InString(v, footerUri_); return S_OK; }

 private:
  // Zero is a valid length, while -0.1 and NaN are refused. The field is passed by reference, so
  // one check serves all six setters.
  HRESULT PutLength(double value, double& field) {
    TE_ENTER();
    if (!(value >= 0)) return E_INVALIDARG;
    field = value;
    return S_OK;
  }
  COREWEBVIEW2_PRINT_ORIENTATION orientation_ = COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
  // These are the values a caller reads from CreatePrintSettings before setting anything.
  double scale_ = 1.0, width_ = 8.5, height_ = 11.0;
  double top_ = 0.4, bottom_ = 0.4, left_ = 0.4, right_ = 0.4;
  BOOL backgrounds_ = FALSE, selectionOnly_ = FALSE, headerFooter_ = FALSE;
  std::u16string headerTitle_, footerUri_;
};

}  // namespace

// The classes above are local to this file, so other code obtains them through these functions and
// sees only their interfaces.
ComPtr<ICoreWebView2Environment10> MakeEnvironment() { return Environment::Make(); }
ComPtr<ICoreWebView2ControllerOptions> MakeControllerOptions() { return ControllerOptions::Make(); }
ComPtr<ICoreWebView2PrintSettings> MakePrintSettings() { return PrintSettings::Make(); }

// Null options give the profile "Default" and no private mode. Options with an empty name also
// give "Default" but keep their private mode setting.
ComPtr<ICoreWebView2Controller> MakeController(ICoreWebView2Environment* environment, HWND parent,
                                               ICoreWebView2ControllerOptions* options) {
  std::u16string profileName = u"Default";
  BOOL inPrivate = FALSE;
  if (options) {
    std::u16string name = ReadText(options);
    // An empty name covers both a name that was never put and a getter that failed, as ReadText
    // returns the same for the two.
    if (!name.empty()) profileName = name;
    options->get_IsInPrivateModeEnabled(&inPrivate);
  }
  return Controller::Make(environment, parent, profileName, inPrivate != FALSE);
}

}  // namespace lumiq::testengine
