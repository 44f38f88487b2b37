/*
 * Wraps the engine's basic-authentication request and its response as automation objects that a
 * host can script. The request wrapper passes on the cancel flag, challenge and address, and gives
 * out two further wrappers: the response, where the host writes user name and password, and a
 * deferral for answering later. Each member forwards straight to the engine object, so no
 * credentials are kept here. Both classes are entered in the class table while the library loads.
 */
#include "automation/LumiqBasicAuthentication.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqDeferral.h"

namespace lumiq {

namespace {

// The constant exists for its initializer, which runs the registrations at load time.
// RegisterAutomationClass returns true on both its paths, so the && goes on to the second class.
// The table keeps the name as a string_view, so it must be a literal or something else that lives
// as long as the table.
[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqBasicAuthenticationRequestedEventArgs,
                            "LumiqBasicAuthenticationRequestedEventArgs",
                            &CreateForFactory<TLumiqBasicAuthenticationRequestedEventArgs>) &&
    RegisterAutomationClass(CLSID_LumiqBasicAuthenticationResponse, "LumiqBasicAuthenticationResponse",
                            &CreateForFactory<TLumiqBasicAuthenticationResponse>);

// In each pair the first text is for a wrapper without an engine object, the second for an engine
// call that failed.
constexpr FailureTexts kGetPassword{"Error Basic Authentication Response.Password, object not initialized",
                                    "Error Basic Authentication Response.Password, API failed."};
constexpr FailureTexts kSetPassword{"Error Basic Authentication Response.SetPassword, object not initialized",
                                    "Error Basic Authentication Response.SetPassword, API failed."};
constexpr FailureTexts kGetUserName{"Error Basic Authentication Response.UserName, object not initialized",
                                    "Error Basic Authentication Response.UserName, API failed."};
constexpr FailureTexts kSetUserName{"Error Basic Authentication Response.SetUserName, object not initialized",
                                    "Error Basic Authentication Response.SetUserName, API failed."};

using Response = ICoreWebView2BasicAuthenticationResponse;
using Requested = ICoreWebView2BasicAuthenticationRequestedEventArgs;

}  // namespace

// Initialize is a separate step after Make, so it runs on a fully constructed object that a ComPtr
// already owns. A null response is allowed and is what the class factory passes.
ComPtr<TLumiqBasicAuthenticationResponse> TLumiqBasicAuthenticationResponse::Create(Response* response) {
  ComPtr<TLumiqBasicAuthenticationResponse> object = Make(response);
  object->Initialize();
  return object;
}

TLumiqBasicAuthenticationResponse::TLumiqBasicAuthenticationResponse(Response* response)
    : EngineWrapperWithEvents(response, DIID_ILumiqBasicAuthenticationResponseEvents) {}

STDMETHODIMP TLumiqBasicAuthenticationResponse::get_Password(BSTR* Value) {
  return GetProperty(Value, &Response::get_Password, kGetPassword);
}
// Writes directly into the engine's response, so the host need not assign the response back to the
// event arguments.
STDMETHODIMP TLumiqBasicAuthenticationResponse::put_Password(BSTR Value) {
  return PutProperty(&Response::put_Password, EngineText(Value), kSetPassword);
}
STDMETHODIMP TLumiqBasicAuthenticationResponse::get_UserName(BSTR* Value) {
  return GetProperty(Value, &Response::get_UserName, kGetUserName);
}
STDMETHODIMP TLumiqBasicAuthenticationResponse::put_UserName(BSTR Value) {
  return PutProperty(&Response::put_UserName, EngineText(Value), kSetUserName);
}

ComPtr<TLumiqBasicAuthenticationRequestedEventArgs> TLumiqBasicAuthenticationRequestedEventArgs::Create(
    Requested* args) {
  ComPtr<TLumiqBasicAuthenticationRequestedEventArgs> object = Make(args);
  object->Initialize();
  return object;
}

TLumiqBasicAuthenticationRequestedEventArgs::TLumiqBasicAuthenticationRequestedEventArgs(Requested* args)
    : EngineWrapperWithEvents(args, DIID_ILumiqBasicAuthenticationRequestedEventArgsEvents) {}

STDMETHODIMP TLumiqBasicAuthenticationRequestedEventArgs::get_Cancel(VARIANT_BOOL* Value) {
  return GetProperty(Value, &Requested::get_Cancel);
}
// VARIANT_TRUE is -1 while the engine takes a BOOL, hence the conversion.
STDMETHODIMP TLumiqBasicAuthenticationRequestedEventArgs::put_Cancel(VARIANT_BOOL Value) {
  return PutProperty(&Requested::put_Cancel, EngineBool(Value));
}
STDMETHODIMP TLumiqBasicAuthenticationRequestedEventArgs::get_Challenge(BSTR* Value) {
  return GetProperty(Value, &Requested::get_Challenge);
}
STDMETHODIMP TLumiqBasicAuthenticationRequestedEventArgs::get_URI(BSTR* Value) {
  return GetProperty(Value, &Requested::get_Uri);
}
// Reading this property has an effect: each read calls GetDeferral on the engine. The host must
// then call Complete on the deferral it got.
STDMETHODIMP TLumiqBasicAuthenticationRequestedEventArgs::get_Deferral(ILumiqDeferral** Value) {
  return GetWrapped<TLumiqDeferral>(Value, &Requested::GetDeferral);
}
STDMETHODIMP TLumiqBasicAuthenticationRequestedEventArgs::get_Response(ILumiqBasicAuthenticationResponse** Value) {
  return GetWrapped<TLumiqBasicAuthenticationResponse>(Value, &Requested::get_Response);
}

}  // namespace lumiq
