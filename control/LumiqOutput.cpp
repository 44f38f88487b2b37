// The built-in "lumiq://" pages and the outputs of the page: PDF printing and preview capture.
#include "control/Lumiqfrm.h"
#include "platform/errorinfo.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {
HRESULT NotYetAvailable(std::u16string_view what) {
  return SetErrorInfoText(E_NOTIMPL, u"LumiqAx2.Lumiq", std::u16string(what) + u" is not available in this build.",
                          IID_ILumiq);
}
}  // namespace

// Remembers the address while the about page is enabled, so that Source reads it; the page itself
// is not generated yet, so nothing is navigated.
void TLumiq::HandleLumiqProtocol(const std::u16string& URL) {
  if (FbLumiqAboutPageEnabled) FLumiqProtocolSource = URL;
}

STDMETHODIMP TLumiq::PrintToPdf(BSTR, BSTR) { return NotYetAvailable(u"PrintToPdf"); }
STDMETHODIMP TLumiq::CapturePreview(BSTR, TxCapturePreviewImageFormat) { return NotYetAvailable(u"CapturePreview"); }

}  // namespace lumiq
