/*
 * Gives hosts a snapshot of one key event's record together with two live key readings. Create
 * copies the engine's record into FStatus and sets FIsCreated, the flag ReadLong consults before
 * handing out any value. The record members read from that copy, while the Shift and Ctrl members
 * go through ReadKeyDown to the current keyboard state. A single-sink connection point, made in
 * Initialize, reports host sinks to EventSinkChanged and is told when the object is destroyed.
 */
#include "automation/LumiqPhysicalKeyStatus.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqWrapper.h"
#include "platform/keyboard.h"

namespace lumiq {

namespace {

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqPhysicalKeyStatus, "LumiqPhysicalKeyStatus", &CreateForFactory<TLumiqPhysicalKeyStatus>);

}  // namespace

ComPtr<TLumiqPhysicalKeyStatus> TLumiqPhysicalKeyStatus::Create(const COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
  ComPtr<TLumiqPhysicalKeyStatus> object = Make();
  // Without a record FStatus keeps its zeroes and FIsCreated stays false, which is what marks the
  // object as not initialized.
  if (status) {
    object->FStatus = *status;
    object->FIsCreated = true;
  }
  object->Initialize();
  return object;
}

TLumiqPhysicalKeyStatus::TLumiqPhysicalKeyStatus() = default;

TLumiqPhysicalKeyStatus::~TLumiqPhysicalKeyStatus() {
  // The sink hears of the destruction before the fields are reset. The null test covers an object
  // destroyed before Initialize made its connection point.
  if (FConnectionPoint && FConnectionPoint->IsConnected()) FConnectionPoint->Fire(kOnDestroyDispId);
  FIsCreated = false;
  FStatus = {};
  FEvents = nullptr;
}

void TLumiqPhysicalKeyStatus::Initialize() {
  // The callback holds a plain this, not a counted reference, so the connection point does not
  // keep its own owner alive. It must not be called once the object is gone.
  FConnectionPoint = FConnectionPoints.CreatePoint(this, DIID_ILumiqPhysicalKeyStatusEvents,
                                                   [this](IDispatch* sink) { EventSinkChanged(sink); });
}

void TLumiqPhysicalKeyStatus::EventSinkChanged(IDispatch* sink) {
  // Dropping the old sink first means a null sink, or one that refuses the events interface,
  // leaves FEvents null instead of pointing at the previous sink.
  FEvents = nullptr;
  if (sink) sink->QueryInterface(DIID_ILumiqPhysicalKeyStatusEvents, FEvents.put_void());
}

HRESULT TLumiqPhysicalKeyStatus::ReadLong(LONG* out, LONG value) const {
  if (!out) return E_POINTER;
  *out = FIsCreated ? value : 0;
  return S_OK;
}

// GetKeyState sets the high bit of its SHORT while a key is down, which makes the value negative:
// 0x8000 reads as -32768 and gives 1, whereas 0x0001, a toggle bit alone, gives 0. The conditional
// covers the whole && expression, so a not-initialized object gives 0 without querying the
// keyboard.
HRESULT TLumiqPhysicalKeyStatus::ReadKeyDown(LONG* out, int virtualKey) const {
  // Read at the moment of the call, not when the event fired: the host asks about the key now.
  return ReadLong(out, FIsCreated && GetKeyState(virtualKey) < 0 ? 1 : 0);
}

// The record's BOOLs and counts pass through unchanged.
STDMETHODIMP TLumiqPhysicalKeyStatus::get_IsExtendedKey(LONG* Value) { return ReadLong(Value, FStatus.IsExtendedKey); }
STDMETHODIMP TLumiqPhysicalKeyStatus::get_IsKeyReleased(LONG* Value) { return ReadLong(Value, FStatus.IsKeyReleased); }
STDMETHODIMP TLumiqPhysicalKeyStatus::get_IsMenuKeyDown(LONG* Value) { return ReadLong(Value, FStatus.IsMenuKeyDown); }
STDMETHODIMP TLumiqPhysicalKeyStatus::get_RepeatCount(LONG* Value) {
  return ReadLong(Value, static_cast<LONG>(FStatus.RepeatCount));
}
STDMETHODIMP TLumiqPhysicalKeyStatus::get_ScanCode(LONG* Value) {
  return ReadLong(Value, static_cast<LONG>(FStatus.ScanCode));
}
STDMETHODIMP TLumiqPhysicalKeyStatus::get_WasKeyDown(LONG* Value) { return ReadLong(Value, FStatus.WasKeyDown); }
STDMETHODIMP TLumiqPhysicalKeyStatus::get_IsShiftKeyDown(LONG* Value) { return ReadKeyDown(Value, VK_SHIFT); }
STDMETHODIMP TLumiqPhysicalKeyStatus::get_IsControlKeyDown(LONG* Value) { return ReadKeyDown(Value, VK_CONTROL); }

STDMETHODIMP TLumiqPhysicalKeyStatus::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return FConnectionPoints.EnumConnectionPoints(points);
}

STDMETHODIMP TLumiqPhysicalKeyStatus::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  return FConnectionPoints.FindConnectionPoint(riid, point);
}

}  // namespace lumiq
