#include "scripting/LumiqFrame.h"

#include <cstdio>

#include "automation/ClassRegistry.h"
#include "automation/LumiqNavigationStartingEventArgs.h"
#include "engine/EventCallback.h"
#include "platform/errorinfo.h"
#include "scripting/LumiqDocument.h"
#include "scripting/ScriptCodec.h"
#include "support/SupportLog.h"

namespace lumiq::scripting {
namespace {

namespace Id = ILumiqFrameEventsDispId;

// The numbers a frame holds in FProcessingEvent while it raises an event to the host.
enum FrameEvent : LONG {
  kNameChanged = 110,
  kDestroyed = 111,
  kNavigationStarting = 112,
  kContentLoading = 113,
  kNavigationCompleted = 114,
  kDOMContentLoaded = 115,
  kWebMessageReceived = 116,
  // Belongs to the end of this wrapper object, while kDestroyed reports the end of the engine's
  // frame; one object can raise both.
  kDestroy = 117,
};
inline constexpr DISPID kOnDestroy = 212;

std::u16string_view View(BSTR s) { return BstrView(s); }

// A navigation id as exactly 16 upper-case hexadecimal digits.
std::u16string HexId(UINT64 id) {
  // 16 digits and the terminator need 17 characters, so the buffer has room to spare. Zero padding
  // keeps the width fixed: id 255 gives 00000000000000FF.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(id));
  return Utf8ToUtf16(buf);
}

// An engine string read with getter; empty when the read fails. The engine buffer is freed.
template <class Getter>
std::u16string EngineString(Getter&& getter) {
  LPWSTR raw = nullptr;
  HRESULT hr = getter(&raw);
  // Ownership is taken before the result is checked, so the buffer is freed on the failure path as
  // well.
  CoTaskMemString owned = CoTaskMemString::Adopt(raw);
  if (FAILED(hr)) return {};
  return std::u16string(owned.View());
}

// A control of this system answers for the document-host interface and is no frame.
ComPtr<ILumiqDocumentHost> ControlHost(IUnknown* object) {
  ComPtr<ILumiqDocumentHost> host;
  if (object) object->QueryInterface(IID_OF(ILumiqDocumentHost), host.put_void());
  // Frames answer for the same interface, so a successful query alone does not prove that the
  // object is a control.
  if (host && host->IsFrameHost()) host = nullptr;
  return host;
}

// The call in the initialiser is what counts: it runs during static initialisation and registers
// the class. The variable itself is not read, hence the attribute.
[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(CLSID_LumiqFrame, "LumiqFrame", &CreateForFactory<TLumiqFrame>);

}  // namespace

ComPtr<TLumiqFrame> TLumiqFrame::Create(ICoreWebView2Frame* frame) {
  ComPtr<TLumiqFrame> object = Make(frame);
  // A second step after construction, because Initialize hands out this to the connection point
  // and to engine callbacks that take references on it; by now the object is complete and held by
  // a ComPtr.
  object->Initialize();
  return object;
}

ComPtr<ILumiqFrame> CreateLumiqFrame(ICoreWebView2Frame* frame, IDispatch* browser) {
  ComPtr<TLumiqFrame> object = TLumiqFrame::Create(frame);
  // The result is not passed on: when the browser is refused, the caller still gets a frame, only
  // without a control, and its events then carry ids as numbers.
  if (browser) object->BrowserDispatch(browser);
  return ComPtr<ILumiqFrame>(object->DefaultInterface());
}

TLumiqFrame::TLumiqFrame(ICoreWebView2Frame* frame)
    : EngineWrapper(frame), FCompletionTarget(std::make_shared<TLumiqFrame*>(this)) {}

void TLumiqFrame::Initialize() {
  // Made before the check for an engine frame, so that a wrapper without one still offers its
  // connection point. The callback drops the former sink's interface first; a null sink therefore
  // leaves FEvents empty.
  FConnectionPoint = FConnectionPoints.CreatePoint(this, DIID_ILumiqFrameEvents, [this](IDispatch* sink) {
    FEvents = nullptr;
    if (sink) sink->QueryInterface(DIID_ILumiqFrameEvents, FEvents.put_void());
  });
  // The second interface version is optional. Without it the frame reports only name changes and
  // destruction, and scripts and posted messages end in a log line.
  if (FArgsInterface) FArgsInterface->QueryInterface(IID_OF(ICoreWebView2Frame2), FArgsInterface2.put_void());
  // CreateEvents uses FArgsInterface without testing it, so a wrapper with no engine frame has to
  // stop here.
  if (!Initialized()) return;
  FBrowser = nullptr;
  FBrowserAlive.reset();
  FDocumentCallBack.reset();
  FProcessingEvent = 0;
  CreateEvents();
}

TLumiqFrame::~TLumiqFrame() {
  // Script completions still on their way find no frame.
  *FCompletionTarget = nullptr;
  if (FConnectionPoint && FConnectionPoint->IsConnected()) {
    const LONG previous = FProcessingEvent;
    FProcessingEvent = kDestroy;
    FConnectionPoint->Fire(kOnDestroy);
    FProcessingEvent = previous;
  } else {
    WriteLogLine(0, "OnDestroy, event for frame is not wired.");
  }
  // Has to come before RemoveEvents, which clears FDocumentCallBack; the other way round, the
  // document would not be found and would stay bound to a frame that is gone.
  disconnectDocument();
  RemoveEvents();
  FEvents = nullptr;
}

STDMETHODIMP TLumiqFrame::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return FConnectionPoints.EnumConnectionPoints(points);
}
STDMETHODIMP TLumiqFrame::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  return FConnectionPoints.FindConnectionPoint(riid, point);
}

