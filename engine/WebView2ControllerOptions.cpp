/*
 * Passes both options straight through to the held engine object, converting between its BOOL and
 * wide strings and the callers' bool and u16string; no copy is kept, so every read asks the engine
 * again.
 */
#include "engine/WebView2ControllerOptions.h"

#include "platform/ole.h"

namespace lumiq {

bool TWebView2ControllerOptions::GetInPrivateMode() const {
  BOOL value = FALSE;
  // Order matters: the null test guards the call, and value is examined only after the call
  // succeeds.
  return Initialized() && SUCCEEDED(FArgsInterface->get_IsInPrivateModeEnabled(&value)) && value != FALSE;
}

void TWebView2ControllerOptions::SetInPrivateMode(bool value) {
  if (Initialized()) FArgsInterface->put_IsInPrivateModeEnabled(value ? TRUE : FALSE);
}

std::u16string TWebView2ControllerOptions::GetProfileName() const {
  if (!Initialized()) return {};
  CoTaskMemString text;
  if (FAILED(FArgsInterface->get_ProfileName(text.put()))) return {};
  return text.Str();
}

void TWebView2ControllerOptions::SetProfileName(const std::u16string& value) {
  if (Initialized()) FArgsInterface->put_ProfileName(AsWide(value.c_str()));
}

}  // namespace lumiq
