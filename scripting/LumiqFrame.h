// The frame object: one iframe of the page of a control, handed to hosts in the control's
// OnFrameCreated. It raises the iframe's own events, runs scripts and posts web messages in it, and
// is the host a document object binds to for DOM operations inside the iframe.
#pragma once

#include <memory>
#include <string_view>

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"
#include "scripting/DocumentHost.h"

namespace lumiq::scripting {

class TLumiqFrame : public EngineWrapper<TLumiqFrame, ILumiqFrame, ICoreWebView2Frame, IConnectionPointContainer,
                                         ILumiqDocumentHost> {
 public:
  // A frame over the engine's iframe, its events subscribed; a null frame gives the
  // not-initialized object a host gets from the class factory.
  static ComPtr<TLumiqFrame> Create(ICoreWebView2Frame* frame);

  // Hands the typed results of this iframe's scripts to the document they belong to; the rest
  // goes to the host as OnExecuteScript.
  void ExecuteScriptEvent(HRESULT AResult, std::u16string_view AResultObjectAsJson);
  // Unbinds the document that last ran a script here, when it is still bound to this frame.
  void disconnectDocument();

  // ILumiqFrame
  STDMETHODIMP get_Name(BSTR* Value) override;
  STDMETHODIMP get_Destroyed(VARIANT_BOOL* Value) override;
  STDMETHODIMP BrowserDispatch(IDispatch* Browser) override;
  STDMETHODIMP ExecuteScript(BSTR script) override;
  STDMETHODIMP PostWebMessageAsJson(BSTR webMessageAsJson) override;
  STDMETHODIMP PostWebMessageAsString(BSTR webMessageAsString) override;
  STDMETHODIMP get_IDispatchPointer(IDispatch** Value) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // ILumiqDocumentHost
  HRESULT RunDocumentScript(std::u16string_view script) override;
  void assignDocumentCallBack(TLumiqDocument* document) override;
  LONG IsProcessingEvent() override { return FProcessingEvent; }
  bool IsFrameHost() override { return true; }
  std::weak_ptr<ILumiqDocumentHost*> WeakHost() override { return FAnchor.Weak(); }

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqFrame(ICoreWebView2Frame* frame);
  ~TLumiqFrame() override;
  friend ComBase;

 private:
  void Initialize();
  void CreateEvents();
  void RemoveEvents();
  void RunScript(std::u16string_view script);
  bool EventsUseHexadecimal();
  // Raises an event on a connected sink with FProcessingEvent set to number meanwhile; false
  // without a sink.
  template <class Fire>
  bool Raise(LONG number, Fire&& fire);

  WeakAnchor<ILumiqDocumentHost> FAnchor{this};
  std::shared_ptr<TLumiqFrame*> FCompletionTarget;  // read by pending script completions
  ConnectionPointContainerImpl FConnectionPoints;
  ComPtr<SingleSinkConnectionPoint> FConnectionPoint;
  ComPtr<IDispatch> FEvents;
  // The control: a plain reference, checked through its liveness before every use.
  IDispatch* FBrowser = nullptr;
  std::weak_ptr<ILumiqDocumentHost*> FBrowserAlive;
  std::weak_ptr<TLumiqDocument*> FDocumentCallBack;
  LONG FProcessingEvent = 0;
  ComPtr<ICoreWebView2Frame2> FArgsInterface2;
  EventRegistrationToken FNameChangedToken{}, FDestroyedToken{}, FNavigationStartingToken{}, FContentLoadingToken{},
      FNavigationCompletedToken{}, FDOMContentLoadedToken{}, FWebMessageReceivedToken{};
};

// What the control calls when the engine reports a new iframe: the frame object over it, already
// told its control (browser, the control's own automation interface).
ComPtr<ILumiqFrame> CreateLumiqFrame(ICoreWebView2Frame* frame, IDispatch* browser);

}  // namespace lumiq::scripting
