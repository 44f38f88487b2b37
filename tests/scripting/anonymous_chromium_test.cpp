// Anonymous functions on a real page in Chromium: every parameter type as the function receives it
// and as it comes back, return values, and the calls the page cannot run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/oledate.h"
#include "tests/scripting/document_host.h"

namespace lumiq {
namespace {

using namespace std::literals;
using test::ArgTexts;
using test::EventLog;
namespace DocId = ILumiqDocumentEventsDispId;

// The page's codes function turns a string into its UTF-16 code units, so "xy" becomes 120,121.
// Quotes, control characters and embedded zeros can then be compared without any escaping in
// between.
constexpr char kPage[] = R"html(<!DOCTYPE html><html><body><p id="p">page</p>
<script>window.codes = s => Array.from({length: s.length}, (_, i) => s.charCodeAt(i)).join(',');</script>
</body></html>)html";

// Converts from text with ChangeType, which gives values of types such as VT_I1 or VT_DECIMAL.
Variant Of(VARTYPE type, std::u16string_view text) {
  Variant v = Variant::FromString(text);
  EXPECT_EQ(v.ChangeType(type), S_OK) << type;
  return v;
}

// Currency is an integer scaled by 10000, so 123400 stands for 12.34.
Variant Currency(LONGLONG scaled) {
  Variant v;
  v.Ptr()->vt = VT_CY;
  v.Ptr()->cyVal.int64 = scaled;
  return v;
}

// Packs the values into a zero-based array of variants, the form in which a host passes
// parameters. Detach gives the array up to the variant, so the two do not both free it.
Variant Params(const std::vector<Variant>& values) {
  SafeArrayVector array(0, static_cast<ULONG>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) array.Put(static_cast<LONG>(i), values[i]);
  Variant v;
  v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  v.Ptr()->parray = array.Detach();
  return v;
}

// Sets the process's time zone for the lifetime of the object, so that dates travel with an offset.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // A zone that was not set is remembered as no value, not as an empty one, so the destructor
    // can remove TZ again where it did not exist.
    if (const char* previous = std::getenv("TZ")) saved_ = previous;
    setenv("TZ", zone, 1);
    // The C library takes over a changed TZ only when told to, hence the call after each change.
    tzset();
  }
  ~TimeZone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// A returned parameter as type and text, for comparing with what was sent.
std::string Describe(const Variant& v) {
  std::string out = std::to_string(v.Type()) + ":";
  if (v.Type() == VT_NULL) return out + "null";
  if (v.Type() == VT_DATE) return out + Utf16ToUtf8(DateToIso8601(v.Get().date));
  if (v.Type() == VT_CY) return out + std::to_string(v.Get().cyVal.int64);
  // Strings are written as code units, so a difference in an unprintable character is visible in
  // the failure message.
  if (v.Type() == VT_BSTR) return out + test::CodesOf(test::ArgText(v));
  return out + Utf16ToUtf8(test::ArgText(v));
}

std::vector<std::string> DescribeAll(const Variant& params) {
  std::vector<std::string> out;
  // Anything but an array of variants yields one explanatory entry, which keeps it apart from an
  // empty array, for which the list is empty.
  if (params.Type() != (VT_ARRAY | VT_VARIANT)) return {"not an array: " + std::to_string(params.Type())};
  SafeArrayVector view = SafeArrayVector::Adopt(params.Get().parray);
  for (LONG i = view.LowerBound(); i < view.LowerBound() + static_cast<LONG>(view.Count()); ++i)
    out.push_back(Describe(view.At(i)));
  // The view only borrowed the array from params. Without this, both would own it and it would be
  // freed twice.
  view.Detach();
  return out;
}

