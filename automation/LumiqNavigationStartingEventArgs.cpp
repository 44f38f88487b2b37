/*
 * Wraps the engine's navigation-starting arguments in two automation versions that share one
 * template base. The base reads its values from the first engine interface and can log the
 * navigation as the object is built. The second version also queries a newer engine interface
 * during construction and serves the frame-ancestor property from it. The template bodies live
 * here, so the explicit instantiations supply them to the rest of the program.
 */
#include "automation/LumiqNavigationStartingEventArgs.h"

#include <cstdio>
#include <string>

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpRequestHeaders.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

// The && makes the second registration run only when the first one returns true.
[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqNavigationStartingEventArgs, "LumiqNavigationStartingEventArgs",
                            &CreateForFactory<TLumiqNavigationStartingEventArgs>) &&
    RegisterAutomationClass(CLSID_LumiqNavigationStartingEventArgs2, "LumiqNavigationStartingEventArgs2",
                            &CreateForFactory<TLumiqNavigationStartingEventArgs2>);

}  // namespace

// Logging needs a non-null args, LogEnabled and a LogLevel of at least 2. Failed reads do not stop
// construction: the Uri line then has no address, and the id starts from 0.
template <class Derived, class Interface>
NavigationStartingArgsImpl<Derived, Interface>::NavigationStartingArgsImpl(Engine* args)
    : EngineWrapper<Derived, Interface, Engine>(args) {
  if (!args || !LogEnabled || LogLevel <= 1) return;
  CoTaskMemString uri;
  if (FAILED(args->get_Uri(uri.put()))) uri = CoTaskMemString();
  WriteLogLine(1, u"Uri " + uri.Str());
  UINT64 id = 0;
  args->get_NavigationId(&id);
  WriteLogLine(1, "NavigationId " + std::to_string(id));
}

template <class Derived, class Interface>
STDMETHODIMP NavigationStartingArgsImpl<Derived, Interface>::get_RequestHeaders(ILumiqHttpRequestHeaders** Value) {
  return this->template GetWrapped<TLumiqHttpRequestHeaders>(Value, &Engine::get_RequestHeaders);
}

// The id is padded to 16 uppercase digits, so 255 gives 00000000000000FF. The largest 64-bit value
// also needs 16 digits, which with the terminator fills the 17 characters exactly.
template <class Derived, class Interface>
STDMETHODIMP NavigationStartingArgsImpl<Derived, Interface>::get_NavigationIdHex(BSTR* Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return this->EngineCall({}, [&](Engine* engine) {
    UINT64 id = 0;
    HRESULT hr = engine->get_NavigationId(&id);
    if (SUCCEEDED(hr)) {
      char text[17];
      std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
      *Value = Bstr(Utf8ToUtf16(text)).Detach();
    }
    return hr;
  });
}

// A further version built on this base needs its own line here, or its constructor and the members
// defined above will not link.
template class NavigationStartingArgsImpl<TLumiqNavigationStartingEventArgs, ILumiqNavigationStartingEventArgs>;
template class NavigationStartingArgsImpl<TLumiqNavigationStartingEventArgs2, ILumiqNavigationStartingEventArgs2>;

ComPtr<TLumiqNavigationStartingEventArgs> TLumiqNavigationStartingEventArgs::Create(
    ICoreWebView2NavigationStartingEventArgs* args) {
  return Make(args);
}

ComPtr<TLumiqNavigationStartingEventArgs2> TLumiqNavigationStartingEventArgs2::Create(
    ICoreWebView2NavigationStartingEventArgs* args) {
  return Make(args);
}

// With a non-null args, construction either fills FArgsInterface2 or throws, and the two
// frame-ancestor members use that pointer without testing it. A null args skips the query and
// leaves it null.
TLumiqNavigationStartingEventArgs2::TLumiqNavigationStartingEventArgs2(ICoreWebView2NavigationStartingEventArgs* args)
    : NavigationStartingArgsImpl(args) {
  if (args && FAILED(args->QueryInterface(IID_PPV_ARGS(FArgsInterface2.put()))))
    throw ComError(E_NOINTERFACE, "The navigation arguments do not provide ICoreWebView2NavigationStartingEventArgs2");
}

// The base answers first; the first version's id is then matched by hand, so a host written for
// that version can use this object through the same default interface.
bool TLumiqNavigationStartingEventArgs2::QueryOther(REFIID riid, void** ppv) {
  if (NavigationStartingArgsImpl::QueryOther(riid, ppv)) return true;
  if (riid != IID_ILumiqNavigationStartingEventArgs) return false;
  *ppv = static_cast<ILumiqNavigationStartingEventArgs*>(DefaultInterface());
  return true;
}

// The lambda ignores the engine pointer it is given, because this property exists only on the
// second engine interface.
STDMETHODIMP TLumiqNavigationStartingEventArgs2::get_AdditionalAllowedFrameAncestors(BSTR* Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return EngineCall({}, [&](Engine*) {
    CoTaskMemString text;
    HRESULT hr = FArgsInterface2->get_AdditionalAllowedFrameAncestors(text.put());
    if (SUCCEEDED(hr)) ConvertEngineValue(text.Detach(), Value);
    return hr;
  });
}

STDMETHODIMP TLumiqNavigationStartingEventArgs2::put_AdditionalAllowedFrameAncestors(BSTR Value) {
  return EngineCall({}, [&](Engine*) { return FArgsInterface2->put_AdditionalAllowedFrameAncestors(EngineText(Value)); });
}

}  // namespace lumiq
