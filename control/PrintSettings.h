// The host's print settings: a JSON object text turned into the engine's print settings.
#pragma once

#include <stdexcept>
#include <string_view>

#include "engine/WebView2.h"

namespace lumiq {

// A print setting given with a JSON type other than its own; the call that carried it fails.
class EInvalidCast : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Applies the members of the JSON object text to settings. False, with nothing applied, when the
// text is not a JSON object; throws EInvalidCast, with nothing applied, when a known member has the
// wrong JSON type. Values outside their range are left at the engine's defaults.
bool BuildPrintSettings(std::u16string_view text, ICoreWebView2PrintSettings* settings);

// Text without the white space (and control characters) around it.
std::u16string TrimWhite(std::u16string_view text);

// The path as a host may write it: white space trimmed, then one level of single and one level of
// double quotes removed, a doubled quote inside standing for one.
std::u16string UnquotePath(std::u16string_view path);

}  // namespace lumiq
