// The arguments of a navigation that is about to start. The flags and Cancel pass the engine's
// BOOL through as a number, unchanged in both directions. The second version adds the frame
// ancestors that the new document may additionally be embedded in.
#pragma once

#include <cstdint>

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

// The members both versions share.
template <class Derived, class Interface>
class NavigationStartingArgsImpl : public EngineWrapper<Derived, Interface, ICoreWebView2NavigationStartingEventArgs> {
 public:
  using Engine = ICoreWebView2NavigationStartingEventArgs;

  STDMETHODIMP get_URI(BSTR* Value) override { return this->GetProperty(Value, &Engine::get_Uri); }
  STDMETHODIMP get_IsUserInitiated(LONG* Value) override {
    return this->GetProperty(Value, &Engine::get_IsUserInitiated);
  }
  STDMETHODIMP get_IsRedirected(LONG* Value) override { return this->GetProperty(Value, &Engine::get_IsRedirected); }
  STDMETHODIMP get_RequestHeaders(ILumiqHttpRequestHeaders** Value) override;
  STDMETHODIMP get_Cancel(LONG* Value) override { return this->GetProperty(Value, &Engine::get_Cancel); }
  STDMETHODIMP put_Cancel(LONG Value) override { return this->PutProperty(&Engine::put_Cancel, BOOL{Value}); }
  STDMETHODIMP get_NavigationId(LONGLONG* Value) override {
    return this->GetProperty(Value, &Engine::get_NavigationId);
  }
  STDMETHODIMP get_NavigationIdHex(BSTR* Value) override;

 protected:
  explicit NavigationStartingArgsImpl(Engine* args);
};

class TLumiqNavigationStartingEventArgs
    : public NavigationStartingArgsImpl<TLumiqNavigationStartingEventArgs, ILumiqNavigationStartingEventArgs> {
 public:
  static ComPtr<TLumiqNavigationStartingEventArgs> Create(ICoreWebView2NavigationStartingEventArgs* args);

 protected:
  using NavigationStartingArgsImpl::NavigationStartingArgsImpl;
  friend ComBase;
};

class TLumiqNavigationStartingEventArgs2
    : public NavigationStartingArgsImpl<TLumiqNavigationStartingEventArgs2, ILumiqNavigationStartingEventArgs2> {
 public:
  // Throws a ComError when args lacks the second version of the engine interface.
  static ComPtr<TLumiqNavigationStartingEventArgs2> Create(ICoreWebView2NavigationStartingEventArgs* args);

  STDMETHODIMP get_AdditionalAllowedFrameAncestors(BSTR* Value) override;
  STDMETHODIMP put_AdditionalAllowedFrameAncestors(BSTR Value) override;

  // Also answers for the first version of the automation interface.
  bool QueryOther(REFIID riid, void** ppv);

 protected:
  explicit TLumiqNavigationStartingEventArgs2(ICoreWebView2NavigationStartingEventArgs* args);
  friend ComBase;

  ComPtr<ICoreWebView2NavigationStartingEventArgs2> FArgsInterface2;
};

}  // namespace lumiq
