// Keys and focus the host hears about. Headless pages get no native key messages, so the page
// script reports them: accelerator keys (pressed with Ctrl or Alt, or keys that type no
// character) from its key listeners, and MoveFocusRequested when Tab would leave the last (or,
// with Shift, the first) focusable element of the document. The page has seen the key by the time
// the host hears of it, so a host's Handled does not take the key back from the page.
#include "runtime/controller.h"

namespace lumiq::runtime {
namespace {

class MoveFocusRequestedArgs : public ComObject<MoveFocusRequestedArgs, ICoreWebView2MoveFocusRequestedEventArgs> {
 public:
  explicit MoveFocusRequestedArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason) : reason_(reason) {}
  STDMETHODIMP get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* v) override { return OutValue(reason_, v); }
  STDMETHODIMP get_Handled(BOOL* v) override { return OutValue<BOOL>(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override {
    handled_ = v != 0;
    return S_OK;
  }

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
  bool handled_ = false;
};

class AcceleratorKeyArgs : public ComObject<AcceleratorKeyArgs, ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey, INT lParam, COREWEBVIEW2_PHYSICAL_KEY_STATUS status)
      : kind_(kind), virtualKey_(virtualKey), lParam_(lParam), status_(status) {}
  STDMETHODIMP get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override { return OutValue(kind_, v); }
  STDMETHODIMP get_VirtualKey(UINT* v) override { return OutValue(virtualKey_, v); }
  STDMETHODIMP get_KeyEventLParam(INT* v) override { return OutValue(lParam_, v); }
  STDMETHODIMP get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override { return OutValue(status_, v); }
  STDMETHODIMP get_Handled(BOOL* v) override { return OutValue<BOOL>(handled_, v); }
  STDMETHODIMP put_Handled(BOOL v) override {
    handled_ = v != 0;
    return S_OK;
  }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT virtualKey_;
  INT lParam_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_;
  bool handled_ = false;
};

}  // namespace

void Controller::OnMoveFocusAsked(const std::string& direction) {
  if (closed_) return;
  auto reason = direction == "previous" ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
  auto args = MoveFocusRequestedArgs::Make(reason);
  MoveFocusRequested_.Raise(this, args.Get());
}

void Controller::OnKeyReported(const Json& key) {
  if (closed_) return;
  // The page's keyCode is the key's virtual-key code.
  double code = JsonNumber(key, "code", -1);
  if (!(code > 0 && code < 256)) return;
  bool up = JsonString(key, "key") == "up";
  bool alt = JsonBool(key, "alt");
  bool repeat = JsonBool(key, "repeat");
  COREWEBVIEW2_KEY_EVENT_KIND kind = alt ? (up ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                                         : (up ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  status.RepeatCount = 1;
  status.IsMenuKeyDown = alt;
  status.WasKeyDown = up || repeat;
  status.IsKeyReleased = up;
  // The key message's lParam: repeat count, context code (Alt), previous state, transition state.
  UINT32 lParam = 1u | (alt ? 1u << 29 : 0u) | (status.WasKeyDown ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u);
  auto args = AcceleratorKeyArgs::Make(kind, static_cast<UINT>(code), static_cast<INT>(lParam), status);
  AcceleratorKeyPressed_.Raise(this, args.Get());
}

}  // namespace lumiq::runtime
