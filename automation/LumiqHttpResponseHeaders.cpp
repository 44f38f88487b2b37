/*
 * Gives a host access to the engine's response headers: lookups by name, appending, and the whole
 * collection as JSON text. The lookups and the JSON text preset their result before EngineCall
 * runs the lambda, so a failing engine call leaves a defined value behind.
 */
#include "automation/LumiqHttpResponseHeaders.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpHeadersCollectionIterator.h"

namespace lumiq {

namespace {

using Headers = ICoreWebView2HttpResponseHeaders;

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqHttpResponseHeaders, "LumiqHttpResponseHeaders", &CreateForFactory<TLumiqHttpResponseHeaders>);

}  // namespace

ComPtr<TLumiqHttpResponseHeaders> TLumiqHttpResponseHeaders::Create(Headers* headers) { return Make(headers); }

TLumiqHttpResponseHeaders::TLumiqHttpResponseHeaders(Headers* headers) : EngineWrapper(headers) {}

STDMETHODIMP TLumiqHttpResponseHeaders::Contains(BSTR Name, VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = VARIANT_FALSE;
  return EngineCall({}, [&](Headers* headers) {
    BOOL contains = FALSE;
    HRESULT hr = headers->Contains(EngineText(Name), &contains);
    if (SUCCEEDED(hr)) ConvertEngineValue(contains, Result);
    return hr;
  });
}

// Detach ends the wrapper's ownership, so the engine's text passes to the conversion; on failure
// the wrapper keeps whatever it holds.
STDMETHODIMP TLumiqHttpResponseHeaders::GetHeader(BSTR Name, BSTR* Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  return EngineCall({}, [&](Headers* headers) {
    CoTaskMemString value;
    HRESULT hr = headers->GetHeader(EngineText(Name), value.put());
    if (SUCCEEDED(hr)) ConvertEngineValue(value.Detach(), Result);
    return hr;
  });
}

// The host gets S_OK whatever the engine answers to the append, so a refused header shows only
// when the collection is read again.
STDMETHODIMP TLumiqHttpResponseHeaders::AppendHeader(BSTR Name, BSTR Value) {
  return EngineCall({}, [&](Headers* headers) {
    headers->AppendHeader(EngineText(Name), EngineText(Value));
    return S_OK;
  });
}

STDMETHODIMP TLumiqHttpResponseHeaders::get_JsonObject(BSTR* Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return EngineCall({}, [&](Headers* headers) { return HeadersJsonOf(headers, Value); });
}

}  // namespace lumiq
