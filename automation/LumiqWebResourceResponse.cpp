/*
 * Wraps an engine web response so that hosts can read and change its status code and reason phrase
 * and reach its headers. It also gives out the engine response itself through
 * get_DefaultInterface, the path by which TLumiqWebResourceRequestedEventArgs::put_Response gets
 * from a host's object back to the engine's.
 */
#include "automation/LumiqWebResourceResponse.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpResponseHeaders.h"

namespace lumiq {

namespace {

using Response = ICoreWebView2WebResourceResponse;

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqWebResourceResponse, "LumiqWebResourceResponse", &CreateForFactory<TLumiqWebResourceResponse>);

}  // namespace

ComPtr<TLumiqWebResourceResponse> TLumiqWebResourceResponse::Create(Response* response) {
  ComPtr<TLumiqWebResourceResponse> object = Make(response);
  object->Initialize();
  return object;
}

TLumiqWebResourceResponse::TLumiqWebResourceResponse(Response* response)
    : EngineWrapperWithEvents(response, DIID_ILumiqWebResourceResponseEvents) {}

STDMETHODIMP TLumiqWebResourceResponse::get_Headers(ILumiqHttpResponseHeaders** Value) {
  return GetWrapped<TLumiqHttpResponseHeaders>(Value, &Response::get_Headers);
}
STDMETHODIMP TLumiqWebResourceResponse::get_ReasonPhrase(BSTR* Value) {
  return GetProperty(Value, &Response::get_ReasonPhrase);
}
STDMETHODIMP TLumiqWebResourceResponse::put_ReasonPhrase(BSTR Value) {
  return PutProperty(&Response::put_ReasonPhrase, EngineText(Value));
}
STDMETHODIMP TLumiqWebResourceResponse::get_StatusCode(LONG* Value) {
  return GetProperty(Value, &Response::get_StatusCode);
}
STDMETHODIMP TLumiqWebResourceResponse::put_StatusCode(LONG Value) {
  return PutProperty(&Response::put_StatusCode, static_cast<int>(Value));
}

STDMETHODIMP TLumiqWebResourceResponse::get_DefaultInterface(IUnknown** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  // A wrapper without an engine response still answers S_OK, with *Value null, so callers must
  // test the pointer as well as the result.
  if (FArgsInterface) {
    // The caller receives a counted reference and must release it; without this AddRef that
    // release would take away the reference this wrapper holds.
    FArgsInterface->AddRef();
    *Value = FArgsInterface.Get();
  }
  return S_OK;
}

}  // namespace lumiq
