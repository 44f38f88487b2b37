#include "scripting/ScriptCodec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/oledate.h"
#include "support/SupportLog.h"

namespace lumiq::scripting {
namespace {

// Reads an integer member; a missing member is 0, anything but an integral number that fits in
// 32 bits is a malformed result.
bool ReadInt(const json::Value& object, std::u16string_view name, LONG& out) {
  out = 0;
  const json::Value* v = object.Find(name);
  if (!v) return true;
  if (!v->Is(json::Kind::Number)) return false;
  std::string digits = Utf16ToUtf8(v->text);
  double d = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (d != std::floor(d) || d < std::numeric_limits<LONG>::min() || d > std::numeric_limits<LONG>::max()) return false;
  out = static_cast<LONG>(d);
  return true;
}

Variant ParamFromText(LONG type, const std::u16string& text) {
  if (type == VT_DATE) {
    if (std::optional<DATE> date = DateFromIso8601(text)) return Variant::FromDate(*date);
    return Variant::FromString(text);
  }
  if (type == VT_BOOL) return Variant::FromBool(text == u"true");
  Variant v = Variant::FromString(text);
  VARTYPE target = type == VT_DECIMAL ? VARTYPE(VT_CY) : static_cast<VARTYPE>(type);
  if (type < 0 || type > VT_TYPEMASK || target == VT_BSTR) return v;
  // A value the page sent that does not convert stays readable as text rather than being lost.
  Variant converted = v;
  if (SUCCEEDED(converted.ChangeType(target))) return converted;
  return v;
}

void AppendNumber(std::u16string& out, double d) {
  if (!std::isfinite(d)) {
    out += u"null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  out += Utf8ToUtf16(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void AppendInteger(std::u16string& out, long long n) { out += Utf8ToUtf16(std::to_string(n)); }

void AppendParamValue(std::u16string& out, const VARIANT& src) {
  Variant value;
  if (FAILED(VariantCopyInd(value.Ptr(), &src))) {
    out += u"null";
    return;
  }
  const VARIANT& v = value.Get();
  switch (v.vt) {
    case VT_I1: AppendInteger(out, v.cVal); break;
    case VT_I2: AppendInteger(out, v.iVal); break;
    case VT_I4: AppendInteger(out, v.lVal); break;
    case VT_INT: AppendInteger(out, v.intVal); break;
    case VT_I8: AppendInteger(out, v.llVal); break;
    case VT_UI1: AppendInteger(out, v.bVal); break;
    case VT_UI2: AppendInteger(out, v.uiVal); break;
    case VT_UI4: AppendInteger(out, v.ulVal); break;
    case VT_UINT: AppendInteger(out, v.uintVal); break;
    case VT_UI8: out += Utf8ToUtf16(std::to_string(v.ullVal)); break;
    case VT_R4: AppendNumber(out, v.fltVal); break;
    case VT_R8: AppendNumber(out, v.dblVal); break;
    case VT_DATE: out += u'"' + DateToIso8601(v.date) + u'"'; break;
    case VT_BOOL: out += v.boolVal ? u"\"true\"" : u"\"false\""; break;
    case VT_BSTR: {
      // The engine takes a script as a zero-terminated string, so a U+0000 written as it is would
      // end the script there: it is written as its escape, which reads back as the same character.
      for (char16_t c : json::WriteString(BstrView(v.bstrVal))) {
        if (c == 0) out += u"\\u0000";
        else out += c;
      }
      break;
    }
    case VT_CY:
    case VT_DECIMAL: {
      // Currency and decimals keep their exact digits: the invariant text form is a JSON number.
      Variant text = value;
      if (SUCCEEDED(text.ChangeType(VT_BSTR))) {
        out += std::u16string_view(AsU16(text.Get().bstrVal), SysStringLen(text.Get().bstrVal));
      } else {
        out += u"null";
      }
      break;
    }
    default: out += u"null";  // empty, null, errors, objects and nested arrays
  }
}

bool IsSpaceOrControl(char16_t c) { return c <= u' '; }

}  // namespace

std::u16string EscapeScriptString(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\'': out += u"\\'"; break;
      case u'\b': out += u"\\b"; break;
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\v': out += u"\\v"; break;
      case u'\f': out += u"\\f"; break;
      case u'\r': out += u"\\r"; break;
      // Backslash and 0 before a digit would read as an octal escape (U+0000 then 1 as U+0001).
      case 0: out += i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9' ? u"\\u0000" : u"\\0"; break;
      default:
        if (c >= 1 && c <= 7) {
          out += u"\\u000";
          out += static_cast<char16_t>(u'0' + c);
        } else {
          out += c;
        }
    }
  }
  return out;
}

Variant EmptyParams() {
  SafeArrayVector array(0, 0);
  Variant v;
  v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  v.Ptr()->parray = array.Detach();
  return v;
}

bool JsonArrayToParams(const json::Value& array, Variant& out) {
  if (!array.Is(json::Kind::Array)) return false;
  SafeArrayVector result(0, static_cast<ULONG>(array.items.size()));
  for (std::size_t i = 0; i < array.items.size(); ++i) {
    const json::Value& item = array.items[i];
    Variant element = Variant::Null();
    if (item.Is(json::Kind::Object)) {
      LONG type = 0;
      const json::Value* typeMember = item.Find(u"paramType");
      if (!typeMember || !ReadInt(item, u"paramType", type)) return false;
      const json::Value* value = item.Find(u"paramValue");
      std::u16string text;
      if (value) {
        if (value->Is(json::Kind::String) || value->Is(json::Kind::Number)) {
          text = value->text;
        } else if (!value->Is(json::Kind::Null)) {
          return false;
        }
      }
      element = type == VT_NULL ? Variant::Null() : ParamFromText(type, text);
    }
    result.Put(static_cast<LONG>(i), element);
  }
  Variant v;
  v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  v.Ptr()->parray = result.Detach();
  out = std::move(v);
  return true;
}

DecodedResult JsonObjectDecode(std::u16string_view jsonObject) {
  DecodedResult r;
  r.params = EmptyParams();
  // `data` may be the whole page: it is read into the BSTR the host receives in the end.
  Bstr dataString;
  auto allocate = [&](std::size_t length) -> char16_t* {
    if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) return nullptr;
    dataString = Bstr::Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    return dataString.Get() ? AsU16(dataString.Get()) : nullptr;
  };
  json::StringRoom room{u"data", allocate};
  std::optional<json::Value> root = json::Parse(jsonObject, 512, &room);
  if (!root || !root->Is(json::Kind::Object)) return r;
  // An empty type names no operation: such a result stays untyped, like one without a type.
  json::Value* type = root->Find(u"type");
  if (!type || !type->Is(json::Kind::String) || type->text.empty()) return r;

