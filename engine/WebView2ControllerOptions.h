// A plain owner of the engine's controller options, with the two values the component sets on them.
#pragma once

#include <string>

#include "engine/WebView2.h"

namespace lumiq {

class TWebView2ControllerOptions {
 public:
  explicit TWebView2ControllerOptions(ICoreWebView2ControllerOptions* Args) : FArgsInterface(Args) {}

  bool Initialized() const { return FArgsInterface != nullptr; }
  ICoreWebView2ControllerOptions* ArgsInterface() const { return FArgsInterface.Get(); }

  // Reads answer false / empty when there are no options or the engine's read fails; writes do
  // nothing without options.
  bool GetInPrivateMode() const;
  void SetInPrivateMode(bool value);
  std::u16string GetProfileName() const;
  void SetProfileName(const std::u16string& value);

 private:
  ComPtr<ICoreWebView2ControllerOptions> FArgsInterface;
};

}  // namespace lumiq
