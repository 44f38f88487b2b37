#include "scripting/AnonymousFunction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/oledate.h"
#include "scripting/ScriptCodec.h"

namespace lumiq::scripting {
namespace {

// The general number format: at most `precision` significant digits, no trailing zeros, and the
// exponent form (1.5E20, 1E-5) once the magnitude leaves what fixed notation shows in that many
// digits or drops below 0.0001.
std::string GeneralNumber(double d, int precision) {
  // Script literals for the values no digits can show, so that the call still runs.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, d);
  std::string text(buf);
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string sign = text[0] == '-' ? "-" : "";
  std::string digits;
  for (std::size_t i = sign.size(); i < e; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent >= precision || exponent < -4) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Currency: the scaled integer written with at most four decimals, trailing zeros dropped.
std::string CurrencyText(CY value) {
  const bool negative = value.int64 < 0;
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value.int64) : static_cast<unsigned long long>(value.int64);
  std::string out = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  unsigned long long fraction = magnitude % 10000;
  if (fraction != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04llu", fraction);
    std::string decimals(buf);
    while (decimals.back() == '0') decimals.pop_back();
    out += "." + decimals;
  }
  return out;
}

// The stored clock time read as local time, with the zone's offset at that moment.
std::string LocalDateText(DATE date) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return {};
  // The zone's offset at that moment: the moment's local clock reading less the moment itself.
  const double moment = UnixSecondsFromLocalDate(date);
  const long offsetSeconds = std::lround(UnixSecondsFromDate(LocalDateFromUnixSeconds(moment)) - moment);

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", unsigned{st.wYear}, unsigned{st.wMonth},
                unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute}, unsigned{st.wSecond},
                unsigned{st.wMilliseconds});
  std::string out(buf);
  if (offsetSeconds == 0) return out + "Z";
  const long minutes = std::labs(offsetSeconds) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out + buf;
}

}  // namespace

std::u16string ParamToArgument(const VARIANT& element) {
  Variant value;
  if (FAILED(VariantCopyInd(value.Ptr(), &element))) return u"undefined";
  const VARIANT& v = value.Get();
  // An array element has no literal of its own; reading it through the scalar field would hand
  // the page the array's address.
  if (v.vt & VT_ARRAY) return u"null";
  switch (v.vt & VT_TYPEMASK) {
    // No value at all (an empty element, or the missing-argument error) is what a script calls
    // undefined; an empty place between two commas would leave a call the page cannot parse.
    case VT_EMPTY: return u"undefined";
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? u"undefined" : u"null";
    case VT_NULL: return u"null";
    case VT_I2: return Utf8ToUtf16(std::to_string(v.iVal));
    case VT_I4: return Utf8ToUtf16(std::to_string(v.lVal));
    case VT_I1: return Utf8ToUtf16(std::to_string(static_cast<int>(v.cVal)));
    case VT_UI1: return Utf8ToUtf16(std::to_string(v.bVal));
    case VT_UI2: return Utf8ToUtf16(std::to_string(v.uiVal));
    case VT_UI4: return Utf8ToUtf16(std::to_string(v.ulVal));
    case VT_I8: return Utf8ToUtf16(std::to_string(v.llVal));
    case VT_UI8: return Utf8ToUtf16(std::to_string(v.ullVal));
    // The machine-width integers are integers too; an empty place would leave a call the page
    // cannot parse.
    case VT_INT: return Utf8ToUtf16(std::to_string(v.intVal));
    case VT_UINT: return Utf8ToUtf16(std::to_string(v.uintVal));
    case VT_R4: return Utf8ToUtf16(GeneralNumber(v.fltVal, 7));
    case VT_R8: return Utf8ToUtf16(GeneralNumber(v.dblVal, 15));
    case VT_DECIMAL: {
      Variant number = value;
      if (FAILED(number.ChangeType(VT_R8))) return {};
      return Utf8ToUtf16(GeneralNumber(number.Get().dblVal, 15));
    }
    case VT_CY: return Utf8ToUtf16(CurrencyText(v.cyVal));
    case VT_DATE: {
      std::string text = LocalDateText(v.date);
      // A date outside the calendar range has no text; the page then receives NaN, as Date.parse
      // gives for any text it cannot read.
      return u"Date.parse(\"" + Utf8ToUtf16(text) + u"\")";
    }
    case VT_BSTR: return u"\"" + EscapeScriptString(BstrView(v.bstrVal)) + u"\"";
    case VT_BOOL: return v.boolVal ? u"true" : u"false";
    // Objects and the remaining types have no script literal; null keeps the call runnable and
    // matches what the params member holds for them.
    default: return u"null";
  }
}

std::u16string ParamsToArgumentList(const VARIANT& params) {
  const VARIANT* v = &params;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  SAFEARRAY* array = nullptr;
  if ((v->vt & VT_ARRAY) && (v->vt & VT_TYPEMASK) == VT_VARIANT)
    array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  std::u16string out;
  if (!array || SafeArrayGetDim(array) != 1) return out;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    if (i > lower) out += u',';
    Variant element;
    out += SUCCEEDED(SafeArrayGetElement(array, &i, element.ReleaseAndGetAddressOf())) ? ParamToArgument(element.Get())
                                                                                       : u"undefined";
  }
  return out;
}

std::u16string BuildAnonymousFunctionScript(LONG id, const VARIANT& params, std::u16string_view script,
                                            bool returnParams) {
  std::u16string out;
  out += u"function LumiqAnonymousFunction(Id) {\r\n";
  out += u"  let result = { data : " + std::u16string(script) + u",\r\n";
  out += u"             name : \"\",\r\n";
  out += u"             error : 1,\r\n";
  out += u"             customId : Id,\r\n";
  out += u"             type : \"anonymous-function\",\r\n";
  out += std::u16string(u"             returnParams : ") + (returnParams ? u"true" : u"false") + u",\r\n";
  out += u"             " + ParamsToScriptMember(params) + u"\r\n";
  out += u"           }\r\n";
  out += u"  result.data = result.data(" + ParamsToArgumentList(params) + u");\r\n";
  out += u"  result.error = 0;\r\n";
  out += u"  return result;\r\n";
  out += u"}\r\n";
  out += u"LumiqAnonymousFunction(" + Utf8ToUtf16(std::to_string(id)) + u");";
  return out;
}

}  // namespace lumiq::scripting