  json::Value* name = root->Find(u"name");
  const json::Value* returnParams = root->Find(u"returnParams");
  LONG error = 0, customId = 0;
  bool wellFormed = name && name->Is(json::Kind::String) && ReadInt(*root, u"error", error) &&
                    ReadInt(*root, u"customId", customId) && (!returnParams || returnParams->Is(json::Kind::Bool));
  // Only a result that returns its params builds an array of its own; the others keep the empty
  // one the result starts with.
  Variant params;
  const bool ownParams = wellFormed && returnParams && returnParams->boolean;
  if (ownParams) {
    const json::Value* array = root->Find(u"params");
    wellFormed = array && JsonArrayToParams(*array, params);
  }
  if (!wellFormed) return r;

  bool extracted = true;
  Bstr data;
  if (json::Value* d = root->Find(u"data")) {
    switch (d->kind) {
      case json::Kind::String:
        data = room.taken ? std::move(dataString) : Bstr(d->text);
        r.dataIsString = true;
        break;
      case json::Kind::Number:
        data = Bstr(d->text);
        break;
      case json::Kind::Bool:
        data = Bstr(d->boolean ? u"true" : u"false");
        break;
      default: extracted = false;
    }
  }
  // The tree is dropped on return: its texts are taken over rather than copied.
  r.typeTag = std::move(type->text);
  r.name = std::move(name->text);
  r.error = error;
  r.customId = customId;
  if (ownParams) r.params = std::move(params);
  r.data = std::move(data);
  if (r.error == 0 && !extracted) {
    WriteLogLine(0, u"Error casting result " + r.typeTag + u" on data " + std::u16string(jsonObject));
    r.error = 2;
  }
  return r;
}

