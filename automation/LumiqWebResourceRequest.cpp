/*
 * Lets automation hosts read and change the address and method of an engine web request and reach
 * its headers. Create makes the wrapper and then initializes it, and the properties forward to the
 * wrapped request through the shared helpers. Text from the host passes through EngineText on its
 * way to the engine.
 */
#include "automation/LumiqWebResourceRequest.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpRequestHeaders.h"

namespace lumiq {

namespace {

using Request = ICoreWebView2WebResourceRequest;

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqWebResourceRequest, "LumiqWebResourceRequest", &CreateForFactory<TLumiqWebResourceRequest>);

}  // namespace

ComPtr<TLumiqWebResourceRequest> TLumiqWebResourceRequest::Create(Request* request) {
  ComPtr<TLumiqWebResourceRequest> object = Make(request);
  object->Initialize();
  return object;
}

TLumiqWebResourceRequest::TLumiqWebResourceRequest(Request* request)
    : EngineWrapperWithEvents(request, DIID_ILumiqWebResourceRequestEvents) {}

STDMETHODIMP TLumiqWebResourceRequest::get_URI(BSTR* Value) { return GetProperty(Value, &Request::get_Uri); }
STDMETHODIMP TLumiqWebResourceRequest::put_URI(BSTR Value) {
  return PutProperty(&Request::put_Uri, EngineText(Value));
}
STDMETHODIMP TLumiqWebResourceRequest::get_Method(BSTR* Value) { return GetProperty(Value, &Request::get_Method); }
STDMETHODIMP TLumiqWebResourceRequest::put_Method(BSTR Value) {
  return PutProperty(&Request::put_Method, EngineText(Value));
}
STDMETHODIMP TLumiqWebResourceRequest::get_Headers(ILumiqHttpRequestHeaders** Value) {
  // The headers come back as an automation object of their own, built around the engine's headers
  // object, rather than as the engine interface itself.
  return GetWrapped<TLumiqHttpRequestHeaders>(Value, &Request::get_Headers);
}

}  // namespace lumiq
