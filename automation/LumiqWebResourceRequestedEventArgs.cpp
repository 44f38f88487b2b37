/*
 * Presents an intercepted web request to automation hosts and lets them supply the response.
 * Request, response and deferral are handed out as wrapper objects around what the engine returns.
 * In the other direction put_Response unwraps: it asks the host's response object for its
 * DefaultInterface, queries that for the engine response and passes it to the engine arguments.
 */
#include "automation/LumiqWebResourceRequestedEventArgs.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqDeferral.h"
#include "automation/LumiqWebResourceRequest.h"
#include "automation/LumiqWebResourceResponse.h"

namespace lumiq {

namespace {

using Requested = ICoreWebView2WebResourceRequestedEventArgs;

[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(
    CLSID_LumiqWebResourceRequestedEventArgs, "LumiqWebResourceRequestedEventArgs", &CreateForFactory<TLumiqWebResourceRequestedEventArgs>);

constexpr std::string_view kResponseNotInitialized =
    "Error WebResourceRequestedEventArgs.set_response, object not initialized";
constexpr std::string_view kResponseNull =
    "Error WebResourceRequestedEventArgs.set_response, trying to set response object to NULL";
constexpr std::string_view kResponseNotEngine =
    "Error WebResourceRequestedEventArgs.set_response, ICoreResponse object not passed.";

}  // namespace

ComPtr<TLumiqWebResourceRequestedEventArgs> TLumiqWebResourceRequestedEventArgs::Create(Requested* args) {
  ComPtr<TLumiqWebResourceRequestedEventArgs> object = Make(args);
  object->Initialize();
  return object;
}

TLumiqWebResourceRequestedEventArgs::TLumiqWebResourceRequestedEventArgs(Requested* args)
    : EngineWrapperWithEvents(args, DIID_ILumiqWebResourceRequestedEventArgsEvents) {}

STDMETHODIMP TLumiqWebResourceRequestedEventArgs::get_Request(ILumiqWebResourceRequest** Value) {
  return GetWrapped<TLumiqWebResourceRequest>(Value, &Requested::get_Request);
}

STDMETHODIMP TLumiqWebResourceRequestedEventArgs::get_ResourceContext(TxResourceContext* Value) {
  if (!Value) return E_POINTER;
  *Value = TxResourceContext{};
  return EngineCall({}, [&](Requested* args) {
    // Read into the engine's enum first and copied only on success, so a failure leaves the zero
    // value in *Value. The cast relies on both enums numbering the contexts alike.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
    HRESULT hr = args->get_ResourceContext(&context);
    if (SUCCEEDED(hr)) *Value = static_cast<TxResourceContext>(context);
    return hr;
  });
}

STDMETHODIMP TLumiqWebResourceRequestedEventArgs::get_Response(ILumiqWebResourceResponse** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  // Before a response is set the engine answers null: the host still gets an object, one that is
  // not initialized.
  return EngineCall({}, [&](Requested* args) {
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT hr = args->get_Response(response.put());
    // Detach gives up the smart pointer's reference without releasing it, so that reference passes
    // to the host, which must release it. If the engine call fails, *Value stays null and no
    // wrapper is made.
    if (SUCCEEDED(hr)) *Value = TLumiqWebResourceResponse::Create(response.Get()).Detach()->DefaultInterface();
    return hr;
  });
}

STDMETHODIMP TLumiqWebResourceRequestedEventArgs::put_Response(ILumiqWebResourceResponse* Value) {
  return WrapperCall([&]() -> HRESULT {
    // The object is checked before its argument, so a not-initialized object given a null response
    // writes the not-initialized text. Both refusals return S_OK and show only in the written
    // text.
    if (!FArgsInterface) {
      WriteFailureText(kResponseNotInitialized);
      return S_OK;
    }
    if (!Value) {
      WriteFailureText(kResponseNull);
      return S_OK;
    }
    // Only a response that hands out an engine response can answer the request; one a host
    // created directly has none.
    ComPtr<IUnknown> inner;
    // Both tests are needed: TLumiqWebResourceResponse::get_DefaultInterface returns S_OK with a
    // null pointer when it holds no engine response, so success alone does not prove there is one.
    if (FAILED(Value->get_DefaultInterface(inner.put())) || !inner) {
      WriteFailureText(kResponseNotEngine);
      return S_OK;
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
    // Unlike the refusals above, an inner object of the wrong kind raises an error instead of
    // writing a text and returning S_OK.
    if (FAILED(inner->QueryInterface(IID_PPV_ARGS(response.put()))) || !response)
      throw ComError(E_NOINTERFACE, "The response object does not provide an engine response");
    FArgsInterface->put_Response(response.Get());
    return S_OK;
  });
}

STDMETHODIMP TLumiqWebResourceRequestedEventArgs::get_Deferral(ILumiqDeferral** Value) {
  return GetWrapped<TLumiqDeferral>(Value, &Requested::GetDeferral);
}

}  // namespace lumiq
