// Embedding services on Windows: the placeholder is drawn with GDI, class information comes from
// the registered type library.
#include "platform/oleembed.h"

#include <string>

namespace lumiq {

HRESULT DrawControlPlaceholder(HDC dc, const RECTL& bounds, std::u16string_view name) {
  if (!dc || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return E_INVALIDARG;
  RECT r{bounds.left, bounds.top, bounds.right, bounds.bottom};
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  const std::wstring text(name.begin(), name.end());
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // DT_NOPREFIX keeps an ampersand in the name as a character instead of an underline mark.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  return S_OK;
}

HRESULT LoadClassTypeInfo(REFGUID libid, WORD major, WORD minor, REFCLSID clsid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadRegTypeLib(libid, major, minor, LOCALE_NEUTRAL, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(clsid, info);
  // The type info holds its own reference to the library, so ours can go.
  library->Release();
  return hr;
}

}  // namespace lumiq
