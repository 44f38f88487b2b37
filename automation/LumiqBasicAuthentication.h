// A server's request for user name and password, and the response the host fills in. The response
// logs both a missing engine object and a failing engine call.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

// Create is the way in: the constructor is protected and does not run Initialize. The wrapper may
// exist without an engine object, in which case its members have nothing to forward to.
class TLumiqBasicAuthenticationResponse
    : public EngineWrapperWithEvents<TLumiqBasicAuthenticationResponse, ILumiqBasicAuthenticationResponse,
                                     ICoreWebView2BasicAuthenticationResponse> {
 public:
  static ComPtr<TLumiqBasicAuthenticationResponse> Create(ICoreWebView2BasicAuthenticationResponse* response);

  STDMETHODIMP get_Password(BSTR* Value) override;
  STDMETHODIMP put_Password(BSTR Value) override;
  STDMETHODIMP get_UserName(BSTR* Value) override;
  STDMETHODIMP put_UserName(BSTR Value) override;

 protected:
  // Only stores the engine pointer and names the event interface; Create does the rest.
  explicit TLumiqBasicAuthenticationResponse(ICoreWebView2BasicAuthenticationResponse* response);
  // Lets the base's Make reach the protected constructor.
  friend ComBase;
};

class TLumiqBasicAuthenticationRequestedEventArgs
    : public EngineWrapperWithEvents<TLumiqBasicAuthenticationRequestedEventArgs,
                                     ILumiqBasicAuthenticationRequestedEventArgs,
                                     ICoreWebView2BasicAuthenticationRequestedEventArgs> {
 public:
  // Null args give the not-initialized object that the class factory hands out.
  static ComPtr<TLumiqBasicAuthenticationRequestedEventArgs> Create(
      ICoreWebView2BasicAuthenticationRequestedEventArgs* args);

  STDMETHODIMP get_Cancel(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Cancel(VARIANT_BOOL Value) override;
  STDMETHODIMP get_Challenge(BSTR* Value) override;
  STDMETHODIMP get_URI(BSTR* Value) override;
  // The caller owns the reference it receives, as for any COM out parameter.
  STDMETHODIMP get_Deferral(ILumiqDeferral** Value) override;
  // Gives a wrapper over the engine's own response, so what the host sets on it reaches the engine
  // at once.
  STDMETHODIMP get_Response(ILumiqBasicAuthenticationResponse** Value) override;

 protected:
  explicit TLumiqBasicAuthenticationRequestedEventArgs(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
  friend ComBase;
};

}  // namespace lumiq
