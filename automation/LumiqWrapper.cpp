/*
 * Turns the exception a member is handling into an HRESULT with error information, and sends
 * non-empty failure texts to the log.
 */
#include "automation/LumiqWrapper.h"

#include <string>

#include "platform/errorinfo.h"
#include "platform/strings.h"
#include "support/SupportLog.h"

namespace lumiq {

void WriteFailureText(std::string_view text) {
  if (!text.empty()) WriteLogLine(0, text);
}

HRESULT ReportWrapperError(std::string_view progId, REFIID iid) noexcept {
  HRESULT hr = E_UNEXPECTED;
  std::string message = "Unexpected error";
  try {
    throw;
  } catch (const ComError& e) {
    hr = e.hr;
    message = e.what();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  // The conversions can throw too, and an exception leaving a noexcept function ends the process,
  // so a failure here costs only the error text.
  try {
    SetErrorInfoText(hr, Utf8ToUtf16(progId), Utf8ToUtf16(message), iid);
  } catch (...) {
  }
  return hr;
}

}  // namespace lumiq
