// Error information on Windows: the system's error objects, filled from our texts.
#include "platform/errorinfo.h"

#include <string>

#include "platform/strings.h"
#include "platform/unknown.h"

namespace lumiq {

// Fills a system error object with the texts and makes it the thread's current error. hr comes
// back unchanged on every path, so a failure here never hides the original one. The views are
// copied first because they need not be NUL-terminated.
HRESULT SetErrorInfoText(HRESULT hr, std::u16string_view source, std::u16string_view description, REFGUID iid) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  std::u16string sourceText(source);
  std::u16string descriptionText(description);
  create->SetGUID(iid);
  create->SetSource(AsWide(sourceText.data()));
  create->SetDescription(AsWide(descriptionText.data()));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

}  // namespace lumiq
