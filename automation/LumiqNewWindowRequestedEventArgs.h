// The arguments of a page's request to open a new window. The host may mark it handled, or give
// the engine another control to open the window in (NewWindow, NewWindowDispatch); the window is
// handed over as that control's engine web view, so the control must have created its web view.
#pragma once

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

class TLumiqNewWindowRequestedEventArgs
    : public EngineWrapperWithEvents<TLumiqNewWindowRequestedEventArgs, ILumiqNewWindowRequestedEventArgs,
                                     ICoreWebView2NewWindowRequestedEventArgs2> {
 public:
  // A new object over args; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqNewWindowRequestedEventArgs> Create(ICoreWebView2NewWindowRequestedEventArgs2* args);

  STDMETHODIMP get_Handled(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_Handled(VARIANT_BOOL Value) override;
  STDMETHODIMP get_UserInitiated(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_Name(BSTR* Value) override;
  STDMETHODIMP get_NewWindow(ILumiq** Value) override;
  STDMETHODIMP put_NewWindow(ILumiq* Value) override;
  STDMETHODIMP get_URI(BSTR* Value) override;
  STDMETHODIMP get_Deferral(ILumiqDeferral** Value) override;
  STDMETHODIMP NewWindowDispatch(IDispatch* Browser) override;

 protected:
  explicit TLumiqNewWindowRequestedEventArgs(ICoreWebView2NewWindowRequestedEventArgs2* args);
  friend ComBase;

 private:
  // Hands the web view behind control to the engine, or writes notReady when it has none yet.
  void AssignWebViewOf(IDispatch* control, std::string_view notReady);
};

}  // namespace lumiq
