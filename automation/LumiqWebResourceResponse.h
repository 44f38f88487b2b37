// A web response that a host builds (through the control) to answer a request: status, reason
// phrase and headers. DefaultInterface hands out the engine response itself, which is how the
// requested-event arguments recognise a response the engine can take. A caller asking for the
// engine's own response interface also gets the wrapped engine response.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqWebResourceResponse
    : public EngineWrapperWithEvents<TLumiqWebResourceResponse, ILumiqWebResourceResponse,
                                     ICoreWebView2WebResourceResponse> {
 public:
  // A new object over response; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqWebResourceResponse> Create(ICoreWebView2WebResourceResponse* response);

  STDMETHODIMP get_Headers(ILumiqHttpResponseHeaders** Value) override;
  STDMETHODIMP get_ReasonPhrase(BSTR* Value) override;
  STDMETHODIMP put_ReasonPhrase(BSTR Value) override;
  STDMETHODIMP get_StatusCode(LONG* Value) override;
  STDMETHODIMP put_StatusCode(LONG Value) override;
  STDMETHODIMP get_DefaultInterface(IUnknown** Value) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqWebResourceResponse(ICoreWebView2WebResourceResponse* response);
  friend ComBase;
};

}  // namespace lumiq
