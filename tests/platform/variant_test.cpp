/*
 * Tests how VARIANT values are converted, copied and released. Most conversion tests are tables: a
 * Case goes through Convert, which calls VariantChangeType and turns the result or the failure
 * into text, and ConvertTable compares that text with the expected one. The remaining tests cover
 * what a table can't show, such as by-reference sources, conversion in place, objects that answer
 * through their value property, and ownership of strings, arrays and references. Variant is the
 * owning wrapper; a raw VARIANT is used where a test needs a reference or has to manage ownership
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/ole.h"
#include "platform/oledate.h"

using lumiq::Variant;

namespace {

// These short factories keep a table row readable as source, target type and expected text.
Variant Str(const char16_t* s) { return Variant::FromString(s); }
Variant I4(LONG n) { return Variant::FromI4(n); }
Variant R8(double d) { return Variant::FromDouble(d); }
Variant Bool(bool b) { return Variant::FromBool(b); }
Variant Date(double d) { return Variant::FromDate(d); }
Variant Empty() { return Variant(); }
// Currency is an integer count of ten-thousandths, so Cy(25000) is 2.5 and Cy(-5) is -0.0005.
Variant Cy(LONGLONG scaled) {
  Variant v;
  v.Ptr()->vt = VT_CY;
  v.Ptr()->cyVal.int64 = scaled;
  return v;
}
// Builds lo / 10^scale with a separate sign, so Dec(35, 1, true) is -3.5. The upper 32 bits stay
// zero.
Variant Dec(ULONGLONG lo, BYTE scale, bool negative = false) {
  Variant v;
  DECIMAL d{};
  d.Lo64 = lo;
  d.scale = scale;
  d.sign = negative ? DECIMAL_NEG : 0;
  v.Ptr()->decVal() = d;
  // Set after the value, because in the standard VARIANT layout a DECIMAL covers the type field
  // too and storing it later would wipe the type.
  v.Ptr()->vt = VT_DECIMAL;
  return v;
}

// The converted value in one comparable text form: "vt:value".
std::string Show(const VARIANT& v) {
  // The type stands in front of the value, so a right number in the wrong type still fails the
  // comparison.
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_I1: return "i1:" + std::to_string(v.cVal);
    case VT_I2: return "i2:" + std::to_string(v.iVal);
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_INT: return "int:" + std::to_string(v.intVal);
    case VT_I8: return "i8:" + std::to_string(v.llVal);
    case VT_UI1: return "ui1:" + std::to_string(v.bVal);
    case VT_UI2: return "ui2:" + std::to_string(v.uiVal);
    case VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case VT_UI8: return "ui8:" + std::to_string(v.ullVal);
    // Nine significant digits tell any two floats apart, and seventeen do the same for doubles in
    // the next case. That is why 0.1 shows up in the tables as 0.10000000000000001.
    case VT_R4: { char b[40]; std::snprintf(b, sizeof b, "r4:%.9g", v.fltVal); return b; }
    case VT_R8: { char b[40]; std::snprintf(b, sizeof b, "r8:%.17g", v.dblVal); return b; }
    case VT_DATE: { char b[40]; std::snprintf(b, sizeof b, "date:%.12g", v.date); return b; }
    case VT_CY: return "cy:" + std::to_string(v.cyVal.int64);
    // VARIANT_TRUE is -1, so a boolean stored as 1 shows as "bad" instead of passing for true.
    case VT_BOOL: return std::string("bool:") + (v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == 0 ? "false" : "bad");
    // The length comes from the BSTR itself, so text after an embedded NUL would show up as well.
    case VT_BSTR: return "bstr:" + lumiq::Utf16ToUtf8({v.bstrVal, SysStringLen(v.bstrVal)});
    case VT_DECIMAL: {
      // Shows the stored integer and scale without reducing them: "1.50" must give 150e-2, not
      // 15e-1. A value that reaches into the upper 32 bits is marked but not printed in full.
      const DECIMAL& d = v.decVal();
      return "dec:" + std::string(d.sign ? "-" : "") + std::to_string(d.Lo64) + "e-" + std::to_string(d.scale) +
             (d.Hi32 ? "+hi" : "");
    }
    default: return "vt" + std::to_string(v.vt);
  }
}

// One table row; flags goes to VariantChangeType unchanged, and most rows leave it at 0.
struct Case {
  Variant from;
  VARTYPE to;
  std::string expected;  // Show() of the result, or the failure: "overflow", "mismatch"
  USHORT flags = 0;
};

// The output starts out as a fresh empty Variant, so nothing from an earlier row can leak into the
// result. Failures other than the two named ones come back as "hr" plus the number, which makes an
// unexpected code visible in the test output.
std::string Convert(const Case& c) {
  Variant out;
  const HRESULT hr = VariantChangeType(out.Ptr(), &c.from.Get(), c.flags, c.to);
  if (hr == DISP_E_OVERFLOW) return "overflow";
  if (hr == DISP_E_TYPEMISMATCH) return "mismatch";
  if (FAILED(hr)) return "hr" + std::to_string(hr);
  return Show(out.Get());
}

void ConvertTable(const std::vector<Case>& cases) {
  // A mismatch is recorded and the loop goes on, so one run reports every failing row with its
  // index and source value.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Convert(cases[i]), cases[i].expected) << "case " << i << " from " << Show(cases[i].from.Get());
}

}  // namespace

// Two failures are kept apart: text that isn't a number is a mismatch, while a number the target
// can't hold is an overflow. "12abc" and "1,000" are mismatches, since neither trailing text nor
// group separators are skipped, but "2147483648" is a valid number one above the I4 limit.
TEST(VariantConvert, StringsToNumbers) {
  // Ties round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 2.5000000001 is no tie and
  // gives 3. Currency does the same at its last digit: 0.00015 is 1.5 units and becomes 2, 0.00005
  // is half a unit and becomes 0.
  ConvertTable({
      {Str(u"42"), VT_I4, "i4:42"},
      {Str(u"  -17  "), VT_I4, "i4:-17"},
      {Str(u"+8"), VT_I2, "i2:8"},
      {Str(u"&H1F"), VT_I4, "i4:31"},
      {Str(u"&hff"), VT_UI1, "ui1:255"},
      {Str(u"&HFFFF"), VT_I2, "i2:-1"},  // a hexadecimal bit pattern fills the sign bit
      {Str(u"&O17"), VT_I4, "i4:15"},
      {Str(u"2.5"), VT_I4, "i4:2"},  // half to even
      {Str(u"3.5"), VT_I4, "i4:4"},
      {Str(u"-2.5"), VT_I4, "i4:-2"},
      {Str(u"2.5000000001"), VT_I4, "i4:3"},
      {Str(u"1e3"), VT_I4, "i4:1000"},
      {Str(u"1.5E-7"), VT_R8, "r8:1.4999999999999999e-07"},
      {Str(u"0.1"), VT_R8, "r8:0.10000000000000001"},
      {Str(u"3.14"), VT_R4, "r4:3.1400001"},
      {Str(u"2147483647"), VT_I4, "i4:2147483647"},
      {Str(u"2147483648"), VT_I4, "overflow"},
      {Str(u"-129"), VT_I1, "overflow"},
      {Str(u"-1"), VT_UI4, "overflow"},
      {Str(u"18446744073709551615"), VT_UI8, "ui8:18446744073709551615"},
      {Str(u"18446744073709551616"), VT_UI8, "overflow"},
      {Str(u"-9223372036854775808"), VT_I8, "i8:-9223372036854775808"},
      {Str(u"1e400"), VT_R8, "overflow"},
      {Str(u"1e39"), VT_R4, "overflow"},
      {Str(u"12.3456"), VT_CY, "cy:123456"},
      {Str(u"0.00005"), VT_CY, "cy:0"},  // half to even at the fourth decimal
      {Str(u"0.00015"), VT_CY, "cy:2"},
      {Str(u"1.50"), VT_DECIMAL, "dec:150e-2"},
      {Str(u"-0.001"), VT_DECIMAL, "dec:-1e-3"},
      {Str(u"abc"), VT_I4, "mismatch"},
      {Str(u"12abc"), VT_I4, "mismatch"},
      {Str(u""), VT_I4, "mismatch"},
      {Str(u"   "), VT_R8, "mismatch"},
      {Str(u"1,000"), VT_I4, "mismatch"},
      {Str(u"&H"), VT_I4, "mismatch"},
      {Str(u"&HFG"), VT_I4, "mismatch"},
      {Str(u"1e"), VT_I4, "mismatch"},
      {Str(u"."), VT_R8, "mismatch"},
      {Str(u"True"), VT_I4, "mismatch"},
  });
}

// The range is checked after rounding, not before. For UI1, 254.5 rounds to 254 and fits while
// 255.5 rounds to 256 and overflows; -0.6 rounds to -1 and overflows too. At the top of I4,
// 2147483647.4 still fits and 2147483647.5 does not. NaN and infinity have no integer value and
// count as overflow.
TEST(VariantConvert, NumbersToNumbers) {
  // True is -1, which fills an unsigned target with ones, 255 or 65535, whereas the number -1
  // overflows there. Tiny doubles such as 1e-300 become decimal zero without an error. The date
  // limits fail on both sides: -657435 is one day before the earliest date, 1 January 100.
  ConvertTable({
      {R8(2.5), VT_I4, "i4:2"},
      {R8(3.5), VT_I4, "i4:4"},
      {R8(-0.5), VT_I4, "i4:0"},
      {R8(-1.5), VT_I2, "i2:-2"},
      {R8(2.4999), VT_UI1, "ui1:2"},
      {R8(255.5), VT_UI1, "overflow"},  // half to even gives 256
      {R8(254.5), VT_UI1, "ui1:254"},
      {R8(-0.6), VT_UI1, "overflow"},
      {R8(2147483647.4), VT_I4, "i4:2147483647"},
      {R8(2147483647.5), VT_I4, "overflow"},
      {R8(9223372036854775808.0), VT_I8, "overflow"},
      {R8(NAN), VT_I4, "overflow"},
      {R8(INFINITY), VT_I8, "overflow"},
      {R8(1e300), VT_R4, "overflow"},
      {R8(1.25), VT_CY, "cy:12500"},
      {R8(0.1), VT_DECIMAL, "dec:1e-1"},  // fifteen significant digits
      {R8(1e30), VT_DECIMAL, "overflow"},
      {R8(1e-300), VT_DECIMAL, "dec:0e-0"},
      {R8(NAN), VT_DECIMAL, "overflow"},
      {I4(-1), VT_UI4, "overflow"},
      {I4(70000), VT_I2, "overflow"},
      {I4(-5), VT_R8, "r8:-5"},
      {I4(0), VT_BOOL, "bool:false"},
      {I4(7), VT_BOOL, "bool:true"},
      {R8(0.25), VT_BOOL, "bool:true"},
      {Bool(true), VT_I4, "i4:-1"},
      {Bool(true), VT_UI1, "ui1:255"},
      {Bool(true), VT_UI2, "ui2:65535"},
      {Bool(false), VT_R8, "r8:0"},
      {Cy(25000), VT_I4, "i4:2"},  // 2.5 rounds to even
      {Cy(35000), VT_I4, "i4:4"},
      {Cy(-12345), VT_R8, "r8:-1.2344999999999999"},
      {Dec(25, 1), VT_I4, "i4:2"},
      {Dec(35, 1, true), VT_I8, "i8:-4"},
      {Dec(5, 0), VT_CY, "cy:50000"},
      {Variant::FromUI8(~0ULL), VT_I8, "overflow"},
      {Variant::FromI8(-1), VT_UI8, "overflow"},
      {Variant::FromSingle(1.5f), VT_I4, "i4:2"},
      {Date(45429.5), VT_R8, "r8:45429.5"},
      {R8(45429.25), VT_DATE, "date:45429.25"},
      {R8(3e6), VT_DATE, "overflow"},
      {R8(-657435.0), VT_DATE, "overflow"},
  });
}

// Text has to be free of noise yet exact: 3.0 prints as "3", 0.1f as "0.1", negative zero as "0",
// and 0.1 + 0.2 keeps the digits that set it apart from 0.3. The exponent form starts at 1E+15 for
// large values, while 0.00001 still prints in plain digits.
TEST(VariantConvert, TextForms) {
  // A date at midnight prints no time, and day 0 prints the time alone. Before day 0 the fraction
  // still counts forward from midnight, so -1.25 is one day before 1899-12-30 at 06:00, not 18:00
  // two days before it.
  ConvertTable({
      {I4(-42), VT_BSTR, "bstr:-42"},
      {Variant::FromUI8(18446744073709551615ULL), VT_BSTR, "bstr:18446744073709551615"},
      {R8(1.5), VT_BSTR, "bstr:1.5"},
      {R8(3.0), VT_BSTR, "bstr:3"},
      {R8(0.1 + 0.2), VT_BSTR, "bstr:0.30000000000000004"},
      {R8(-0.0), VT_BSTR, "bstr:0"},
      {R8(123456789012345.0), VT_BSTR, "bstr:123456789012345"},
      {R8(1e15), VT_BSTR, "bstr:1E+15"},
      {R8(1e20), VT_BSTR, "bstr:1E+20"},
      {R8(0.00001), VT_BSTR, "bstr:0.00001"},
      {R8(1.5e-7), VT_BSTR, "bstr:1.5E-07"},
      {Variant::FromSingle(0.1f), VT_BSTR, "bstr:0.1"},
      {Cy(15000), VT_BSTR, "bstr:1.5"},
      {Cy(-5), VT_BSTR, "bstr:-0.0005"},
      {Dec(1500, 3), VT_BSTR, "bstr:1.5"},
      {Dec(7, 2, true), VT_BSTR, "bstr:-0.07"},
      {Bool(true), VT_BSTR, "bstr:-1"},
      {Bool(false), VT_BSTR, "bstr:0"},
      {Bool(true), VT_BSTR, "bstr:True", VARIANT_ALPHABOOL},
      {Bool(false), VT_BSTR, "bstr:False", VARIANT_ALPHABOOL},
      {Empty(), VT_BSTR, "bstr:"},
      {Date(45429.0), VT_BSTR, "bstr:2024-05-17"},
      {Date(45429.377395833), VT_BSTR, "bstr:2024-05-17 09:03:27"},
      {Date(0.75), VT_BSTR, "bstr:18:00:00"},
      {Date(-1.25), VT_BSTR, "bstr:1899-12-29 06:00:00"},
      {Date(45429.99999999), VT_BSTR, "bstr:2024-05-18"},  // rounds to the next midnight
      {Variant::FromError(E_FAIL), VT_BSTR, "mismatch"},
  });
}

// Empty converts to the zero of its target, but Null converts to nothing except Null. Going the
// other way, any source here may become Null, and the number 5 may become Empty.
TEST(VariantConvert, BooleansDatesEmptyAndNull) {
  // Slash dates put the month first, and 13/1/2024 is refused instead of being read as day first.
  // "12:00 AM" is midnight and gives 0, while "13:00 PM" mixes two clocks and fails. The text
  // "45429" is no date, although the number with the same digits converts to one.
  ConvertTable({
      {Str(u"True"), VT_BOOL, "bool:true"},
      {Str(u" false "), VT_BOOL, "bool:false"},
      {Str(u"TRUE"), VT_BOOL, "bool:true"},
      {Str(u"0"), VT_BOOL, "bool:false"},
      {Str(u"-3.5"), VT_BOOL, "bool:true"},
      {Str(u"#TRUE#"), VT_BOOL, "mismatch"},
      {Str(u"yes"), VT_BOOL, "mismatch"},
      {Str(u"2024-05-17 09:03:27"), VT_DATE, "date:45429.3773958"},
      {Str(u"2024-05-17"), VT_DATE, "date:45429"},
      {Str(u"2024-05-17T09:03:27.500Z"), VT_DATE, "date:45429.3774016"},
      {Str(u"5/17/2024"), VT_DATE, "date:45429"},
      {Str(u"5/17/24 6:00 PM"), VT_DATE, "date:45429.75"},
      {Str(u"12:00 AM"), VT_DATE, "date:0"},
      {Str(u"18:00"), VT_DATE, "date:0.75"},
      {Str(u"1899-12-29 06:00:00"), VT_DATE, "date:-1.25"},
      {Str(u"2024-02-30"), VT_DATE, "mismatch"},
      {Str(u"13/1/2024"), VT_DATE, "mismatch"},
      {Str(u"25:00"), VT_DATE, "mismatch"},
      {Str(u"13:00 PM"), VT_DATE, "mismatch"},
      {Str(u"tomorrow"), VT_DATE, "mismatch"},
      {Str(u"45429"), VT_DATE, "mismatch"},
      {Empty(), VT_I4, "i4:0"},
      {Empty(), VT_R8, "r8:0"},
      {Empty(), VT_BOOL, "bool:false"},
      {Empty(), VT_DATE, "date:0"},
      {Empty(), VT_NULL, "null"},
      {Str(u"anything"), VT_NULL, "null"},
      {I4(3), VT_NULL, "null"},
      {Variant::Null(), VT_I4, "mismatch"},
      {Variant::Null(), VT_BSTR, "mismatch"},
      {Variant::Null(), VT_EMPTY, "mismatch"},
      {Variant::Null(), VT_NULL, "null"},
      {I4(5), VT_EMPTY, "empty"},
      {Variant::FromError(E_FAIL), VT_I4, "mismatch"},
      {I4(5), VT_ERROR, "mismatch"},
      {I4(5), VT_DISPATCH, "mismatch"},
  });
}

TEST(VariantConvert, FormattedDatesReadBack) {
  // The last two values lie on the final and the first day of the date range, and -700.75 has a
  // fraction on a negative day, where date and time parts are easiest to mix up.
  for (double d : {45429.377395833, 1.5, -700.75, 2958465.5, -657434.0}) {
    Variant text;
    ASSERT_EQ(VariantChangeType(text.Ptr(), &Date(d).Get(), 0, VT_BSTR), S_OK);
    Variant back;
    ASSERT_EQ(VariantChangeType(back.Ptr(), &text.Get(), 0, VT_DATE), S_OK) << Show(text.Get());
    // The text form carries whole seconds, so a round trip may shift the value by up to one
    // second, which is 1/86400 of a day.
    EXPECT_NEAR(back.Get().date, d, 1.0 / 86400) << Show(text.Get());
  }
}

TEST(VariantConvert, ByReferenceSourcesAndInPlace) {
  LONG n = 41;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  // The conversion looks through the reference and reads n itself.
  EXPECT_EQ(Convert({Variant(ref), VT_BSTR, ""}), "bstr:41");

  BSTR s = SysAllocString(u"12");
  VARIANT sref;
  VariantInit(&sref);
  sref.vt = VT_BYREF | VT_BSTR;
  sref.pbstrVal = &s;
  // In place: the by-reference variant becomes an owned value; the referenced string is untouched.
  ASSERT_EQ(VariantChangeType(&sref, &sref, 0, VT_I2), S_OK);
  EXPECT_EQ(Show(sref), "i2:12");
  EXPECT_EQ(std::u16string_view(s), u"12");
  // The test still owns s: the variant only pointed at it, so converting in place must neither
  // free nor change it.
  SysFreeString(s);

  Variant inner = Str(u"7.5");
  VARIANT vref;
  VariantInit(&vref);
  // Two steps have to be followed here: the reference leads to another variant, whose string is
  // then parsed. 7.5 is a tie and rounds to the even 8.
  vref.vt = VT_BYREF | VT_VARIANT;
  vref.pvarVal = inner.Ptr();
  Variant out;
  ASSERT_EQ(VariantChangeType(out.Ptr(), &vref, 0, VT_I4), S_OK);
  EXPECT_EQ(Show(out.Get()), "i4:8");

  Variant same = Str(u"&H10");
  ASSERT_EQ(same.ChangeType(VT_UI2), S_OK);
  EXPECT_EQ(Show(same.Get()), "ui2:16");
  Variant failed = Str(u"x");
  EXPECT_EQ(failed.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Show(failed.Get()), "bstr:x");  // a failed conversion leaves the value alone
}

TEST(VariantConvert, RejectsInvalidTypes) {
  Variant out;
  Variant bad;
  bad.Ptr()->vt = 0x7F;
  EXPECT_EQ(VariantChangeType(out.Ptr(), &bad.Get(), 0, VT_I4), DISP_E_BADVARTYPE);
  // The made-up type is taken back before bad is destroyed, so that the wrapper clears a valid
  // variant.
  bad.Ptr()->vt = VT_EMPTY;
  // A by-reference type can't be a target, as the call would have no storage of the caller's to
  // point the result at.
  EXPECT_EQ(VariantChangeType(out.Ptr(), &I4(1).Get(), 0, VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(out.Ptr(), &I4(1).Get(), 0, 0x77), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(nullptr, &I4(1).Get(), 0, VT_I4), E_INVALIDARG);
}

namespace {

// An object whose value property answers a fixed value, or fails.
class ValueObject : public lumiq::ComObject<ValueObject, IDispatch> {
 public:
  ValueObject(Variant value, HRESULT result) : value_(std::move(value)), result_(result) {}
  // Reports no type information, so a caller can reach the value only through Invoke.
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    ++calls;
    // Answers a plain read of the default property without arguments. The flags are compared for
    // equality, so a request that combines the read with a method call is refused as well.
    if (id != DISPID_VALUE || flags != DISPATCH_PROPERTYGET || params->cArgs != 0) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(result_)) return result_;
    // The caller receives its own copy, and value_ stays usable for the next call. VariantCopy
    // clears its destination first, so result must already be an initialised variant.
    return VariantCopy(result, &value_.Get());
  }
  int calls = 0;

 private:
  Variant value_;
  // A failure code here takes precedence over value_, which is then never handed out.
  HRESULT result_;
};

}  // namespace

TEST(VariantConvert, ObjectsConvertThroughTheirValueProperty) {
  auto object = ValueObject::Make(Str(u"123"), S_OK);
  Variant v = Variant::FromDispatch(object.Get());
  EXPECT_EQ(Convert({v, VT_I4, ""}), "i4:123");
  EXPECT_EQ(Convert({v, VT_BSTR, ""}), "bstr:123");
  // The flag forbids asking the object for its value, which leaves nothing to convert.
  EXPECT_EQ(Convert({v, VT_I4, "", VARIANT_NOVALUEPROP}), "mismatch");
  // Going from IDispatch to IUnknown keeps the object itself, so its value "123" does not appear.
  // Show has no case for VT_UNKNOWN and prints its number, 13.
  EXPECT_EQ(Convert({v, VT_UNKNOWN, ""}), "vt13");

  auto failing = ValueObject::Make(Variant(), E_FAIL);
  // The object's own E_FAIL does not reach the caller; a value that can't be read counts as a type
  // mismatch, as does the null object below.
  EXPECT_EQ(Convert({Variant::FromDispatch(failing.Get()), VT_I4, ""}), "mismatch");
  EXPECT_EQ(Convert({Variant::FromDispatch(nullptr), VT_BSTR, ""}), "mismatch");

  // An object whose value is the object itself does not recurse without end.
  auto self = ValueObject::Make(Variant(), S_OK);
  auto loop = ValueObject::Make(Variant::FromDispatch(self.Get()), S_OK);
  // The lookup goes two steps: loop answers with self, self answers with Empty, and Empty converts
  // to 0.
  EXPECT_EQ(Convert({Variant::FromDispatch(loop.Get()), VT_I4, ""}), "i4:0");
}

TEST(Variant, CopyIsDeepAndClearReleases) {
  auto object = ValueObject::Make(Variant(), S_OK);
  {
    Variant a = Variant::FromDispatch(object.Get());
    Variant b = a;
    // AddRef returns the new count, which makes the number of holders visible; the Release after
    // it undoes the probe.
    EXPECT_EQ(object->AddRef(), 4u);  // ours, a, b and this call
    object->Release();
  }
  // With a and b destroyed, only the test's own reference and this probe remain.
  EXPECT_EQ(object->AddRef(), 2u);
  object->Release();

  const char16_t text[] = {u'a', 0, u'b'};
  Variant s = Variant::FromString(std::u16string_view(text, 3));
  Variant t = s;
  // Two variants that shared one BSTR would both free it, so the copy needs a string of its own.
  // The length of 3 shows that it doesn't stop at the embedded NUL.
  EXPECT_NE(t.Get().bstrVal, s.Get().bstrVal);
  EXPECT_EQ(SysStringLen(t.Get().bstrVal), 3u);

  Variant d = Dec(12345, 2, true);
  Variant e = d;
  EXPECT_EQ(Show(e.Get()), "dec:-12345e-2");

  // Detach gives up ownership, so self is a raw variant that no destructor clears; for an integer
  // nothing has to be freed.
  VARIANT self = Variant::FromI4(3).Detach();
  // Source and destination are the same here, so clearing the destination first would lose the
  // value.
  EXPECT_EQ(VariantCopy(&self, &self), S_OK);
  EXPECT_EQ(self.lVal, 3);
}

TEST(Variant, CopyIndFollowsReferencesAndOwnsTheCopy) {
  BSTR s = SysAllocString(u"by ref");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &s;

  Variant plain;
  // VariantCopy duplicates the pointer to s and not the string, so plain depends on s and frees
  // nothing when it is destroyed.
  ASSERT_EQ(VariantCopy(plain.Ptr(), &ref), S_OK);
  EXPECT_EQ(plain.Type(), VT_BYREF | VT_BSTR);  // a plain copy keeps the reference

  Variant owned;
  // VariantCopyInd drops the by-reference flag and allocates a new string, so owned stays valid
  // after s is freed below.
  ASSERT_EQ(VariantCopyInd(owned.Ptr(), &ref), S_OK);
  ASSERT_EQ(owned.Type(), VT_BSTR);
  EXPECT_NE(owned.Get().bstrVal, s);
  EXPECT_EQ(std::u16string_view(owned.Get().bstrVal), u"by ref");
  SysFreeString(s);

  VARIANT_BOOL flag = VARIANT_TRUE;
  VARIANT bref;
  VariantInit(&bref);
  bref.vt = VT_BYREF | VT_BOOL;
  bref.pboolVal = &flag;
  // Clearing drops the reference only; flag lives on the stack and must keep its value.
  EXPECT_EQ(VariantClear(&bref), S_OK);  // by-reference storage is not owned
  EXPECT_EQ(flag, VARIANT_TRUE);

  VARIANT nullRef;
  VariantInit(&nullRef);
  nullRef.vt = VT_BYREF | VT_I4;
  Variant out;
  EXPECT_EQ(VariantCopyInd(out.Ptr(), &nullRef), E_INVALIDARG);
}

TEST(Variant, ArraysAreCopiedAndDestroyed) {
  lumiq::SafeArrayVector items(0, 2);
  items.Put(0, Str(u"one"));
  items.Put(1, I4(2));
  Variant v;
  v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  // Detach passes the array on to v, which destroys it together with its elements; items no longer
  // owns it.
  v.Ptr()->parray = items.Detach();
  Variant copy = v;
  ASSERT_NE(copy.Get().parray, v.Get().parray);
  // The array moves from copy to view, so it still has exactly one owner and is destroyed once.
  auto view = lumiq::SafeArrayVector::Adopt(copy.Detach().parray);
  EXPECT_EQ(Show(view.At(0).Get()), "bstr:one");
  EXPECT_EQ(Show(view.At(1).Get()), "i4:2");
  // An array has no single value to convert, even when its elements would convert one by one.
  EXPECT_EQ(Convert({v, VT_BSTR, ""}), "mismatch");
}
