/*
 * Forwards a host's header calls to the engine's live request headers and converts the results to
 * automation types. Each member first checks and presets its result, if it has one, then does its
 * work in a lambda that EngineCall runs with the engine object.
 */
#include "automation/LumiqHttpRequestHeaders.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpHeadersCollectionIterator.h"

namespace lumiq {

namespace {

using Headers = ICoreWebView2HttpRequestHeaders;

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqHttpRequestHeaders, "LumiqHttpRequestHeaders", &CreateForFactory<TLumiqHttpRequestHeaders>);

}  // namespace

ComPtr<TLumiqHttpRequestHeaders> TLumiqHttpRequestHeaders::Create(Headers* headers) { return Make(headers); }

TLumiqHttpRequestHeaders::TLumiqHttpRequestHeaders(Headers* headers) : EngineWrapper(headers) {}

// The engine's TRUE is 1 while VARIANT_TRUE is -1, hence the conversion in place of a plain
// assignment.
STDMETHODIMP TLumiqHttpRequestHeaders::Contains(BSTR Name, VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = VARIANT_FALSE;
  return EngineCall({}, [&](Headers* headers) {
    BOOL contains = FALSE;
    HRESULT hr = headers->Contains(EngineText(Name), &contains);
    if (SUCCEEDED(hr)) ConvertEngineValue(contains, Result);
    return hr;
  });
}

STDMETHODIMP TLumiqHttpRequestHeaders::GetHeader(BSTR Name, BSTR* Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  return EngineCall({}, [&](Headers* headers) {
    CoTaskMemString value;
    HRESULT hr = headers->GetHeader(EngineText(Name), value.put());
    if (SUCCEEDED(hr)) ConvertEngineValue(value.Detach(), Result);
    return hr;
  });
}

// The engine's own result is not passed on: once the call is made the host gets S_OK, and Contains
// shows the outcome. SetHeader works the same way.
STDMETHODIMP TLumiqHttpRequestHeaders::RemoveHeader(BSTR Name) {
  return EngineCall({}, [&](Headers* headers) {
    headers->RemoveHeader(EngineText(Name));
    return S_OK;
  });
}

STDMETHODIMP TLumiqHttpRequestHeaders::SetHeader(BSTR Name, BSTR Value) {
  return EngineCall({}, [&](Headers* headers) {
    headers->SetHeader(EngineText(Name), EngineText(Value));
    return S_OK;
  });
}

// HeadersJsonOf writes Value only when the engine gives an iterator; otherwise the null set here
// stays, which automation reads as an empty string.
STDMETHODIMP TLumiqHttpRequestHeaders::get_JsonObject(BSTR* Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return EngineCall({}, [&](Headers* headers) { return HeadersJsonOf(headers, Value); });
}

}  // namespace lumiq
