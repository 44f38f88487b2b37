// The headers of a web response. A header appended here goes straight to the engine's response;
// a name may be appended more than once. The engine decides which names and values it accepts.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqHttpResponseHeaders
    : public EngineWrapper<TLumiqHttpResponseHeaders, ILumiqHttpResponseHeaders, ICoreWebView2HttpResponseHeaders> {
 public:
  // A new object over headers; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqHttpResponseHeaders> Create(ICoreWebView2HttpResponseHeaders* headers);

  STDMETHODIMP AppendHeader(BSTR Name, BSTR Value) override;
  STDMETHODIMP Contains(BSTR Name, VARIANT_BOOL* Result) override;
  STDMETHODIMP GetHeader(BSTR Name, BSTR* Result) override;
  STDMETHODIMP get_JsonObject(BSTR* Value) override;

 protected:
  explicit TLumiqHttpResponseHeaders(ICoreWebView2HttpResponseHeaders* headers);
  friend ComBase;
};

}  // namespace lumiq
