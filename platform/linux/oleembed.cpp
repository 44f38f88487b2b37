// Embedding services of a platform without pixels or registered type libraries.
#include "platform/oleembed.h"

namespace lumiq {

HRESULT DrawControlPlaceholder(HDC dc, const RECTL& bounds, std::u16string_view) {
  if (!dc || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return E_INVALIDARG;
  return S_OK;
}

HRESULT LoadClassTypeInfo(REFGUID, WORD, WORD, REFCLSID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

}  // namespace lumiq