template <class Fire>
bool TLumiqFrame::Raise(LONG number, Fire&& fire) {
  // Without a sink, fire is not called and FProcessingEvent stays as it was; the false result lets
  // the caller log the missed event.
  if (!FConnectionPoint || !FConnectionPoint->IsConnected()) return false;
  // Leaving hands back the number of the event this one was raised inside of (0 when none).
  struct Scope {
    LONG& slot;
    const LONG previous;
    // Restoring in a destructor also covers a fire that throws. If a name change arrives while the
    // host handles OnNavigationStarting, the slot goes 0, 112, 110, 112, 0.
    ~Scope() { slot = previous; }
  } scope{FProcessingEvent, FProcessingEvent};
  // Must follow the construction of scope, which copies the old number; set earlier, the new
  // number would be restored and the slot would never return to 0.
  FProcessingEvent = number;
  fire(*FConnectionPoint);
  return true;
}

bool TLumiqFrame::EventsUseHexadecimal() {
  // The liveness test has to precede the call through FBrowser, as the control can go away before
  // the frame does.
  if (!FBrowser || !Resolve(FBrowserAlive)) return false;
  InvokeOutcome outcome = InvokeByName(FBrowser, u"EventsUseHexadecimal", DISPATCH_PROPERTYGET);
  // A failed call or a value of another type counts as false. The property is asked for again at
  // each event that carries an id, so a change by the host takes effect with the next one.
  return outcome.Succeeded() && outcome.result.Type() == VT_BOOL && outcome.result.Get().boolVal != VARIANT_FALSE;
}