class AnonymousOnPage : public test::DocumentHostTest {
 protected:
  void SetUp() override {
    // A fatal failure inside a called function only ends that function, so each step is wrapped to
    // stop SetUp as well.
    ASSERT_NO_FATAL_FAILURE(DocumentHostTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(ShowPage("/anonymous.html", kPage));
    ASSERT_NO_FATAL_FAILURE(MakeDocument());
  }

  // Runs the function synchronously; returns error and data.
  std::pair<LONG, std::u16string> RunSync(std::u16string_view script, const Variant& params = Variant()) {
    // Works on a copy, because the call takes its parameters by pointer and the caller's are
    // const.
    Variant inOut = params;
    Bstr data(u"stale");
    // No test expects -1, so an error left unwritten by the call is noticed.
    LONG error = -1;
    EXPECT_EQ(document_->RunAnonymousFunctionSync(5, inOut.Ptr(), Bstr(script).Get(), data.ReleaseAndGetAddressOf(), &error),
              S_OK);
    return {error, data.Str()};
  }
};

TEST_F(AnonymousOnPage, EveryParameterTypeReachesTheFunctionAndComesBack) {
  TimeZone zone("XST-2");  // two hours east of UTC, no daylight saving
  const DATE date = DateFromIso8601(u"2024-01-31T10:20:30.250").value();
  // The s suffix keeps the text after the embedded zero. The literal is split there because \0
  // followed by 1 would be read as a single octal escape.
  const std::u16string text = u"a\"b'c\\d\ne\r\tf\u2028g\0" u"1\x01h \u00e9\U0001F600"s;
  struct Case {
    Variant value;
    std::string inPage;    // typeof and value as the function sees them
    std::string returned;  // type and value of the parameter handed back
  };
  // Milliseconds as the page should see them, rounded to the nearest whole one. 10:20:30.250 local
  // time is 08:20:30.250 UTC, so the number is 1706689230250.
  const std::string ms = std::to_string(static_cast<long long>(UnixSecondsFromLocalDate(date) * 1000 + 0.5));
  // The in-page text is typeof and value, which makes null an object; the returned text is the
  // variant type number and value. The 64-bit cases stop at 9007199254740991, the largest integer
  // below which a JavaScript number still holds every integer exactly.
  const std::vector<Case> cases = {
      {Variant::FromDate(date), "number:" + ms, "7:2024-01-31T10:20:30.250Z"},
      {Variant::FromBool(true), "boolean:true", "11:true"},
      {Variant::FromBool(false), "boolean:false", "11:false"},
      {Variant::Null(), "object:null", "1:null"},
      {Currency(123400), "number:12.34", "6:123400"},
      // Decimals travel as their digits and come back as currency.
      {Of(VT_DECIMAL, u"12.5"), "number:12.5", "6:125000"},
      {Variant::FromI4(-7), "number:-7", "3:-7"},
      {Of(VT_I2, u"-3"), "number:-3", "2:-3"},
      {Of(VT_I1, u"-5"), "number:-5", "16:-5"},
      {Of(VT_UI1, u"200"), "number:200", "17:200"},
      {Of(VT_UI2, u"65535"), "number:65535", "18:65535"},
      {Variant::FromUI4(4294967295u), "number:4294967295", "19:4294967295"},
      {Variant::FromI8(-9007199254740991LL), "number:-9007199254740991", "20:-9007199254740991"},
      {Variant::FromUI8(9007199254740991ULL), "number:9007199254740991", "21:9007199254740991"},
      {Of(VT_INT, u"-2147483648"), "number:-2147483648", "22:-2147483648"},
      {Of(VT_UINT, u"4294967295"), "number:4294967295", "23:4294967295"},
      {Variant::FromSingle(1.5f), "number:1.5", "4:1.5"},
      {Variant::FromDouble(0.1), "number:0.1", "5:0.1"},
      {Variant::FromString(text), "string:" + test::CodesOf(text), "8:" + test::CodesOf(text)},
  };
  // All values go into one call, so the test also covers their order and not just each conversion.
  std::vector<Variant> values;
  std::string inPage, returned;
  std::vector<std::string> returnedAll;
  for (const Case& c : cases) {
    values.push_back(c.value);
    inPage += (inPage.empty() ? "" : "|") + c.inPage;
    returnedAll.push_back(c.returned);
  }
  const Variant params = Params(values);
  const std::u16string script =
      u"function (...a) { return a.map(v => typeof v + ':' + (typeof v === 'string' ? codes(v) : String(v))).join('|'); }";

  ASSERT_EQ(document_->put_AnonymousFunctionReturnParams(VARIANT_TRUE), S_OK);
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  LONG error = -1;
  ASSERT_EQ(document_->RunAnonymousFunction(41, params.Get(), Bstr(script).Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(WaitFor(*events, DocId::OnRunAnonymousFunction)) << Log();
  const EventLog::Event& e = *events->Find(DocId::OnRunAnonymousFunction);
  // The event carries the id, the parameters, the returned data and the error, in that order.
  ASSERT_EQ(e.args.size(), 4u);
  EXPECT_EQ(test::ArgText(e.args[0]), u"41");
  EXPECT_EQ(Utf16ToUtf8(test::ArgText(e.args[2])), inPage);
  EXPECT_EQ(test::ArgText(e.args[3]), u"0");
  EXPECT_EQ(DescribeAll(e.args[1]), returnedAll);

  // The synchronous form gives the same value and leaves the host's parameters as they were.
  Variant inOut = params;
  Bstr data;
  ASSERT_EQ(document_->RunAnonymousFunctionSync(42, inOut.Ptr(), Bstr(script).Get(), data.ReleaseAndGetAddressOf(), &error),
            S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(data.Utf8(), inPage);
  // Here the decimal must still be a decimal, although the event above returned it as currency.
  EXPECT_EQ(DescribeAll(inOut), DescribeAll(params));
}

TEST_F(AnonymousOnPage, TheFunctionHandsChangedParametersBackOnlyWhenAsked) {
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  const Variant params = Params({Variant::FromI4(1), Variant::FromString(u"x")});
  // Only this.params is changed, not the arguments, so the function still returns the original x
  // while the parameters handed back hold 1 + 41 = 42 and xy.
  const Bstr script(u"function (n, s) { this.params[0].paramValue = n + 41; this.params[1].paramValue = s + 'y'; return s; }");
  LONG error = -1;
  for (VARIANT_BOOL ask : {VARIANT_TRUE, VARIANT_FALSE}) {
    SCOPED_TRACE(ask);
    // Cleared for each round, since Find could otherwise return the event of the round before.
    events->events.clear();
    ASSERT_EQ(document_->put_AnonymousFunctionReturnParams(ask), S_OK);
    ASSERT_EQ(document_->RunAnonymousFunction(-3, params.Get(), script.Get(), &error), S_OK);
    ASSERT_TRUE(WaitFor(*events, DocId::OnRunAnonymousFunction)) << Log();
    const EventLog::Event& e = *events->Find(DocId::OnRunAnonymousFunction);
    EXPECT_EQ(test::ArgText(e.args[0]), u"-3");
    EXPECT_EQ(test::ArgText(e.args[2]), u"x");
    const std::vector<std::string> handedBack = {"3:42", "8:" + test::CodesOf(u"xy")};
    // When not asked for, the parameters are an array without elements, not an empty variant,
    // which DescribeAll would report as "not an array".
    EXPECT_EQ(DescribeAll(e.args[1]), ask ? handedBack : std::vector<std::string>());
  }
}

TEST_F(AnonymousOnPage, ReturnValues) {
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  LONG error = -1;
  ASSERT_EQ(document_->RunAnonymousFunction(-7, Variant().Get(), Bstr(u"function () { return 1 + 1; }").Get(), &error), S_OK);
  ASSERT_TRUE(WaitFor(*events, DocId::OnRunAnonymousFunction)) << Log();
  EXPECT_EQ(ArgTexts(*events->Find(DocId::OnRunAnonymousFunction))[0], u"-7");
  EXPECT_EQ(ArgTexts(*events->Find(DocId::OnRunAnonymousFunction))[2], u"2");

  // Text, numbers and booleans come back as text, and undefined as empty text without an error.
  // Null, objects and arrays give error 2 and no data.
  struct Case {
    const char16_t* script;
    LONG error;
    std::u16string data;
  } cases[] = {
      {u"() => 'text \"quoted\" \\\\ back'", 0, u"text \"quoted\" \\ back"},
      {u"() => '  spaced  '", 0, u"  spaced  "},
      {u"() => 42", 0, u"42"},
      {u"() => true", 0, u"true"},
      {u"() => undefined", 0, u""},
      {u"() => null", 2, u""},
      {u"() => ({a: 1})", 2, u""},
      {u"() => [1, 2]", 2, u""},
      {u"() => document.getElementById('p').textContent", 0, u"page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.script));
    auto [err, data] = RunSync(c.script);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(data, c.data);
  }
  // The refused results above also have to leave a message in the log.
  EXPECT_NE(Log().find("Error casting result anonymous-function on data "), std::string::npos);
}

// Parameters without a script literal of their own: empty elements arrive as undefined and array
// elements as null, so the call still runs and the synchronous form gets its answer.
TEST_F(AnonymousOnPage, EmptyAndArrayParametersArriveAsUndefinedAndNull) {
  // The two arrays differ in ownership: numbers passes to its variant, while texts is only
  // referred to through a pointer to this local variable, so it must outlive the calls and be
  // destroyed by the test.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I8, 0, 3);
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
  Variant numberArray, textArray;
  numberArray.Ptr()->vt = VT_ARRAY | VT_I8;
  numberArray.Ptr()->parray = numbers;
  textArray.Ptr()->vt = VT_BYREF | VT_ARRAY | VT_BSTR;
  textArray.Ptr()->pparray = &texts;
  const Variant params =
      Params({Variant::FromI4(1), Variant(), numberArray, textArray, Variant::FromError(DISP_E_PARAMNOTFOUND)});
  const std::u16string script =
      u"function (...a) { return a.length + ':' + a.map(v => v === undefined ? 'undefined' : "
      u"v === null ? 'null' : typeof v + '=' + v).join(','); }";
  // The missing-argument error value reaches the function as undefined, just like the empty
  // variant, and neither shortens the argument list: its length is still 5.
  auto [error, data] = RunSync(script, params);
  EXPECT_EQ(error, 0) << Log();
  EXPECT_EQ(data, u"5:number=1,undefined,null,null,undefined");

  // The params member carries the same elements, each with no value.
  ASSERT_EQ(document_->put_AnonymousFunctionReturnParams(VARIANT_TRUE), S_OK);
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  LONG started = -1;
  ASSERT_EQ(document_->RunAnonymousFunction(
                8, params.Get(),
                Bstr(u"function () { return this.params.map(p => String(p.paramValue)).join(','); }").Get(), &started),
            S_OK);
  ASSERT_TRUE(WaitFor(*events, DocId::OnRunAnonymousFunction)) << Log();
  // Read through params, the empty and missing elements appear as null, where the function's own
  // arguments showed undefined.
  EXPECT_EQ(test::ArgText(events->Find(DocId::OnRunAnonymousFunction)->args[2]), u"1,null,null,null,null");
  // The variant holds this array by reference and does not free it.
  SafeArrayDestroy(texts);
}

TEST_F(AnonymousOnPage, CallsThePageCannotRunGiveNoResult) {
  // Set before the failing calls, so that the limit applies to each synchronous wait below.
  ASSERT_EQ(document_->put_SynchronousTimeOut(200), S_OK);
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  struct Case {
    const char* what;
    std::u16string script;
    Variant params;
  } cases[] = {
      {"a script of spaces", u"   ", Variant()},
      {"a function that throws", u"() => { throw new Error('no'); }", Variant()},
      {"text that is no function", u"'just text'", Variant()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes the wait for OnExecuteScript match this case's event and not one left from the
    // previous case.
    log_->events.clear();
    auto [err, data] = RunSync(c.script, c.params);
    EXPECT_EQ(err, 22);
    EXPECT_EQ(data, u"");
    // The failed script reaches the host as the control's plain script completion.
    EXPECT_TRUE(WaitForEvent(ILumiqEventsDispId::OnExecuteScript));
  }
  // Nothing of these came as a document event, and an empty script is refused before it runs.
  EXPECT_EQ(events->events.size(), 0u);
  auto [err, data] = RunSync(u"");
  // A script of spaces above is run and ends in 22, while a truly empty one is refused with 24.
  EXPECT_EQ(err, 24);
  LONG error = -1;
  ASSERT_EQ(document_->RunAnonymousFunction(1, Variant().Get(), Bstr(u"").Get(), &error), S_OK);
  // The asynchronous form reports the empty script through its error value, here 2, while the call
  // itself still returns S_OK.
  EXPECT_EQ(error, 2);
}

}  // namespace
}  // namespace lumiq
