// The deferral a host receives with an event whose outcome it may decide later: Complete tells the
// engine that the host is done.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqDeferral : public EngineWrapperWithEvents<TLumiqDeferral, ILumiqDeferral, ICoreWebView2Deferral> {
 public:
  // A new object over deferral; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqDeferral> Create(ICoreWebView2Deferral* deferral);

  STDMETHODIMP Complete() override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqDeferral(ICoreWebView2Deferral* deferral);
  friend ComBase;
};

}  // namespace lumiq
