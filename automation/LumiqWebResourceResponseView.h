// The read-only view of a response the browser received. It never reads the body: the engine is
// not asked for the content, and OnStringContent of its event interface is never raised.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

// The dispatch id of OnDestroy in this class's event interface (OnStringContent holds 201).
inline constexpr DISPID kResponseViewOnDestroyDispId = 202;

class TLumiqWebResourceResponseView
    : public EngineWrapperWithEvents<TLumiqWebResourceResponseView, ILumiqWebResourceResponseView,
                                     ICoreWebView2WebResourceResponseView> {
 public:
  // An empty (not-initialized) view; the creator fills it with CopyArgs.
  static ComPtr<TLumiqWebResourceResponseView> Create();

  // Takes a reference to view and remembers the control that created the object (not owned).
  void CopyArgs(IUnknown* Browser, ICoreWebView2WebResourceResponseView* Args);
  IUnknown* Browser() const { return FBrowser; }

  STDMETHODIMP get_Headers(ILumiqHttpResponseHeaders** Value) override;
  STDMETHODIMP get_ReasonPhrase(BSTR* Value) override;
  STDMETHODIMP get_StatusCode(LONG* Value) override;

 protected:
  TLumiqWebResourceResponseView();
  friend ComBase;

  IUnknown* FBrowser = nullptr;
};

}  // namespace lumiq
