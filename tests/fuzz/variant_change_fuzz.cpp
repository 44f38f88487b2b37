// Automation conversions from text a host or a page supplies: a string converts to every scalar
// type or refuses with an HRESULT, every converted value converts on to every other scalar type, and
// an integer written as text reads back as the same integer.
#include <cstdlib>
#include <cstring>

#include "platform/ole.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr VARTYPE kScalarTypes[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,  VT_R8,  VT_CY,  VT_DATE,
                                    VT_BSTR,  VT_ERROR, VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                                    VT_I8,    VT_UI8,  VT_INT, VT_UINT};

bool IsInteger(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: return true;
    default: return false;
  }
}

LONGLONG IntegerValue(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_I8: return v.llVal;
    case VT_INT: return v.intVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_UI8: return static_cast<LONGLONG>(v.ullVal);
    case VT_UINT: return v.uintVal;
    default: std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const lumiq::Variant source = lumiq::Variant::FromString(lumiq::fuzz::Utf16Input(data, size));
  for (USHORT flags : {USHORT{0}, VARIANT_ALPHABOOL}) {
    for (VARTYPE target : kScalarTypes) {
      VARIANT converted;
      VariantInit(&converted);
      HRESULT hr = VariantChangeType(&converted, &source.Get(), flags, target);
      if (FAILED(hr)) {
        VariantClear(&converted);
        continue;
      }
      if (converted.vt != target) std::abort();  // success with another type than asked for

      for (VARTYPE next : kScalarTypes) {
        VARIANT onward;
        VariantInit(&onward);
        VariantChangeType(&onward, &converted, flags, next);
        VariantClear(&onward);
      }
      // In place, as callers do with Variant::ChangeType.
      lumiq::Variant inPlace(converted);
      inPlace.ChangeType(VT_BSTR, flags);

      if (IsInteger(target)) {
        VARIANT text, back;
        VariantInit(&text);
        VariantInit(&back);
        if (FAILED(VariantChangeType(&text, &converted, 0, VT_BSTR))) std::abort();
        if (FAILED(VariantChangeType(&back, &text, 0, target))) std::abort();
        if (IntegerValue(back) != IntegerValue(converted)) std::abort();
        VariantClear(&text);
        VariantClear(&back);
      }
      VariantClear(&converted);
    }
  }
  return 0;
}