void TLumiqFrame::CreateEvents() {
  FArgsInterface->add_NameChanged(Callback<ICoreWebView2FrameNameChangedEventHandler>([this](ICoreWebView2Frame*, IUnknown*) {
                                    // The handler captures a bare this. The extra reference keeps
                                    // the frame alive until the handler ends, even if the host
                                    // releases its last reference inside the event. The other
                                    // handlers do the same.
                                    ComPtr<TLumiqFrame> keep(this);
                                    Raise(kNameChanged, [](SingleSinkConnectionPoint& p) { p.Fire(Id::OnNameChanged); });
                                  }).Get(),
                                  &FNameChangedToken);
  FArgsInterface->add_Destroyed(Callback<ICoreWebView2FrameDestroyedEventHandler>([this](ICoreWebView2Frame*, IUnknown*) {
                                  ComPtr<TLumiqFrame> keep(this);
                                  Raise(kDestroyed, [](SingleSinkConnectionPoint& p) { p.Fire(Id::OnDestroyed); });
                                  // Comes after the event, so the document is still bound while
                                  // the host handles OnDestroyed.
                                  disconnectDocument();
                                }).Get(),
                                &FDestroyedToken);
  if (!FArgsInterface2) return;

  FArgsInterface2->add_NavigationStarting(
      Callback<ICoreWebView2FrameNavigationStartingEventHandler>(
          [this](ICoreWebView2Frame*, ICoreWebView2NavigationStartingEventArgs* args) {
            ComPtr<TLumiqFrame> keep(this);
            // Tested ahead of Raise to avoid building an argument wrapper that nobody would
            // receive.
            if (!FConnectionPoint->IsConnected()) return;
            // Arguments without their second version cannot be wrapped: the event is skipped and
            // the engine still gets success.
            ComPtr<TLumiqNavigationStartingEventArgs2> wrapper;
            try {
              wrapper = TLumiqNavigationStartingEventArgs2::Create(args);
            } catch (...) {
              return;
            }
            Raise(kNavigationStarting, [&](SingleSinkConnectionPoint& p) {
              p.Fire(Id::OnNavigationStarting, static_cast<IDispatch*>(wrapper->DefaultInterface()));
            });
          })
          .Get(),
      &FNavigationStartingToken);
  FArgsInterface2->add_ContentLoading(
      Callback<ICoreWebView2FrameContentLoadingEventHandler>([this](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs* args) {
        ComPtr<TLumiqFrame> keep(this);
        const bool hex = EventsUseHexadecimal();
        // These starting values are what the host sees if a getter fails without writing its
        // output.
        BOOL isErrorPage = FALSE;
        UINT64 id = 0;
        args->get_IsErrorPage(&isErrorPage);
        args->get_NavigationId(&id);
        const VARIANT_BOOL errorPage = isErrorPage ? VARIANT_TRUE : VARIANT_FALSE;
        Raise(kContentLoading, [&](SingleSinkConnectionPoint& p) {
          // Exactly one of the two events is raised for a navigation. Id 10 arrives either as the
          // text 000000000000000A or as the number 10.
          if (hex) p.Fire(Id::OnContentLoadingHex, errorPage, std::u16string_view(HexId(id)));
          else p.Fire(Id::OnContentLoading, errorPage, static_cast<LONGLONG>(id));
        });
      }).Get(),
      &FContentLoadingToken);
  FArgsInterface2->add_NavigationCompleted(
      Callback<ICoreWebView2FrameNavigationCompletedEventHandler>(
          [this](ICoreWebView2Frame*, ICoreWebView2NavigationCompletedEventArgs* args) {
            ComPtr<TLumiqFrame> keep(this);
            const bool hex = EventsUseHexadecimal();
            BOOL isSuccess = FALSE;
            COREWEBVIEW2_WEB_ERROR_STATUS status{};
            UINT64 id = 0;
            args->get_IsSuccess(&isSuccess);
            args->get_WebErrorStatus(&status);
            args->get_NavigationId(&id);
            const VARIANT_BOOL success = isSuccess ? VARIANT_TRUE : VARIANT_FALSE;
            const LONG webErrorStatus = static_cast<LONG>(status);
            Raise(kNavigationCompleted, [&](SingleSinkConnectionPoint& p) {
              if (hex) p.Fire(Id::OnNavigationCompletedHex, success, webErrorStatus, std::u16string_view(HexId(id)));
              else p.Fire(Id::OnNavigationCompleted, success, webErrorStatus, static_cast<LONGLONG>(id));
            });
          })
          .Get(),
      &FNavigationCompletedToken);
  FArgsInterface2->add_DOMContentLoaded(
      Callback<ICoreWebView2FrameDOMContentLoadedEventHandler>(
          [this](ICoreWebView2Frame*, ICoreWebView2DOMContentLoadedEventArgs* args) {
            ComPtr<TLumiqFrame> keep(this);
            const bool hex = EventsUseHexadecimal();
            UINT64 id = 0;
            args->get_NavigationId(&id);
            Raise(kDOMContentLoaded, [&](SingleSinkConnectionPoint& p) {
              if (hex) p.Fire(Id::OnDOMContentLoadedHex, std::u16string_view(HexId(id)));
              else p.Fire(Id::OnDOMContentLoaded, static_cast<LONGLONG>(id));
            });
          })
          .Get(),
      &FDOMContentLoadedToken);
  FArgsInterface2->add_WebMessageReceived(
      Callback<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          [this](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            ComPtr<TLumiqFrame> keep(this);
            const std::u16string uri = EngineString([&](LPWSTR* s) { return args->get_Source(s); });
            const std::u16string json = EngineString([&](LPWSTR* s) { return args->get_WebMessageAsJson(s); });
            // The engine fails this read when the page posted something other than a string; the
            // text is then empty and the JSON form carries the message.
            const std::u16string text = EngineString([&](LPWSTR* s) { return args->TryGetWebMessageAsString(s); });
            if (!Raise(kWebMessageReceived, [&](SingleSinkConnectionPoint& p) {
                  p.Fire(Id::OnWebMessageReceived, std::u16string_view(uri), std::u16string_view(json),
                         std::u16string_view(text));
                }))
              WriteLogLine(0, "OnWebMessageReceived, event for frame is not wired.");
          })
          .Get(),
      &FWebMessageReceivedToken);
}

