#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/oledate.h"
#include "scripting/ScriptCodec.h"

using namespace lumiq;
using namespace lumiq::scripting;

namespace {

// Reads the array pointer without looking at the type, so v must hold an array. A null pointer
// counts as no elements.
ULONG Count(const Variant& v) { return v.Get().parray ? v.Get().parray->rgsabound[0].cElements : 0; }

Variant Element(const Variant& array, LONG i) {
  Variant out;
  // The index is a by-value parameter because the call needs its address. If the call fails, for
  // example on an index out of range, out stays empty and the caller's type check fails.
  SafeArrayGetElement(array.Get().parray, &i, out.ReleaseAndGetAddressOf());
  return out;
}

Variant Array(std::initializer_list<Variant> items, LONG lower = 0) {
  SafeArrayVector a(lower, static_cast<ULONG>(items.size()));
  // Indexes start at the lower bound, so nine items from -2 occupy -2 to 6.
  LONG i = lower;
  for (const Variant& item : items) a.Put(i++, item);
  Variant v;
  v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  v.Ptr()->parray = a.Detach();
  return v;
}

}  // namespace

TEST(EscapeScriptString, EscapesInOrderAndLeavesTheRest) {
  // Backslashes from the input are doubled, but those added for other characters are not: a"b\c
  // becomes a\"b\\c. U+0001 and U+0007 get the four-digit form, while U+000E, U+001F, the line
  // separators and letters beyond ASCII pass through unchanged.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a\"b\\c", u"a\\\"b\\\\c"},
      {u"ends\\", u"ends\\\\"},
      {u"it's", u"it\\'s"},
      {u"\b\t\n\v\f\r", u"\\b\\t\\n\\v\\f\\r"},
      {std::u16string(u"a\0b", 3), u"a\\0b"},
      // Before a digit U+0000 is written in full, so that it cannot read as an octal escape.
      {std::u16string(u"a\0" u"1\0" u"9\0", 6), u"a\\u00001\\u00009\\0"},
      {u"\x01\x07", u"\\u0001\\u0007"},
      {u"\x0e\x1f\u2028\u2029\u00e9\u4e2d", u"\x0e\x1f\u2028\u2029\u00e9\u4e2d"},
      {u"\\n", u"\\\\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeScriptString(c.in), c.out);
}

TEST(JsonObjectDecode, ReadsTypedResults) {
  DecodedResult r = JsonObjectDecode(
      uR"({"data":"va\"l\/ue","name":"user","error":0,"customId":7,"params":[],"returnParams":false,"type":"get-element-by-id"})");
  EXPECT_EQ(r.typeTag, u"get-element-by-id");
  EXPECT_EQ(r.name, u"user");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.customId, 7);
  EXPECT_EQ(r.DataText(), uR"("va\"l\/ue")");
  EXPECT_EQ(Count(r.params), 0u);
  EXPECT_EQ(DecodeResultText(r.DataText()), u"va\"l/ue");
  EXPECT_EQ(r.DecodedData(), u"va\"l/ue");
}

TEST(JsonObjectDecode, DataTextForms) {
  struct Case {
    std::u16string data;
    std::u16string text;
    LONG error;
  } cases[] = {
      {u"42", u"42", 0},
      {u"-1.50e3", u"-1.50e3", 0},  // digits as the page wrote them
      {u"true", u"true", 0},
      {u"null", u"", 2},
      {u"{}", u"", 2},
      {u"[1]", u"", 2},
  };
  for (const Case& c : cases) {
    DecodedResult r = JsonObjectDecode(u"{\"type\":\"current-html\",\"name\":\"\",\"error\":0,\"data\":" + c.data + u"}");
    EXPECT_EQ(r.typeTag, u"current-html");
    EXPECT_EQ(r.DataText(), c.text) << Utf16ToUtf8(c.data);
    EXPECT_EQ(r.error, c.error) << Utf16ToUtf8(c.data);
  }
  DecodedResult missing = JsonObjectDecode(uR"({"type":"current-html","name":"","error":1})");
  EXPECT_EQ(missing.DataText(), u"");
  EXPECT_EQ(missing.error, 1);
}

