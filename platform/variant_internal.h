// Helpers shared by the VARIANT sources of the platform library (the dispatcher and, on Linux, the
// system stand-ins); not for use above it.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/oleauto.h"

namespace lumiq::detail {

// True for the vt values a VARIANT may carry, with their by-reference and array forms.
bool IsValidVariantType(VARTYPE vt);
// True for the element types that variants and arrays can hold.
bool ElementTypeIsStorable(VARTYPE base);

// Bytes a value of type vt occupies in an array element or behind a by-reference pointer; 0 for
// types that have no such storage.
constexpr std::size_t VarTypeSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return 0;
  }
}

// A decimal shares the whole variant's storage, vt included; copied bytewise so that the compiler
// never sees the same bytes through two unrelated types.
inline DECIMAL ReadDecimal(const VARIANT& v) {
  DECIMAL d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
inline void WriteDecimal(VARIANT* v, const DECIMAL& d) {
  std::memcpy(static_cast<void*>(v), &d, sizeof d);
  v->vt = VT_DECIMAL;
}

}  // namespace lumiq::detail