void TLumiqFrame::RemoveEvents() {
  if (!Initialized()) return;
  // Handlers are removed while the interface pointers still exist, since the tokens are useless
  // without them. The handlers hold a bare this, so none may stay registered once the frame is
  // gone.
  FArgsInterface->remove_NameChanged(FNameChangedToken);
  FArgsInterface->remove_Destroyed(FDestroyedToken);
  if (FArgsInterface2) {
    FArgsInterface2->remove_NavigationStarting(FNavigationStartingToken);
    FArgsInterface2->remove_ContentLoading(FContentLoadingToken);
    FArgsInterface2->remove_NavigationCompleted(FNavigationCompletedToken);
    FArgsInterface2->remove_DOMContentLoaded(FDOMContentLoadedToken);
    FArgsInterface2->remove_WebMessageReceived(FWebMessageReceivedToken);
  }
  FArgsInterface2 = nullptr;
  FArgsInterface = nullptr;
  FBrowser = nullptr;
  FBrowserAlive.reset();
  FDocumentCallBack.reset();
  FProcessingEvent = 0;
}

// ---- members -------------------------------------------------------------------------------------

STDMETHODIMP TLumiqFrame::get_Name(BSTR* Value) { return GetProperty(Value, &ICoreWebView2Frame::get_Name); }