TEST(JsonObjectDecode, UntypedOrMalformedResultsHaveNoTag) {
  for (const std::u16string& text : std::vector<std::u16string>{u"", u"null", u"\"current-html\"", u"42", u"{", u"{\"data\":\"x\"}",
                              u"{\"type\":5,\"name\":\"\"}", u"{\"type\":\"current-html\"}",
                              u"{\"type\":\"\",\"name\":\"n\",\"error\":0,\"customId\":7,\"data\":1}",
                              u"{\"type\":\"current-html\",\"name\":3}",
                              u"{\"type\":\"current-html\",\"name\":\"\",\"error\":\"0\"}",
                              u"{\"type\":\"current-html\",\"name\":\"\",\"error\":1.5}",
                              u"{\"type\":\"current-html\",\"name\":\"\",\"error\":1e40}",
                              u"{\"type\":\"current-html\",\"name\":\"\",\"returnParams\":1}",
                              u"{\"type\":\"x\",\"name\":\"\",\"returnParams\":true,\"params\":{}}",
                              u"{\"type\":\"x\",\"name\":\"\",\"returnParams\":true}",
                              u"{\"type\":\"x\",\"name\":\"\",\"returnParams\":true,\"params\":[{\"paramValue\":1}]}",
                              u"{\"type\":\"x\",\"name\":\"\",\"returnParams\":true,\"params\":[{\"paramType\":8,\"paramValue\":[]}]}",
                              std::u16string(100000, u'[')}) {
    DecodedResult r = JsonObjectDecode(text);
    EXPECT_TRUE(r.typeTag.empty()) << Utf16ToUtf8(text.substr(0, 80));
    EXPECT_TRUE(r.name.empty() && r.data.Empty()) << Utf16ToUtf8(text.substr(0, 80));
    EXPECT_EQ(Count(r.params), 0u);
  }
}

// The data string is read straight into the host's BSTR: it must read as the parser reads it
// into a value, escapes, repeated and nested members and malformed strings included.
TEST(JsonObjectDecode, DataReadsAsTheParserReadsIt) {
  const std::u16string head = u"{\"type\":\"t\",\"name\":\"\",";
  const std::u16string datas[] = {
      uR"("data":"")",
      uR"("data":"plain")",
      uR"("data":"a\"b\\c\/d\b\f\n\r\t")",
      uR"("data":"\u0041\ud800\udc00\udfff\u0000x")",
      uR"("data":"\\u0041")",
      uR"("data":"first","data":"second")",
      uR"("data":1,"data":"second")",
      uR"("inner":{"data":"nested"},"data":"top")",
      uR"("data":"\u12")",
      uR"("data":"\u12"})",
      uR"("data":"\x")",
      uR"("data":"\u")",
      uR"("data":"\")",
      uR"("data":"unterminated)",
      uR"("data":"\u"")",
  };
  for (const std::u16string& data : datas) {
    const std::u16string text = head + data + u"}";
    const std::optional<json::Value> tree = json::Parse(text);
    const DecodedResult r = JsonObjectDecode(text);
    EXPECT_EQ(r.typeTag.empty(), !tree) << Utf16ToUtf8(text);
    if (!tree) continue;
    const json::Value* d = tree->Find(u"data");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(r.DataText(), d->Is(json::Kind::String) ? json::WriteString(d->text) : d->text) << Utf16ToUtf8(text);
  }
}

TEST(JsonObjectDecode, ParamsOfEveryType) {
  DecodedResult r = JsonObjectDecode(
      uR"({"type":"anonymous-function","name":"","error":0,"customId":3,"returnParams":true,"data":1,"params":[)"
      uR"({"paramType":1,"paramValue":null},{"paramType":3,"paramValue":42},{"paramType":8,"paramValue":"abc"},)"
      uR"({"paramType":11,"paramValue":"true"},{"paramType":11,"paramValue":"True"},)"
      uR"({"paramType":7,"paramValue":"2024-01-31T10:20:30.000Z"},{"paramType":14,"paramValue":"1.2345"},)"
      uR"({"paramType":5,"paramValue":2.5},"not an object",{"paramType":3,"paramValue":"x"}]})");
  ASSERT_EQ(r.typeTag, u"anonymous-function");
  // Elements that cannot be read as declared still keep their place, so the indexes match what the
  // page sent.
  ASSERT_EQ(Count(r.params), 10u);
  EXPECT_EQ(Element(r.params, 0).Type(), VT_NULL);
  EXPECT_EQ(Element(r.params, 1).Type(), VT_I4);
  EXPECT_EQ(Element(r.params, 1).Get().lVal, 42);
  EXPECT_EQ(Element(r.params, 2).Type(), VT_BSTR);
  EXPECT_EQ(Element(r.params, 3).Get().boolVal, VARIANT_TRUE);
  // Only the exact lower-case text counts as true, so "True" reads as false.
  EXPECT_EQ(Element(r.params, 4).Get().boolVal, VARIANT_FALSE);
  Variant date = Element(r.params, 5);
  ASSERT_EQ(date.Type(), VT_DATE);
  EXPECT_EQ(DateToIso8601(date.Get().date), u"2024-01-31T10:20:30.000Z");
  EXPECT_EQ(Element(r.params, 6).Type(), VT_CY);
  // Type code 14 is a decimal, yet it arrives as currency: 1.2345 is 12345 ten-thousandths.
  EXPECT_EQ(Element(r.params, 6).Get().cyVal.int64, 12345);
  EXPECT_EQ(Element(r.params, 7).Get().dblVal, 2.5);
  // An array entry that is not an object becomes null.
  EXPECT_EQ(Element(r.params, 8).Type(), VT_NULL);
  // A value that does not convert to its declared type stays readable rather than lost.
  EXPECT_EQ(Element(r.params, 9).Type(), VT_BSTR);
}