std::u16string DecodedResult::DataText() const {
  return dataIsString ? json::WriteString(data.View()) : std::u16string(data.View());
}

std::u16string DecodedResult::DecodedData() const {
  // As DecodeResultText gives it for a string (see there); a number or boolean is short.
  if (dataIsString) return data.View() == u"null" ? std::u16string() : data.Str();
  return DecodeResultText(data.View());
}

Bstr DecodedResult::TakeDecodedData() {
  if (!dataIsString || data.View() == u"null" || !data.Get()) return Bstr(std::u16string_view(DecodedData()));
  dataIsString = false;
  return std::move(data);
}

std::u16string DecodeResultText(std::u16string_view dataText) {
  std::optional<json::Value> value = json::Parse(dataText);
  if (!value) return {};
  // A string comes back from the steps below as its own value: written again, its escapes are
  // exactly the ones the pass turns back, and the quotes around it keep the trimming away from its
  // content. Only "null" is then left to empty.
  if (value->Is(json::Kind::String)) return value->text == u"null" ? std::u16string() : std::move(value->text);
  std::u16string text = json::Write(*value);

  // One pass over the escapes. A pair of backslashes is taken first, as one backslash, so that the
  // letter after it stays a letter; the other escapes become their characters and \uXXXX stays
  // as written. (Parking the pairs behind a marker text, then restoring them, would also turn any
  // copy of the marker in the page's own text into a backslash.)
  std::u16string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      const char16_t e = text[i + 1];
      const char16_t replacement = e == u'\\' ? u'\\' : e == u'b' ? u'\b' : e == u'n' ? u'\n' : e == u'f' ? u'\f' : e == u'r' ? u'\r'
                                   : e == u't' ? u'\t' : e == u'"' ? u'"' : e == u'/' ? u'/' : 0;
      if (replacement) {
        result += replacement;
        ++i;
        continue;
      }
    }
    result += text[i];
  }

  std::size_t first = 0, last = result.size();
  while (first < last && IsSpaceOrControl(result[first])) ++first;
  while (last > first && IsSpaceOrControl(result[last - 1])) --last;
  std::u16string trimmed = result.substr(first, last - first);
  trimmed = StripOuterQuotes(trimmed);
  if (trimmed == u"null") return {};
  return trimmed;
}

std::u16string StripOuterQuotes(std::u16string_view text) {
  if (text.size() >= 2 && text.front() == text.back() && (text.front() == u'"' || text.front() == u'\''))
    return std::u16string(text.substr(1, text.size() - 2));
  return std::u16string(text);
}

std::u16string ParamsToScriptMember(const VARIANT& params) {
  std::u16string out = u"params:[";
  const VARIANT* v = &params;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  SAFEARRAY* array = nullptr;
  if ((v->vt & VT_ARRAY) && (v->vt & VT_TYPEMASK) == VT_VARIANT)
    array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  if (array && SafeArrayGetDim(array) == 1) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      Variant element;
      if (FAILED(SafeArrayGetElement(array, &i, element.ReleaseAndGetAddressOf()))) continue;
      if (i > lower) out += u',';
      VARTYPE type = element.Type() & VT_TYPEMASK;
      out += u"{paramType:" + Utf8ToUtf16(std::to_string(type)) + u",paramValue:";
      AppendParamValue(out, element.Get());
      out += u'}';
    }
  }
  out += u']';
  return out;
}

}  // namespace lumiq::scripting
