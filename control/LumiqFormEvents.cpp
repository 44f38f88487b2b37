// The form's own events. The form is a virtual window: the host (or the shell standing in for the
// desktop) sends or posts it the activation, mouse, key, paint and DPI messages a real window would
// get, and the form's window procedure turns them into the form events that the control relays to
// the host with their in-event codes.
#include <utility>

#include "control/Lumiqfrm.h"
#include "platform/window.h"

namespace lumiq {

namespace {

namespace Id = ILumiqEventsDispId;

// A form event and the in-event code it is delivered under.
struct FormRelay {
  LONG code;
  DISPID id;
};

constexpr FormRelay kActivate{11, Id::OnActivate};
constexpr FormRelay kAfterMonitorDpiChanged{12, Id::OnAfterMonitorDpiChanged};
constexpr FormRelay kBeforeMonitorDpiChanged{13, Id::OnBeforeMonitorDpiChanged};
constexpr FormRelay kClick{14, Id::OnClick};
constexpr FormRelay kDblClick{16, Id::OnDblClick};
constexpr FormRelay kKeyPress{19, Id::OnKeyPress};
constexpr FormRelay kMouseEnter{20, Id::OnMouseEnter};
constexpr FormRelay kMouseLeave{21, Id::OnMouseLeave};
constexpr FormRelay kPaint{22, Id::OnPaint};

bool InClient(HWND form, LPARAM point) {
  RECT client{};
  if (!GetClientRect(form, &client)) return false;
  const int x = GET_X_LPARAM(point), y = GET_Y_LPARAM(point);
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

}  // namespace

LRESULT TLumiq::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) {
    if (FEdgeBrowser) {
      RECT client{};
      GetClientRect(hwnd, &client);
      FEdgeBrowser->SetBounds(0, 0, client.right, client.bottom);
    }
    return 0;
  }
  // The window gets its creation messages while the control is being constructed and its last
  // ones while it is destroyed; neither is a moment to call the host.
  if (!FEdgeBrowser || FDestroying) return DefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_ACTIVATE: {
      ComPtr<TLumiq> keep(this);
      FormActivation(LOWORD(wParam) != WA_INACTIVE);
      return 0;
    }
    case WM_PAINT:
      FormPaint();
      // The default handling validates the window; a paint that leaves it invalid comes straight
      // back, raising the event without end.
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CHAR: {
      ComPtr<TLumiq> keep(this);
      char16_t key = static_cast<char16_t>(LOWORD(wParam));
      FormKeyPress(key);
      // The answer is the key the form went on with: 0 when the host swallowed it.
      return key;
    }
    case WM_MOUSEMOVE: {
      ComPtr<TLumiq> keep(this);
      FormMouseMoved(InClient(hwnd, lParam));
      return 0;
    }
    case WM_MOUSELEAVE: {
      ComPtr<TLumiq> keep(this);
      FormMouseMoved(false);
      return 0;
    }
    case WM_LBUTTONDOWN:
      FMouseDown = InClient(hwnd, lParam);
      return 0;
    case WM_LBUTTONUP:
      // A click is a press and a release both inside the form.
      if (std::exchange(FMouseDown, false) && InClient(hwnd, lParam)) FormClick();
      return 0;
    case WM_LBUTTONDBLCLK:
      // The second press of a double click: its release is no click of its own.
      FMouseDown = false;
      if (InClient(hwnd, lParam)) FormDblClick();
      return 0;
    case WM_DPICHANGED: {
      ComPtr<TLumiq> keep(this);
      // Both halves carry the same value; the suggested new bounds (lParam) are not read, the
      // form keeps the bounds its host gives it.
      FormDpiChanged(LOWORD(wParam));
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Activation follows the system's rule: the activated form takes the keyboard focus unless it or
// its browser holds it already, and a deactivated one gives it up. Repeated messages for the state
// the form is already in raise nothing.
void TLumiq::FormActivation(bool active) {
  if (active == FFormActive) return;
  FFormActive = active;
  const HWND focus = GetFocus();
  const bool focusInside = focus && (focus == FForm || IsChild(FForm, focus));
  if (active) {
    if (!focusInside) SetFocus(FForm);
    FormActivate();
  } else {
    if (focusInside) SetFocus(nullptr);
    FormDeactivate();
  }
}

void TLumiq::FormMouseMoved(bool inClient) {
  if (inClient == FMouseInClient) return;
  FMouseInClient = inClient;
  if (inClient)
    FormMouseEnter();
  else
    FormMouseLeave();
}

// A DPI of 0 is no resolution at all and the same DPI is no change; both are ignored.
void TLumiq::FormDpiChanged(LONG NewDPI) {
  const LONG oldDpi = FFormProperties.CurrentPPI;
  if (NewDPI <= 0 || NewDPI == oldDpi) return;
  FormBeforeMonitorDpiChanged(oldDpi, NewDPI);
  FFormProperties.CurrentPPI = NewDPI;
  FormAfterMonitorDpiChanged(oldDpi, NewDPI);
}

void TLumiq::FormActivate() { RaiseEvent(kActivate.code, kActivate.id); }
void TLumiq::FormClick() { RaiseEvent(kClick.code, kClick.id); }
void TLumiq::FormDblClick() { RaiseEvent(kDblClick.code, kDblClick.id); }
void TLumiq::FormMouseEnter() { RaiseEvent(kMouseEnter.code, kMouseEnter.id); }
void TLumiq::FormMouseLeave() { RaiseEvent(kMouseLeave.code, kMouseLeave.id); }
void TLumiq::FormPaint() { RaiseEvent(kPaint.code, kPaint.id); }

void TLumiq::FormAfterMonitorDpiChanged(LONG OldDPI, LONG NewDPI) {
  RaiseEvent(kAfterMonitorDpiChanged.code, kAfterMonitorDpiChanged.id, OldDPI, NewDPI);
}

void TLumiq::FormBeforeMonitorDpiChanged(LONG OldDPI, LONG NewDPI) {
  RaiseEvent(kBeforeMonitorDpiChanged.code, kBeforeMonitorDpiChanged.id, OldDPI, NewDPI);
}

void TLumiq::FormKeyPress(char16_t& Key) {
  SHORT value = static_cast<SHORT>(Key);
  RaiseEvent(kKeyPress.code, kKeyPress.id, event_arg::MakeByRef(VT_I2, &value));
  Key = static_cast<char16_t>(value);
}

}  // namespace lumiq