TEST(DecodeResultText, Cases) {
  // The quoted word null gives an empty string, as does text that is not JSON, while a bare number
  // or boolean comes back as written. A raw control character inside a string is accepted,
  // although strict JSON would want it escaped.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"\"null\"", u""},
      {u"\"  padded  \"", u"  padded  "},
      {u"\"a\\\\nb\"", u"a\\nb"},  // a backslash and n stay two characters
      {u"\"\\\\\\\\\\\\\"", u"\\\\\\"},  // three backslashes
      {u"\"a^3$&8(*^b\\\\c\"", u"a^3$&8(*^b\\c"},  // any text of the page's own comes back as it was
      {u"\"line\\nbreak\"", u"line\nbreak"},
      {u"\"\x01\"", u"\x01"},
      {u"\"\\u0041\"", u"A"},
      {u"\"'quoted'\"", u"'quoted'"},  // one pair only
      {u"42", u"42"},
      {u"true", u"true"},
      {u"not json", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeResultText(c.in), c.out) << Utf16ToUtf8(c.in);
}

// The decoding spelled out step by step: write the value again, turn the writer's escapes back,
// trim, strip one pair of quotes, empty a "null".
std::u16string DecodedStepByStep(std::u16string_view dataText) {
  std::optional<json::Value> value = json::Parse(dataText);
  if (!value) return {};
  const std::u16string written = json::Write(*value);
  std::u16string text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    static constexpr std::u16string_view kEscaped = u"\\bnfrt\"/", kUnits = u"\\\b\n\f\r\t\"/";
    const std::size_t k = i + 1 < written.size() && written[i] == u'\\' ? kEscaped.find(written[i + 1]) : kEscaped.npos;
    if (k != kEscaped.npos) ++i;
    text += k != kEscaped.npos ? kUnits[k] : written[i];
  }
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  const std::u16string stripped = StripOuterQuotes(text.substr(first, last - first));
  return stripped == u"null" ? std::u16string() : stripped;
}

// Whatever the page's text holds, the decoded text is what the steps give.
TEST(DecodeResultText, GivesWhatTheStepsGive) {
  const std::u16string strings[] = {
      u"",
      u"null",
      u"nul",
      u"  spaced \t\r\n",
      u"\x01\x1f edge controls \x1f",
      std::u16string(u"\0nul\0", 5),
      u"\"inner quotes\"",
      u"'single'",
      u"\\",
      u"\\\"",
      u"a\\nb",
      u"/\\/",
      u"\b\f",
      u"\xD800 lone \xDC00",
      u"\U0001F600 pair",
      u"^3$&8(*^",
      u"\u2028\u00e9",
  };
  std::vector<std::u16string> inputs;
  for (const std::u16string& s : strings) {
    inputs.push_back(json::WriteString(s));
    inputs.push_back(u" " + json::WriteString(s) + u"\n");
  }
  for (const char16_t* other : {u"[\" a \",1]", u"{\"k\":\"\\n\"}", u"null", u" 42 ", u"-1.5e3", u"false",
                                u"[\"null\"]", u"\"unterminated", u"\"\\u00\""})
    inputs.push_back(other);
  for (const std::u16string& in : inputs) EXPECT_EQ(DecodeResultText(in), DecodedStepByStep(in)) << Utf16ToUtf8(in);
  // A result's data decodes the same way, also where the document takes it straight from the result.
  for (const std::u16string& s : strings) {
    DecodedResult r = JsonObjectDecode(u"{\"type\":\"t\",\"name\":\"\",\"data\":" + json::WriteString(s) + u"}");
    EXPECT_EQ(r.DataText(), json::WriteString(s)) << Utf16ToUtf8(s);
    EXPECT_EQ(r.DecodedData(), DecodedStepByStep(json::WriteString(s))) << Utf16ToUtf8(s);
    EXPECT_EQ(r.TakeDecodedData().Str(), DecodedStepByStep(json::WriteString(s))) << Utf16ToUtf8(s);
  }
  for (const char16_t* data : {u"42", u"-1.5e3", u"true", u"false"}) {
    DecodedResult r = JsonObjectDecode(u"{\"type\":\"t\",\"name\":\"\",\"data\":" + std::u16string(data) + u"}");
    EXPECT_EQ(r.DecodedData(), DecodedStepByStep(data)) << Utf16ToUtf8(data);
    EXPECT_EQ(r.TakeDecodedData().Str(), DecodedStepByStep(data)) << Utf16ToUtf8(data);
  }
}

