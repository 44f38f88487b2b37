/*
 * Wraps the engine's new-window arguments as an automation object and turns a host's control into
 * the web view the engine needs. Both ways of supplying a control end in AssignWebViewOf, which
 * reads the control's DefaultInterface property through WebViewBehind and passes the result to the
 * engine. They differ in what they accept and log: put_NewWindow takes a typed control, while
 * NewWindowDispatch first asks an arbitrary IDispatch for ILumiq. The remaining members pass
 * through to the engine arguments held in FArgsInterface, which is null in an object made without
 * them.
 */
#include "automation/LumiqNewWindowRequestedEventArgs.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqDeferral.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

using Args = ICoreWebView2NewWindowRequestedEventArgs2;

// Nothing reads this constant; it exists so that the registration call runs during static
// initialization, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(
    CLSID_LumiqNewWindowRequestedEventArgs, "LumiqNewWindowRequestedEventArgs", &CreateForFactory<TLumiqNewWindowRequestedEventArgs>);

constexpr std::string_view kNewWindowNull = "Error NewWindow, trying to set a Lumiq parameter that is NULL";
constexpr std::string_view kNewWindowNotReady =
    "Error NewWindow, Lumiq object exists, but it has not finished initializing.";
constexpr std::string_view kDispatchNotReady =
    "Error NewWindowDispatch, Lumiq object exists, but it has not finished initializing.";

std::string_view TrueFalse(bool value) { return value ? "True" : "False"; }

// The engine web view a control exposes as its DefaultInterface property; null while the control
// has none (or the object has no such property).
ComPtr<ICoreWebView2> WebViewBehind(IDispatch* control) {
  InvokeOutcome outcome = InvokeByName(control, u"DefaultInterface", DISPATCH_PROPERTYGET);
  ComPtr<ICoreWebView2> webView;
  if (!outcome.Succeeded()) return webView;
  const VARIANT& v = outcome.result.Get();
  // inner is borrowed from the VARIANT inside outcome, so outcome has to stay alive until
  // QueryInterface has given webView its own reference. A result of another variant type leaves
  // inner null and the function returns null.
  IUnknown* inner = nullptr;
  if (v.vt == VT_UNKNOWN) inner = v.punkVal;
  if (v.vt == VT_DISPATCH) inner = v.pdispVal;
  if (inner) inner->QueryInterface(IID_PPV_ARGS(webView.put()));
  return webView;
}

}  // namespace

ComPtr<TLumiqNewWindowRequestedEventArgs> TLumiqNewWindowRequestedEventArgs::Create(Args* args) {
  ComPtr<TLumiqNewWindowRequestedEventArgs> object = Make(args);
  object->Initialize();
  return object;
}

TLumiqNewWindowRequestedEventArgs::TLumiqNewWindowRequestedEventArgs(Args* args)
    : EngineWrapperWithEvents(args, DIID_ILumiqNewWindowRequestedEventArgsEvents) {}

STDMETHODIMP TLumiqNewWindowRequestedEventArgs::get_Handled(VARIANT_BOOL* Value) {
  return GetProperty(Value, &Args::get_Handled);
}
STDMETHODIMP TLumiqNewWindowRequestedEventArgs::put_Handled(VARIANT_BOOL Value) {
  return PutProperty(&Args::put_Handled, EngineBool(Value));
}
STDMETHODIMP TLumiqNewWindowRequestedEventArgs::get_UserInitiated(VARIANT_BOOL* Value) {
  return GetProperty(Value, &Args::get_IsUserInitiated);
}
STDMETHODIMP TLumiqNewWindowRequestedEventArgs::get_Name(BSTR* Value) { return GetProperty(Value, &Args::get_Name); }
STDMETHODIMP TLumiqNewWindowRequestedEventArgs::get_URI(BSTR* Value) { return GetProperty(Value, &Args::get_Uri); }

STDMETHODIMP TLumiqNewWindowRequestedEventArgs::get_NewWindow(ILumiq** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  // The engine only knows a web view, not the control it belongs to: the host always reads null.
  return EngineCall({}, [](Args* args) {
    // Receives the engine's web view only so that the call's HRESULT can be returned; the
    // reference is dropped when the lambda ends.
    ComPtr<ICoreWebView2> webView;
    return args->get_NewWindow(webView.put());
  });
}

STDMETHODIMP TLumiqNewWindowRequestedEventArgs::put_NewWindow(ILumiq* Value) {
  return WrapperCall([&]() -> HRESULT {
    // Tested before Value, so an object without engine arguments ignores a null control as well,
    // without writing a failure text.
    if (!FArgsInterface) return S_OK;
    if (!Value) {
      WriteFailureText(kNewWindowNull);
      return S_OK;
    }
    AssignWebViewOf(Value, kNewWindowNotReady);
    return S_OK;
  });
}

STDMETHODIMP TLumiqNewWindowRequestedEventArgs::NewWindowDispatch(IDispatch* Browser) {
  return WrapperCall([&]() -> HRESULT {
    // A control of this server answers for its own automation interface.
    ComPtr<ILumiq> control;
    // A null Browser leaves control empty, just like an object that does not implement ILumiq.
    // Both are logged as False and end in S_OK with nothing assigned.
    if (Browser) Browser->QueryInterface(IID_PPV_ARGS(control.put()));
    const bool found = static_cast<bool>(control);
    if (LogEnabled) WriteLogLine(1, std::string("NewWindowDispatch assigning IDispatch object result ") +
                                        std::string(TrueFalse(found)));
    if (!found) return S_OK;
    if (LogEnabled)
      WriteLogLine(1, std::string("NewWindowDispatch assigning IDispatch result ") + std::string(TrueFalse(found)));
    // AssignWebViewOf dereferences FArgsInterface unchecked, so the test belongs here. It follows
    // the log lines, which are therefore written for a not-initialized object too.
    if (FArgsInterface) AssignWebViewOf(control.Get(), kDispatchNotReady);
    return S_OK;
  });
}

STDMETHODIMP TLumiqNewWindowRequestedEventArgs::get_Deferral(ILumiqDeferral** Value) {
  // GetDeferral is declared by the first version of the engine interface.
  HRESULT (STDMETHODCALLTYPE Args::*getDeferral)(ICoreWebView2Deferral**) = &Args::GetDeferral;
  // &Args::GetDeferral has the type of a pointer to a member of the base interface that declares
  // it. The typed variable converts it to a member of Args, a conversion that template argument
  // deduction would not make.
  return GetWrapped<TLumiqDeferral>(Value, getDeferral);
}

// Callers must have checked that FArgsInterface is set. A control without a web view is reported
// with the caller's own text, so the log shows which member was used, and the engine arguments
// stay untouched.
void TLumiqNewWindowRequestedEventArgs::AssignWebViewOf(IDispatch* control, std::string_view notReady) {
  ComPtr<ICoreWebView2> webView = WebViewBehind(control);
  if (!webView) {
    WriteFailureText(notReady);
    return;
  }
  FArgsInterface->put_NewWindow(webView.Get());
}

}  // namespace lumiq
