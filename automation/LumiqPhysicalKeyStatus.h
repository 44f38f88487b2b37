// The physical key behind an accelerator key event, as hosts receive it with
// OnAcceleratorKeyPressed: a copy of the engine's record taken when the event fired, plus the Shift
// and Ctrl keys as the calling thread sees them whenever the host asks.
#pragma once

#include "LumiqAx2_TLB.h"
#include "engine/WebView2.h"
#include "platform/connection.h"
#include "platform/dispatch.h"

namespace lumiq {

class TLumiqPhysicalKeyStatus
    : public AutomationObject<TLumiqPhysicalKeyStatus, ILumiqPhysicalKeyStatus, IConnectionPointContainer> {
 public:
  // A new object over a copy of status; nullptr gives the not-initialized object of the class
  // factory, whose every member reads 0.
  static ComPtr<TLumiqPhysicalKeyStatus> Create(const COREWEBVIEW2_PHYSICAL_KEY_STATUS* status);

  STDMETHODIMP get_IsExtendedKey(LONG* Value) override;
  STDMETHODIMP get_IsKeyReleased(LONG* Value) override;
  STDMETHODIMP get_IsMenuKeyDown(LONG* Value) override;
  STDMETHODIMP get_RepeatCount(LONG* Value) override;
  STDMETHODIMP get_ScanCode(LONG* Value) override;
  STDMETHODIMP get_WasKeyDown(LONG* Value) override;
  STDMETHODIMP get_IsShiftKeyDown(LONG* Value) override;
  STDMETHODIMP get_IsControlKeyDown(LONG* Value) override;

  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // True for an object made from an engine record; never for one made by the class factory.
  bool Initialized() const { return FIsCreated; }

 protected:
  TLumiqPhysicalKeyStatus();
  ~TLumiqPhysicalKeyStatus() override;
  friend ComBase;

 private:
  void Initialize();
  void EventSinkChanged(IDispatch* sink);
  // Clears *out, then stores value when the object holds a record.
  HRESULT ReadLong(LONG* out, LONG value) const;
  // 1 while the calling thread's state has the key down, else 0; 0 for a not-initialized object.
  HRESULT ReadKeyDown(LONG* out, int virtualKey) const;

  ConnectionPointContainerImpl FConnectionPoints;
  ComPtr<SingleSinkConnectionPoint> FConnectionPoint;
  ComPtr<IDispatch> FEvents;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS FStatus{};
  bool FIsCreated = false;
};

}  // namespace lumiq