TEST(StripOuterQuotes, OnlyMatchingPairs) {
  EXPECT_EQ(StripOuterQuotes(u"\"a\""), u"a");
  EXPECT_EQ(StripOuterQuotes(u"'a'"), u"a");
  EXPECT_EQ(StripOuterQuotes(u"\"a'"), u"\"a'");
  // A lone quote is both first and last character, so it must not be taken for a pair.
  EXPECT_EQ(StripOuterQuotes(u"\""), u"\"");
  // Only the outer pair goes. The escape inside is left for another step to undo.
  EXPECT_EQ(StripOuterQuotes(u"\"\\\"\""), u"\\\"");
}

TEST(ParamsToScriptMember, WritesEveryTypeAndAnyLowerBound) {
  // The third field is the day of the week, so the 0 is not part of the date and 31 is the day.
  SYSTEMTIME st{2024, 1, 0, 31, 10, 20, 30, 0};
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
  CY cy;
  cy.int64 = 12345;
  Variant currency;
  currency.Ptr()->vt = VT_CY;
  currency.Ptr()->cyVal = cy;
  Variant params = Array({Variant::FromI4(5), Variant::FromString(u"a\"b\nparams"), Variant::Null(),
                          Variant::FromBool(true), Variant::FromDate(date), Variant::FromDouble(0.1), currency,
                          Variant::FromI8(-9007199254740993LL), Variant()},
                         -2);
  // Dates are written here with a Z and no zone shift, unlike in the call arguments, and booleans
  // are quoted. The large integer keeps its last digit, which a double would lose.
  EXPECT_EQ(ParamsToScriptMember(params.Get()),
            u"params:[{paramType:3,paramValue:5},{paramType:8,paramValue:\"a\\\"b\\nparams\"},"
            u"{paramType:1,paramValue:null},{paramType:11,paramValue:\"true\"},"
            u"{paramType:7,paramValue:\"2024-01-31T10:20:30.000Z\"},{paramType:5,paramValue:0.1},"
            u"{paramType:6,paramValue:1.2345},{paramType:20,paramValue:-9007199254740993},"
            u"{paramType:0,paramValue:null}]");
  // The script goes to the engine as a zero-terminated string: U+0000 must not appear in it.
  EXPECT_EQ(ParamsToScriptMember(Array({Variant::FromString(std::u16string(u"x\0y\0", 4))}, 0).Get()),
            u"params:[{paramType:8,paramValue:\"x\\u0000y\\u0000\"}]");
  // A value that is not an array gives an empty list, so the member is still there.
  EXPECT_EQ(ParamsToScriptMember(Variant::FromI4(1).Get()), u"params:[]");
  EXPECT_EQ(ParamsToScriptMember(EmptyParams().Get()), u"params:[]");
}

TEST(IsoDates, ParamDatesRoundTripAndOffsetsGiveUtc) {
  std::optional<DATE> d = DateFromIso8601(u"1899-12-29T06:00:00.000Z");
  ASSERT_TRUE(d);
  // Day zero is 1899-12-30. Before it the whole part counts days back, but the fraction still
  // counts forward from midnight, so 06:00 on the 29th is -1.25 and not -0.75.
  EXPECT_DOUBLE_EQ(*d, -1.25);
  EXPECT_EQ(DateToIso8601(*d), u"1899-12-29T06:00:00.000Z");
  d = DateFromIso8601(u"2024-01-31T12:20:30.5+02:00");
  ASSERT_TRUE(d);
  EXPECT_EQ(DateToIso8601(*d), u"2024-01-31T10:20:30.500Z");
  // Two hours back from 01:00 on day zero crosses midnight. Plain subtraction would give about
  // -0.04, which reads as 01:00 on day zero again, so the negative form has to be handled.
  d = DateFromIso8601(u"1899-12-30T01:00:00+02:00");
  ASSERT_TRUE(d);
  EXPECT_EQ(DateToIso8601(*d), u"1899-12-29T23:00:00.000Z");
  // A year alone, a month or hour out of range, an unreadable time and trailing text are each
  // refused outright, with no partly read date.
  for (const std::u16string& bad : std::vector<std::u16string>{u"", u"2024", u"2024-13-01", u"2024-01-31T25:00", u"2024-01-31Tx", u"2024-01-31T10:20Zjunk"})
    EXPECT_FALSE(DateFromIso8601(bad)) << Utf16ToUtf8(bad);
}
