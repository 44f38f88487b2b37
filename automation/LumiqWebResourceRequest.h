// A web request the host may read and change: address, method and headers. A caller asking for
// the engine's own request interface gets the wrapped engine request.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqWebResourceRequest
    : public EngineWrapperWithEvents<TLumiqWebResourceRequest, ILumiqWebResourceRequest,
                                     ICoreWebView2WebResourceRequest> {
 public:
  // A new object over request; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqWebResourceRequest> Create(ICoreWebView2WebResourceRequest* request);

  STDMETHODIMP get_URI(BSTR* Value) override;
  STDMETHODIMP put_URI(BSTR Value) override;
  STDMETHODIMP get_Method(BSTR* Value) override;
  STDMETHODIMP put_Method(BSTR Value) override;
  STDMETHODIMP get_Headers(ILumiqHttpRequestHeaders** Value) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqWebResourceRequest(ICoreWebView2WebResourceRequest* request);
  friend ComBase;
};

}  // namespace lumiq
