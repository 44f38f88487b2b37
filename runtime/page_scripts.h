// Scripts the runtime places in pages. Each is built from one readable template; the binding
// through which a page talks to the runtime is created per page under kPageBindingName.
#pragma once

#include <string>

namespace lumiq::runtime {

inline constexpr const char* kPageBindingName = "__lumiqRuntimePost";

// Defines window.chrome.webview (postMessage, addEventListener/removeEventListener for "message")
// in every document before the page's own scripts run.
std::string WebViewObjectScript();
// Delivers one message (JSON text) to the "message" listeners of the document.
std::string DispatchMessageScript(const std::string& messageJson);
// Mutes or unmutes every media element of the document (and those it adds later).
std::string SetMutedScript(bool muted);

}  // namespace lumiq::runtime
