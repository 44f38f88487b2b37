// The headers of a web request. The collection is live: a change goes straight to the engine's
// request. Names and values are not checked here; the engine decides what it accepts.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqHttpRequestHeaders
    : public EngineWrapper<TLumiqHttpRequestHeaders, ILumiqHttpRequestHeaders, ICoreWebView2HttpRequestHeaders> {
 public:
  // A new object over headers; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqHttpRequestHeaders> Create(ICoreWebView2HttpRequestHeaders* headers);

  STDMETHODIMP Contains(BSTR Name, VARIANT_BOOL* Result) override;
  STDMETHODIMP GetHeader(BSTR Name, BSTR* Result) override;
  STDMETHODIMP RemoveHeader(BSTR Name) override;
  STDMETHODIMP SetHeader(BSTR Name, BSTR Value) override;
  STDMETHODIMP get_JsonObject(BSTR* Value) override;

 protected:
  explicit TLumiqHttpRequestHeaders(ICoreWebView2HttpRequestHeaders* headers);
  friend ComBase;
};

}  // namespace lumiq
