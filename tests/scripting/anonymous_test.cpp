/*
 * Follows an anonymous script function from its VARIANT parameters to its result. Parameters are
 * turned into script text, a fake host takes the script and posts a scripted JSON answer to the
 * thread queue, and the document decodes that answer for an event sink or a synchronous caller.
 * The earlier tests call the text and decoding functions directly, while those on the Document
 * fixture go through the document. There, Bind must come before a call meant to reach the host,
 * Connect before an event can be recorded, and the queue must run before a result arrives.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "platform/oledate.h"
#include "platform/queue.h"
#include "scripting/AnonymousFunction.h"
#include "scripting/LumiqDocument.h"

using namespace lumiq;
using namespace lumiq::scripting;

namespace {

// A control stand-in that answers every script with the completion the test scripted, through the
// thread queue as the engine does.
class FakeHost : public ComObject<FakeHost, ILumiqDocumentHost> {
 public:
  // Left empty, the script is still recorded but nothing is posted, which is how a test gets a
  // call that is never answered.
  std::function<std::u16string(const std::u16string& script)> answer;
  // Filled before the answer is worked out, so its size tells whether a call got as far as the
  // host.
  std::vector<std::u16string> scripts;

  HRESULT RunDocumentScript(std::u16string_view script) override {
    scripts.emplace_back(script);
    if (answer) {
      std::u16string json = answer(scripts.back());
      // The task holds a weak handle and its own copy of the JSON, so it depends on neither the
      // host nor the life of the document. If the handle no longer resolves when the task runs,
      // the result is dropped.
      auto weak = document_;
      PostTask([weak, json] {
        if (TLumiqDocument* doc = Resolve(weak)) DispatchDocumentResult(*doc, JsonObjectDecode(json));
      });
    }
    // Success is returned even when no answer will follow, so a silent page shows up as a time-out
    // and not as a failed start.
    return S_OK;
  }
  void assignDocumentCallBack(TLumiqDocument* document) override { document_ = document->Weak(); }
  LONG IsProcessingEvent() override { return 0; }
  bool IsFrameHost() override { return false; }
  std::weak_ptr<ILumiqDocumentHost*> WeakHost() override { return anchor_.Weak(); }

 private:
  WeakAnchor<ILumiqDocumentHost> anchor_{this};
  std::weak_ptr<TLumiqDocument*> document_;
};

// Records each event under its dispatch id. Type information and name lookup are refused, so the
// source has to call Invoke with numeric ids.
class Sink : public ComObject<Sink, IDispatch> {
 public:
  std::vector<std::pair<DISPID, std::vector<Variant>>> events;
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    std::vector<Variant> args;
    // DISPPARAMS holds arguments last to first, so the walk runs downwards and args[0] becomes the
    // first declared parameter. With four arguments it visits 3, 2, 1, 0. Testing before the
    // decrement ends the loop at zero without wrapping the unsigned index.
    for (UINT i = p->cArgs; i-- > 0;) args.emplace_back(p->rgvarg[i]);
    events.emplace_back(id, std::move(args));
    return S_OK;
  }
  bool QueryOther(REFIID riid, void** ppv) {
    // The event interface is reached through plain IDispatch, so its id is answered with that
    // pointer. Any other id is refused.
    if (riid != DIID_ILumiqDocumentEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
};

// Builds the array of VARIANT in which parameters travel. Indexes start at lowerBound, so three
// values with a bound of 5 sit at 5, 6 and 7. An empty vector gives an array with no elements,
// which is not the same as an empty Variant.
Variant Params(std::vector<Variant> values, LONG lowerBound = 0) {
  SafeArrayVector array(lowerBound, static_cast<ULONG>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) array.Put(lowerBound + static_cast<LONG>(i), values[i]);
  Variant v;
  v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  // Detach gives the array up, leaving the Variant as its holder.
  v.Ptr()->parray = array.Detach();
  return v;
}

// Takes the raw currency count in ten-thousandths: 123400 stands for 12.34 and -2500 for -0.25.
Variant Currency(LONGLONG scaled) {
  Variant v;
  v.Ptr()->vt = VT_CY;
  v.Ptr()->cyVal.int64 = scaled;
  return v;
}

// Goes through text to get a decimal. A failed conversion is reported but does not stop the test.
Variant Decimal(std::u16string_view text) {
  Variant v = Variant::FromString(text);
  EXPECT_EQ(v.ChangeType(VT_DECIMAL), S_OK);
  return v;
}

// Reaches types by converting from text, for example VT_UI1 from "200".
Variant Of(VARTYPE type, std::u16string_view text) {
  Variant v = Variant::FromString(text);
  EXPECT_EQ(v.ChangeType(type), S_OK);
  return v;
}

// Runs body with the process's time zone set to zone, restoring the previous one afterwards.
void WithTimeZone(const char* zone, const std::function<void()>& body) {
  const char* previous = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // that pointer is only tested for null.
  std::string saved = previous ? previous : "";
  setenv("TZ", zone, 1);
  // The C library takes up the changed variable through tzset, so it is called after setting the
  // zone and again after restoring it.
  tzset();
  body();
  // An unset TZ and an empty one mean different things, so a variable that was absent is removed
  // again.
  if (previous) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

DATE DateOf(std::u16string_view iso) {
  std::optional<DATE> d = DateFromIso8601(iso);
  EXPECT_TRUE(d.has_value());
  return d.value_or(0);
}

// A value's text form, for comparing values of one type.
std::u16string Text(const Variant& v) {
  // Null has no string conversion, so it gets a marker of its own that keeps it apart from an
  // empty string.
  if (v.Type() == VT_NULL) return u"<null>";
  if (v.Type() == VT_DATE) return DateToIso8601(v.Get().date);
  // The conversion works on a copy, leaving the compared value with its own type.
  Variant copy = v;
  if (FAILED(copy.ChangeType(VT_BSTR))) return u"<none>";
  // The length is passed explicitly so that a U+0000 inside the string does not cut it short.
  return std::u16string(copy.Get().bstrVal, SysStringLen(copy.Get().bstrVal));
}

// What the engine hands back for a script result: the same object with its keys quoted.
std::u16string AsReturnedJson(std::u16string member) {
  for (std::u16string_view key : {u"paramType", u"paramValue", u"params"}) {
    std::u16string from = std::u16string(key) + u":";
    // The step is the length of the key and its colon plus the two quotes just added, so the
    // search goes on behind the replaced text. For example {paramType:3 becomes {"paramType":3.
    for (std::size_t at = 0; (at = member.find(from, at)) != std::u16string::npos; at += from.size() + 2) {
      // A key stands at the start or right after a brace or comma. A match after any other
      // character belongs to a value and stays unquoted.
      if (at > 0 && member[at - 1] != u'{' && member[at - 1] != u',') continue;
      member.replace(at, from.size(), u"\"" + std::u16string(key) + u"\":");
    }
  }
  // The envelope says returnParams is true, a form for which the decoder demands a params array.
  return u"{\"data\":1,\"name\":\"\",\"error\":0,\"customId\":3,\"type\":\"anonymous-function\",\"returnParams\":true," +
         member + u"}";
}

}  // namespace

TEST(AnonymousScript, TheScriptTextIsTheTemplate) {
  // The id appears only in the closing call. The data member first holds the function and is then
  // overwritten by its return value, and error stays 1 until that call has come back. An empty
  // Variant gives an empty params list and a call without arguments.
  std::u16string script = BuildAnonymousFunctionScript(-7, Variant().Get(), u"function () { return 1 + 1; }", false);
  EXPECT_EQ(script,
            u"function LumiqAnonymousFunction(Id) {\r\n"
            u"  let result = { data : function () { return 1 + 1; },\r\n"
            u"             name : \"\",\r\n"
            u"             error : 1,\r\n"
            u"             customId : Id,\r\n"
            u"             type : \"anonymous-function\",\r\n"
            u"             returnParams : false,\r\n"
            u"             params:[]\r\n"
            u"           }\r\n"
            u"  result.data = result.data();\r\n"
            u"  result.error = 0;\r\n"
            u"  return result;\r\n"
            u"}\r\n"
            u"LumiqAnonymousFunction(-7);");

  // Parameters are written twice, in the params member with their type codes and as plain
  // arguments of the call. The quote in the string has to be escaped in both places.
  Variant params = Params({Variant::FromI4(5), Variant::FromString(u"a\"b")});
  script = BuildAnonymousFunctionScript(12, params.Get(), u"(x, s) => s + x", true);
  EXPECT_NE(script.find(u"returnParams : true,\r\n"), std::u16string::npos);
  EXPECT_NE(script.find(u"params:[{paramType:3,paramValue:5},{paramType:8,paramValue:\"a\\\"b\"}]\r\n"),
            std::u16string::npos);
  EXPECT_NE(script.find(u"result.data(5,\"a\\\"b\");"), std::u16string::npos);
  EXPECT_TRUE(script.ends_with(u"\r\nLumiqAnonymousFunction(12);"));
}

TEST(AnonymousScript, EachTypeAsACallArgument) {
  // Declared before byRef, which points at it, so that the target outlives the reference.
  Variant byRefTarget = Variant::FromI4(9);
  Variant byRef;
  byRef.Ptr()->vt = VT_BYREF | VT_VARIANT;
  byRef.Ptr()->pvarVal = byRefTarget.Ptr();
  struct Case {
    Variant value;
    std::u16string_view text;
  };
  // Integers keep all their digits: 9007199254740993 is 2^53 + 1, which a double cannot hold.
  // Singles are written with up to seven significant digits and doubles with up to fifteen, so one
  // third ends after fifteen threes. Very large and very small values take an exponent. An empty
  // value and the missing-argument error both become undefined, while another error code becomes
  // null.
  const Case cases[] = {
      {Variant::Null(), u"null"},
      {Of(VT_I2, u"-12"), u"-12"},
      {Variant::FromI4(-2147483647 - 1), u"-2147483648"},
      {Of(VT_I1, u"-5"), u"-5"},
      {Of(VT_UI1, u"200"), u"200"},
      {Of(VT_UI2, u"65535"), u"65535"},
      {Variant::FromUI4(4294967295u), u"4294967295"},
      {Variant::FromI8(-9007199254740993LL), u"-9007199254740993"},
      {Variant::FromUI8(18446744073709551615ULL), u"18446744073709551615"},
      {Of(VT_INT, u"-2147483648"), u"-2147483648"},
      {Of(VT_UINT, u"4294967295"), u"4294967295"},
      {Variant::FromSingle(1.5f), u"1.5"},
      {Variant::FromSingle(0.1f), u"0.1"},
      {Variant::FromSingle(3.14159265f), u"3.141593"},
      {Variant::FromDouble(0.1), u"0.1"},
      {Variant::FromDouble(-2.5), u"-2.5"},
      {Variant::FromDouble(100), u"100"},
      {Variant::FromDouble(1e20), u"1E20"},
      {Variant::FromDouble(1.5e-7), u"1.5E-7"},
      {Variant::FromDouble(0.0001), u"0.0001"},
      {Variant::FromDouble(123456789012345.0), u"123456789012345"},
      {Variant::FromDouble(1.0 / 3.0), u"0.333333333333333"},
      {Decimal(u"12.5"), u"12.5"},
      {Currency(123400), u"12.34"},
      {Currency(-2500), u"-0.25"},
      {Currency(1000000), u"100"},
      {Variant::FromString(u"a\"b\\c\n"), u"\"a\\\"b\\\\c\\n\""},
      {Variant::FromString(u" padded "), u"\" padded \""},
      {Variant::FromBool(true), u"true"},
      {Variant::FromBool(false), u"false"},
      {Variant(), u"undefined"},
      {Variant::FromError(DISP_E_PARAMNOTFOUND), u"undefined"},
      {Variant::FromError(E_FAIL), u"null"},
      {byRef, u"9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParamToArgument(c.value.Get()), c.text) << Utf16ToUtf8(c.text);
}

// The clock time of the DATE is written unchanged and only the suffix follows the zone. A zero
// offset is written as Z and not as +00:00.
TEST(AnonymousScript, DatesAreLocalTimeWithTheZoneOffset) {
  const DATE date = DateOf(u"2024-01-31T10:20:30.250");
  WithTimeZone("UTC0", [&] {
    EXPECT_EQ(ParamToArgument(Variant::FromDate(date).Get()), u"Date.parse(\"2024-01-31T10:20:30.250Z\")");
  });
  // POSIX zone strings count hours west of Greenwich as positive, so XST-2 lies two hours east and
  // gives +02:00.
  WithTimeZone("XST-2", [&] {
    EXPECT_EQ(ParamToArgument(Variant::FromDate(date).Get()), u"Date.parse(\"2024-01-31T10:20:30.250+02:00\")");
  });
  // The same rule makes 3:30 a western zone, with minutes that must survive in the offset: -03:30.
  WithTimeZone("YST3:30", [&] {
    EXPECT_EQ(ParamToArgument(Variant::FromDate(date).Get()), u"Date.parse(\"2024-01-31T10:20:30.250-03:30\")");
  });
}

// A typed array (not an array of VARIANT) as one parameter element, by value or by reference.
Variant TypedArray(VARTYPE type, bool byRef, SAFEARRAY*& holder) {
  // The caller owns holder in both forms and must destroy it.
  holder = SafeArrayCreateVector(type, 0, 2);
  Variant v;
  if (byRef) {
    v.Ptr()->vt = VT_BYREF | VT_ARRAY | type;
    // The Variant points at the caller's variable itself, so holder must stay alive and in place
    // while the Variant is read.
    v.Ptr()->pparray = &holder;
  } else {
    v.Ptr()->vt = VT_ARRAY | type;
    // By value the Variant gets its own copy, so destroying holder does not touch it.
    SafeArrayCopy(holder, &v.Ptr()->parray);
  }
  return v;
}

TEST(AnonymousScript, ArrayElementsGoToThePageAsNullInBothPlaces) {
  for (VARTYPE type : {VARTYPE(VT_I8), VARTYPE(VT_BSTR), VARTYPE(VT_I4), VARTYPE(VT_VARIANT)}) {
    for (bool byRef : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (byRef ? " by reference" : ""));
      SAFEARRAY* holder = nullptr;
      Variant params = Params({Variant::FromI4(1), TypedArray(type, byRef, holder), Variant::FromI4(2)});
      EXPECT_EQ(ParamsToArgumentList(params.Get()), u"1,null,2");
      // The type code is that of the elements alone, without the array and reference flags: 20 for
      // an array of VT_I8 in either form.
      EXPECT_EQ(ParamsToScriptMember(params.Get()), u"params:[{paramType:3,paramValue:1},{paramType:" +
                                                        Utf8ToUtf16(std::to_string(type)) +
                                                        u",paramValue:null},{paramType:3,paramValue:2}]");
      // A by-reference element still reads through holder, so the array is freed only after both
      // texts have been made.
      SafeArrayDestroy(holder);
    }
  }
}

TEST(AnonymousScript, EmptySlotsAreUndefinedAndAnyLowerBoundWorks) {
  Variant params = Params({Variant::FromI4(1), Variant(), Variant::FromBool(true)}, 5);
  EXPECT_EQ(ParamsToArgumentList(params.Get()), u"1,undefined,true");
  // The params member keeps the empty element as its type code with no value.
  EXPECT_EQ(ParamsToScriptMember(params.Get()),
            u"params:[{paramType:3,paramValue:1},{paramType:0,paramValue:null},{paramType:11,paramValue:\"true\"}]");
  // A value that is not an array gives no arguments, just as an array without elements does.
  EXPECT_EQ(ParamsToArgumentList(Variant::FromI4(3).Get()), u"");
  EXPECT_EQ(ParamsToArgumentList(Params({}).Get()), u"");
}

TEST(AnonymousScript, EachParameterTypeComesBackThroughTheDecoder) {
  const DATE date = DateOf(u"2024-01-31T10:20:30.000");
  struct Case {
    Variant sent;
    VARTYPE back;
  };
  const Case cases[] = {
      {Variant::Null(), VT_NULL},
      {Variant::FromI4(5), VT_I4},
      {Of(VT_I2, u"-3"), VT_I2},
      {Variant::FromI8(-1234567890123LL), VT_I8},
      {Of(VT_INT, u"-7"), VT_INT},
      {Of(VT_UINT, u"7"), VT_UINT},
      {Variant::FromDouble(2.5), VT_R8},
      {Variant::FromSingle(0.5f), VT_R4},
      {Currency(123400), VT_CY},
      {Variant::FromDate(date), VT_DATE},
      {Variant::FromString(u"a\"b\\ c"), VT_BSTR},
      {Variant::FromBool(true), VT_BOOL},
      {Variant::FromBool(false), VT_BOOL},
  };
  for (const Case& c : cases) {
    Variant params = Params({c.sent});
    // Completes the loop: the value is written as a script member, its keys are quoted as the
    // engine would, and the decoder reads it back.
    DecodedResult r = JsonObjectDecode(AsReturnedJson(ParamsToScriptMember(params.Get())));
    // An empty tag means the decoder rejected the result, and then there would be no element to
    // read below.
    ASSERT_EQ(r.typeTag, u"anonymous-function");
    LONG index = 0;
    Variant back;
    ASSERT_EQ(SafeArrayGetElement(r.params.Get().parray, &index, back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(back.Type(), c.back) << c.sent.Type();
    // The type is compared separately because equal text alone would not tell VT_I2 from VT_I4.
    EXPECT_EQ(Text(back), Text(c.sent)) << c.sent.Type();
  }
  // Decimals travel as their digits and come back as currency.
  Variant params = Params({Decimal(u"12.5")});
  DecodedResult r = JsonObjectDecode(AsReturnedJson(ParamsToScriptMember(params.Get())));
  LONG index = 0;
  Variant back;
  ASSERT_EQ(SafeArrayGetElement(r.params.Get().parray, &index, back.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(back.Type(), VT_CY);
  // 12.5 in ten-thousandths is 125000.
  EXPECT_EQ(back.Get().cyVal.int64, 125000);
}

namespace {

struct Document : ::testing::Test {
  ComPtr<TLumiqDocument> doc = TLumiqDocument::Create();
  ComPtr<FakeHost> host = FakeHost::Make();
  ComPtr<Sink> sink = Sink::Make();
  // Bounds how long a synchronous call waits when the host gives no answer.
  void SetUp() override { doc->put_SynchronousTimeOut(200); }
  // The pointer is really an IUnknown passed under another type, so it may be used only for the
  // IUnknown methods. A failed assertion here leaves Bind but does not end the calling test.
  void Bind() { ASSERT_EQ(doc->BrowserDispatch(reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(host.Get()))), S_OK); }
  void Connect() {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(doc->FindConnectionPoint(DIID_ILumiqDocumentEvents, point.put()), S_OK);
    // The cookie is not kept, since no test here disconnects the sink.
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
  }
};

// Both data and params are inserted as raw JSON, so a string needs its own quotes, as in "\"x\"".
std::u16string Result(std::u16string_view data, int customId, bool returnParams, std::u16string_view params) {
  return u"{\"data\":" + std::u16string(data) + u",\"name\":\"\",\"error\":0,\"customId\":" +
         Utf8ToUtf16(std::to_string(customId)) + u",\"type\":\"anonymous-function\",\"returnParams\":" +
         (returnParams ? u"true" : u"false") + u",\"params\":" + std::u16string(params) + u"}";
}

}  // namespace

TEST_F(Document, StartErrors) {
  // Starting at -1 shows that the call really wrote the error.
  LONG error = -1;
  Variant none;
  // The HRESULT is S_OK even for a refused start, so the outcome has to be read from error: 1
  // without a host, 2 for an empty function text.
  EXPECT_EQ(doc->RunAnonymousFunction(1, none.Get(), Bstr(u"() => 1").Get(), &error), S_OK);
  EXPECT_EQ(error, 1);
  Bind();
  EXPECT_EQ(doc->RunAnonymousFunction(1, none.Get(), Bstr(u"").Get(), &error), S_OK);
  EXPECT_EQ(error, 2);
  EXPECT_TRUE(host->scripts.empty());
  // Blanks are not trimmed away, so this text counts as a function and is sent to the host.
  EXPECT_EQ(doc->RunAnonymousFunction(1, none.Get(), Bstr(u"  ").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(host->scripts.size(), 1u);
}

TEST_F(Document, TheEventCarriesIdDataErrorAndReturnedParams) {
  Bind();
  Connect();
  // Chooses the answer by the flag written into the script, so each result reflects the setting in
  // force when its script was built.
  host->answer = [](const std::u16string& script) {
    if (script.find(u"returnParams : true") != std::u16string::npos)
      return Result(u"\"x\"", 4, true, uR"([{"paramType":11,"paramValue":"true"},{"paramType":1,"paramValue":null}])");
    return Result(u"2", -7, false, u"[]");
  };
  LONG error = -1;
  Variant none;
  ASSERT_EQ(doc->RunAnonymousFunction(-7, none.Get(), Bstr(u"function () { return 1 + 1; }").Get(), &error), S_OK);
  ASSERT_EQ(error, 0);
  EXPECT_TRUE(host->scripts[0].ends_with(u"LumiqAnonymousFunction(-7);"));
  // Changed while the first answer is still queued. That answer was made from the earlier script,
  // so its event must still carry no parameters.
  doc->put_AnonymousFunctionReturnParams(VARIANT_TRUE);
  Variant params = Params({Variant::FromBool(true), Variant::Null()});
  ASSERT_EQ(doc->RunAnonymousFunction(4, params.Get(), Bstr(u"function (a, b) { return 'x'; }").Get(), &error), S_OK);
  // Neither answer is delivered until the queue runs. Pumping stops at the second event, or after
  // the limit if one never arrives.
  PumpUntil([&] { return sink->events.size() == 2; }, std::chrono::milliseconds(2000));
  ASSERT_EQ(sink->events.size(), 2u);

  const auto& first = sink->events[0].second;
  EXPECT_EQ(sink->events[0].first, ILumiqDocumentEventsDispId::OnRunAnonymousFunction);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].Get().lVal, -7);
  // Without returned parameters the argument is still an array, with zero elements, so a handler
  // can read its bounds either way.
  EXPECT_EQ(first[1].Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(first[1].Get().parray->rgsabound[0].cElements, 0u);
  EXPECT_EQ(std::u16string_view(first[2].Get().bstrVal), u"2");
  EXPECT_EQ(first[3].Get().lVal, 0);

  const auto& second = sink->events[1].second;
  EXPECT_EQ(second[0].Get().lVal, 4);
  EXPECT_EQ(std::u16string_view(second[2].Get().bstrVal), u"x");
  LONG index = 0;
  Variant p;
  ASSERT_EQ(SafeArrayGetElement(second[1].Get().parray, &index, p.ReleaseAndGetAddressOf()), S_OK);
  // The page returned the text "true" with type code 11, and the decoder turned it back into a
  // real boolean.
  EXPECT_EQ(p.Type(), VT_BOOL);
  EXPECT_EQ(p.Get().boolVal, VARIANT_TRUE);
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(second[1].Get().parray, &index, p.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(p.Type(), VT_NULL);
}

TEST_F(Document, SynchronousCalls) {
  Bstr data(u"stale");
  LONG error = -1;
  Variant none;
  EXPECT_EQ(doc->RunAnonymousFunctionSync(1, none.Ptr(), Bstr(u"() => 1").Get(), data.ReleaseAndGetAddressOf(), &error), S_OK);
  // Synchronous calls have their own codes: 23 without a host and 24 for an empty text, where the
  // asynchronous call gives 1 and 2.
  EXPECT_EQ(error, 23);
  EXPECT_EQ(data.View(), u"");
  Bind();
  EXPECT_EQ(doc->RunAnonymousFunctionSync(1, none.Ptr(), Bstr(u"").Get(), data.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 24);

  struct Case {
    std::u16string_view data;
    std::u16string_view text;
    LONG error;
  };
  // Strings, numbers and booleans come back as text. An object or null has no text form, so it
  // gives an empty string and error 2 although the page reported 0.
  const Case cases[] = {
      {u"\" spaced \"", u" spaced ", 0},
      {u"42.5", u"42.5", 0},
      {u"true", u"true", 0},
      {u"{\"a\":1}", u"", 2},
      {u"null", u"", 2},
  };
  for (const Case& c : cases) {
    host->answer = [&](const std::u16string&) { return Result(c.data, 9, false, u"[]"); };
    Variant params = Params({Variant::FromI4(1)});
    // The answer is posted to this same thread, so the call has to run the queue itself while it
    // waits.
    ASSERT_EQ(doc->RunAnonymousFunctionSync(9, params.Ptr(), Bstr(u"(a) => a").Get(), data.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_EQ(error, c.error) << Utf16ToUtf8(c.data);
    EXPECT_EQ(data.View(), c.text);
    EXPECT_EQ(params.Type(), VT_ARRAY | VT_VARIANT);  // the in/out parameters are left as they were
  }

  // No answer: the time-out value.
  host->answer = nullptr;
  // The blank text gets past the check for an empty one, so the call does start and then waits in
  // vain.
  EXPECT_EQ(doc->RunAnonymousFunctionSync(1, none.Ptr(), Bstr(u"   ").Get(), data.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 22);
}
