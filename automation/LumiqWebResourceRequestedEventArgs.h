// The arguments of a request that matched one of the host's web resource filters. The host may
// answer the request itself by setting Response to a response the control built; that setter is
// the one member of the web resource objects that logs its refusals.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqWebResourceRequestedEventArgs
    : public EngineWrapperWithEvents<TLumiqWebResourceRequestedEventArgs, ILumiqWebResourceRequestedEventArgs,
                                     ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // A new object over args; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqWebResourceRequestedEventArgs> Create(ICoreWebView2WebResourceRequestedEventArgs* args);

  STDMETHODIMP get_Request(ILumiqWebResourceRequest** Value) override;
  STDMETHODIMP get_ResourceContext(TxResourceContext* Value) override;
  STDMETHODIMP get_Response(ILumiqWebResourceResponse** Value) override;
  STDMETHODIMP put_Response(ILumiqWebResourceResponse* Value) override;
  STDMETHODIMP get_Deferral(ILumiqDeferral** Value) override;

 protected:
  explicit TLumiqWebResourceRequestedEventArgs(ICoreWebView2WebResourceRequestedEventArgs* args);
  friend ComBase;
};

}  // namespace lumiq
