// OLE embedding between a container and the control: the system's declarations (the real headers
// on Windows, our own on Linux) and the two drawing and type-information services the control
// needs from the platform.
#pragma once

#include <string_view>

#ifdef _WIN32
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>
#else
#include "platform/linux/oleembed.h"
#endif

#include "platform/oleauto.h"
#include "platform/types.h"

namespace lumiq {

// Draws the stand-in picture of a control that is not active in place (a design surface, a print
// preview): a framed rectangle with the control's name. Without pixels (Linux) it draws nothing and
// succeeds. E_INVALIDARG for a null device context or an empty rectangle.
HRESULT DrawControlPlaceholder(HDC dc, const RECTL& bounds, std::u16string_view name);

// The type information of a class from its registered type library; E_NOTIMPL where the platform
// keeps no type libraries (Linux, whose dispatch runs from generated tables).
HRESULT LoadClassTypeInfo(REFGUID libid, WORD major, WORD minor, REFCLSID clsid, ITypeInfo** info);

}  // namespace lumiq
