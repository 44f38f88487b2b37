// VARIANT lifetime: what a variant owns (strings, interface references, arrays) is released by
// VariantClear and duplicated by VariantCopy; by-reference variants point at storage owned by
// someone else and are copied as pointers.
#include <cstring>

#include "platform/oleauto.h"
#include "platform/variant_internal.h"

namespace lumiq::detail {

// Decides whether the union may be read at all, so callers check it before touching a pointer
// member. Flag bits outside by-reference, array and type mask are refused first.
bool IsValidVariantType(VARTYPE vt) {
  if (vt & ~(VT_BYREF | VT_ARRAY | VT_TYPEMASK)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) return ElementTypeIsStorable(base);
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return !(vt & VT_BYREF);
    // A variant cannot hold another directly: VT_VARIANT is valid only with VT_BYREF, or with
    // VT_ARRAY as the element type accepted above.
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    default:
      return ElementTypeIsStorable(base);
  }
}

bool ElementTypeIsStorable(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

}  // namespace lumiq::detail

using lumiq::detail::IsValidVariantType;

void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // When the array cannot be destroyed, v keeps its type and pointer, so the caller still owns
      // it.
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  // Zeroing leaves VT_EMPTY with null members, so clearing the same variant again releases
  // nothing.
  VariantInit(v);
  return S_OK;
}

namespace {

// Builds an owned copy of src into the uninitialized out.
HRESULT DeepCopy(VARIANT* out, const VARIANT* src) {
  *out = *src;
  if (src->vt & VT_BYREF) return S_OK;
  if (src->vt & VT_ARRAY) {
    out->parray = nullptr;
    const HRESULT hr = SafeArrayCopy(src->parray, &out->parray);
    if (FAILED(hr)) VariantInit(out);
    return hr;
  }
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal) {
        // Copies by stored length, so embedded zero characters survive; a null string stays null.
        out->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!out->bstrVal) {
          VariantInit(out);
          return E_OUTOFMEMORY;
        }
      }
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // The pointer was already copied with the struct, so only the extra reference is needed for
      // a second owner.
      if (src->punkVal) src->punkVal->AddRef();
      return S_OK;
    default:
      return S_OK;
  }
}

// Reads the value a by-reference variant points at into an owned, uninitialized out.
HRESULT Dereference(VARIANT* out, const VARIANT* src, int depth) {
  VariantInit(out);
  const VARTYPE base = src->vt & ~VT_BYREF;
  if (!src->byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    // A reference to a variant may lead to one more reference, such as VT_BYREF|VT_I4, but not to
    // another VT_BYREF|VT_VARIANT, so the recursion ends after one step.
    if (inner->vt == (VT_BYREF | VT_VARIANT) || depth > 0) return E_INVALIDARG;
    if (!IsValidVariantType(inner->vt)) return DISP_E_BADVARTYPE;
    if (inner->vt & VT_BYREF) return Dereference(out, inner, depth + 1);
    return DeepCopy(out, inner);
  }
  // Borrows the pointed-to value without owning it, so it is never cleared here; DeepCopy makes
  // the copy that out owns.
  VARIANT value;
  VariantInit(&value);
  value.vt = base;
  if (base & VT_ARRAY) {
    value.parray = *src->pparray;
  } else if (base == VT_DECIMAL) {
    lumiq::detail::WriteDecimal(&value, *src->pdecVal);
  } else {
    const std::size_t size = lumiq::detail::VarTypeSize(base);
    std::memcpy(&value.llVal, src->byref, size);
  }
  return DeepCopy(out, &value);
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  // Copying before clearing keeps dest intact on failure, and stays correct when src lies in
  // something dest owns, such as an element of its array.
  const HRESULT hr = DeepCopy(&copy, src);
  if (FAILED(hr)) return hr;
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(cleared)) {
    VariantClear(&copy);
    return cleared;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  VARIANT value;
  const HRESULT hr = Dereference(&value, src, 0);
  if (FAILED(hr)) return hr;
  // A by-reference variant owns nothing, so converting in place only resets it. Otherwise dest is
  // cleared after the read, because the reference may point into storage dest owns.
  const HRESULT cleared = dest == src ? (VariantInit(dest), S_OK) : VariantClear(dest);
  if (FAILED(cleared)) {
    VariantClear(&value);
    return cleared;
  }
  *dest = value;
  return S_OK;
}