STDMETHODIMP TLumiqFrame::get_Destroyed(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = VARIANT_TRUE;
  return WrapperCall([&] {
    BOOL destroyed = TRUE;
    // The preset true stands when there is no engine frame or the query fails, so such a frame
    // reads as destroyed and the call still succeeds. The engine's TRUE is 1 and VARIANT_TRUE is
    // -1, hence the conversion.
    if (FArgsInterface && SUCCEEDED(FArgsInterface->IsDestroyed(&destroyed))) *Value = destroyed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

STDMETHODIMP TLumiqFrame::BrowserDispatch(IDispatch* Browser) {
  return WrapperCall([&] {
    ComPtr<ILumiqDocumentHost> host = ControlHost(Browser);
    // Null, a foreign object and another frame all end here, and an earlier binding stays
    // untouched.
    if (!host) return SetErrorInfoText(E_INVALIDARG, u"LumiqAx2.LumiqFrame", u"The object is not a Lumiq control.");
    FBrowser = Browser;
    // Pointer and liveness handle are set together; EventsUseHexadecimal trusts the one only while
    // the other resolves.
    FBrowserAlive = host->WeakHost();
    return S_OK;
  });
}

void TLumiqFrame::RunScript(std::u16string_view script) {
  if (!Initialized()) {
    WriteLogLine(0, "ExecuteScript, cannot run as frame is not initialised.");
    return;
  }
  if (!FArgsInterface2) {
    WriteLogLine(0, "ExecuteScript, cannot run as frame2 is not initialised.");
    return;
  }
  // The completion arrives after this method has returned, and unlike the event handlers it has no
  // token to remove it by. It therefore captures the weak handle instead of this.
  std::weak_ptr<TLumiqFrame*> target = FCompletionTarget;
  // The engine expects text ending in a null character, which a string view does not promise; the
  // copy supplies it.
  std::u16string text(script);
  FArgsInterface2->ExecuteScript(AsWide(text.c_str()), Callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                                   [target](HRESULT errorCode, LPCWSTR json) {
                                                     TLumiqFrame* frame = Resolve(target);
                                                     if (!frame) return;
                                                     ComPtr<TLumiqFrame> keep(frame);
                                                     frame->ExecuteScriptEvent(errorCode, json ? AsU16(json) : u"");
                                                   })
                                                   .Get());
}

STDMETHODIMP TLumiqFrame::ExecuteScript(BSTR script) {
  return WrapperCall([&] {
    RunScript(View(script));
    return S_OK;
  });
}

// Success means only that the script was handed to RunScript, which may have dropped it with a log
// line. The outcome comes later through ExecuteScriptEvent.
HRESULT TLumiqFrame::RunDocumentScript(std::u16string_view script) {
  RunScript(script);
  return S_OK;
}

STDMETHODIMP TLumiqFrame::PostWebMessageAsJson(BSTR webMessageAsJson) {
  return WrapperCall([&] {
    if (!Initialized()) WriteLogLine(0, "PostWebMessageAsJson, cannot run as frame is not initialised.");
    else if (!FArgsInterface2) WriteLogLine(0, "PostWebMessageAsJson, cannot run as frame2 is not initialised.");
    else FArgsInterface2->PostWebMessageAsJson(EngineText(webMessageAsJson));
    return S_OK;
  });
}

STDMETHODIMP TLumiqFrame::PostWebMessageAsString(BSTR webMessageAsString) {
  return WrapperCall([&] {
    if (!Initialized()) WriteLogLine(0, "PostWebMessageAsString, cannot run as frame is not initialised.");
    else if (!FArgsInterface2) WriteLogLine(0, "PostWebMessageAsString, cannot run as frame2 is not initialised.");
    else FArgsInterface2->PostWebMessageAsString(EngineText(webMessageAsString));
    return S_OK;
  });
}

// Follows the COM rule for returned interfaces: the reference added here belongs to the caller,
// who must release it.
STDMETHODIMP TLumiqFrame::get_IDispatchPointer(IDispatch** Value) {
  if (!Value) return E_POINTER;
  *Value = DefaultInterface();
  (*Value)->AddRef();
  return S_OK;
}

// ---- documents -----------------------------------------------------------------------------------

void TLumiqFrame::assignDocumentCallBack(TLumiqDocument* document) {
  // Only a weak handle is kept, so the frame does not keep the document alive. A new document
  // replaces the former one without disconnecting it; null just clears the handle.
  FDocumentCallBack = document ? document->Weak() : std::weak_ptr<TLumiqDocument*>();
}

void TLumiqFrame::disconnectDocument() {
  TLumiqDocument* document = Resolve(FDocumentCallBack);
  // Cleared before disconnect() runs, so anything that call sets off finds no document here.
  FDocumentCallBack.reset();
  // A document that has since bound itself elsewhere keeps that binding.
  if (document && document->BoundTo(this)) {
    // This also runs from the destructor, where an escaping exception would end the process.
    try {
      document->disconnect();
    } catch (...) {
    }
  }
}

void TLumiqFrame::ExecuteScriptEvent(HRESULT AResult, std::u16string_view AResultObjectAsJson) {
  const bool wired = FConnectionPoint && FConnectionPoint->IsConnected();
  if (LogEnabled) {
    WriteEventLogLine(1, wired, "OnExecuteScript", "HResult = " + HResultText(AResult));
    WriteLogLine(1, AResultObjectAsJson);
  }
  DecodedResult result = JsonObjectDecode(AResultObjectAsJson);
  auto raisePlain = [&](const char* notWired) {
    if (wired) FConnectionPoint->Fire(Id::OnExecuteScript, static_cast<LONG>(AResult), AResultObjectAsJson);
    else WriteLogLine(0, notWired);
  };
  if (result.typeTag.empty()) {
    raisePlain("OnExecuteScript, event for frame is not wired.");
    return;
  }
  TLumiqDocument* document = Resolve(FDocumentCallBack);
  if (!document) return;
  ComPtr<TLumiqDocument> keep(document);
  if (!DispatchDocumentResult(*document, std::move(result)))
    raisePlain("OnExecuteScript, event for frame document is not wired.");
}

}  // namespace lumiq::scripting
