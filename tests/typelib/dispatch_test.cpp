// Late binding through the generated tables: name lookup, the refusals that come before member
// code, coercion, by-reference and retval parameters, and failures inside member code.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/typelib/test_object.h"

namespace lumiq::test {
namespace {

// Member ids that the tests pass straight to Invoke, so they must equal the ids in the tables
// behind TestObject and TestDerived. The name lookup test ties several of them to their names.
constexpr DISPID kName = 1, kCount = 2, kWriteOnly = 3, kReadOnly = 4, kAdd = 5, kSwap = 6, kFail = 7, kFailCode = 8,
                 kReturnError = 9, kOptional = 10, kKinds = 11, kChild = 12, kEcho = 13, kCaption = -518,
                 kTakeChild = 15, kDefaults = 16, kRefs = 17, kExtra = 20;
// Both flags together, as a caller sends them when it cannot tell a method from a property read.
// The tests use the pair on the method Add as well as on the property Child.
constexpr WORD kGetOrCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// The COM convention for an argument left out: an error variant with this code stands in its place
// and keeps the positions of the others.
Variant Missing() { return Variant::FromError(DISP_E_PARAMNOTFOUND); }
Variant Str(std::u16string_view s) { return Variant::FromString(s); }
Variant I2(SHORT n) {  // a script's small integer literal
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = n;
  return Variant::Adopt(v);
}

// Everything one Invoke call reports. The result and the strings are owned here, so a test can
// drop an Outcome without freeing anything.
struct Outcome {
  HRESULT hr;
  Variant result;
  UINT argErr;
  HRESULT scode;
  std::u16string source, description;
};

// Invokes with rgvarg exactly as given (the last argument first) and named ids for its first
// elements.
Outcome RawInvoke(IDispatch* d, DISPID id, WORD flags, const std::vector<Variant>& rgvarg,
                  std::vector<DISPID> named = {}, REFIID riid = GUID_NULL) {
  // These are shallow copies for the duration of the call. The Variants in rgvarg keep ownership
  // of strings and objects, so the copies must not be cleared.
  std::vector<VARIANT> args;
  for (const auto& v : rgvarg) args.push_back(v.Get());
  DISPPARAMS dp{args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                static_cast<UINT>(args.size()), static_cast<UINT>(named.size())};
  Outcome out{};
  // A value that is no valid index here, so an argErr that Invoke never wrote cannot pass for
  // argument 0.
  out.argErr = 0xFFFF;
  EXCEPINFO excep{};
  out.hr = d->Invoke(id, riid, 1033, flags, &dp, out.result.ReleaseAndGetAddressOf(), &excep, &out.argErr);
  out.scode = excep.scode;
  // The caller owns the strings in EXCEPINFO. Adopt takes over the first two without copying, and
  // the help file name, which no test looks at, is freed directly.
  out.source = Bstr::Adopt(excep.bstrSource).Str();
  out.description = Bstr::Adopt(excep.bstrDescription).Str();
  SysFreeString(excep.bstrHelpFile);
  return out;
}

// The framework builds a new fixture for each test, so the call counter and the property values
// start afresh and no test depends on another.
class DispatchTest : public ::testing::Test {
 protected:
  ComPtr<TestObject> object = TestObject::Make();
  // A borrowed pointer: the fixture's reference keeps the object alive, and the tests do not
  // release what they get here.
  IDispatch* d() { return object->Dispatch(); }
};

TEST_F(DispatchTest, NamesResolveCaseInsensitivelyWithParameterNames) {
  // The first name is the member and the rest are its parameters, whose ids are their positions.
  // Asking for Add, B, a gives 5, 1, 0 in the order asked. One unknown parameter fails the call
  // but leaves the ids that were found, while an unknown member leaves every id unknown.
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  } cases[] = {
      {{u"Name"}, S_OK, {kName}},
      {{u"nAME"}, S_OK, {kName}},
      {{u"CAPTION"}, S_OK, {kCaption}},
      {{u"writeonly"}, S_OK, {kWriteOnly}},
      {{u"Add", u"B", u"a"}, S_OK, {kAdd, 1, 0}},
      {{u"Add", u"b", u"Sum"}, DISP_E_UNKNOWNNAME, {kAdd, 1, DISPID_UNKNOWN}},  // retval is not passed
      {{u"Count", u"value"}, S_OK, {kCount, 0}},
      {{u"Nothing"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{u"Nothing", u"a"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{u"Extra"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},  // a member of the derived interface only
      {{u"Ad"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (auto& c : cases) {
    std::vector<LPOLESTR> names;
    for (auto& n : c.names) names.push_back(n.data());
    // Filled with a value no row expects, so an entry the lookup leaves unwritten shows up in the
    // comparison.
    std::vector<DISPID> ids(names.size(), 12345);
    EXPECT_EQ(d()->GetIDsOfNames(GUID_NULL, names.data(), static_cast<UINT>(names.size()), 1033, ids.data()), c.hr)
        << lumiq::Utf16ToUtf8(c.names[0]);
    EXPECT_EQ(ids, c.ids) << lumiq::Utf16ToUtf8(c.names[0]);
  }
  std::u16string name = u"Name";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  // The interface id argument is reserved and must be GUID_NULL; even IID_IDispatch is refused.
  EXPECT_EQ(d()->GetIDsOfNames(IID_IDispatch, names, 1, 1033, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, RefusalsComeBeforeMemberCode) {
  // Held in a local so that the object outlives the table row that passes it as an argument.
  auto other = TestDerived::Make();  // does not answer ITestObject
  // argErr is an index into rgvarg, which runs from the last argument to the first. Add("abc", 2)
  // is sent as {2, "abc"}, so the bad first argument is reported as 1. For Kinds with nine
  // arguments, the first one is 8. Rows without an argErr are refusals where the test expects no
  // particular argument to be blamed.
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> rgvarg;
    std::vector<DISPID> named;
    HRESULT hr;
    std::optional<UINT> argErr;
  } cases[] = {
      {"unknown dispid", 999, kGetOrCall, {}, {}, DISP_E_MEMBERNOTFOUND, {}},
      {"read of a write-only property", kWriteOnly, DISPATCH_PROPERTYGET, {}, {}, DISP_E_MEMBERNOTFOUND, {}},
      {"write of a read-only property",
       kReadOnly,
       DISPATCH_PROPERTYPUT,
       {Variant::FromI4(1)},
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND,
       {}},
      {"put of a method",
       kAdd,
       DISPATCH_PROPERTYPUT,
       {Variant::FromI4(1)},
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND,
       {}},
      {"put of a putref-only property",
       kChild,
       DISPATCH_PROPERTYPUT,
       {Variant::FromDispatch(nullptr)},
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND,
       {}},
      {"property get called as a put-ref",
       kName,
       DISPATCH_PROPERTYPUTREF,
       {Str(u"x")},
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND,
       {}},
      {"too many arguments",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(1), Variant::FromI4(2), Variant::FromI4(3)},
       {},
       DISP_E_BADPARAMCOUNT,
       {}},
      {"argument to a property get", kName, DISPATCH_PROPERTYGET, {Variant::FromI4(1)}, {}, DISP_E_BADPARAMCOUNT, {}},
      {"two values for a put",
       kCount,
       DISPATCH_PROPERTYPUT,
       {Variant::FromI4(1), Variant::FromI4(2)},
       {DISPID_PROPERTYPUT},
       DISP_E_BADPARAMCOUNT,
       {}},
      {"missing argument", kAdd, DISPATCH_METHOD, {Variant::FromI4(1)}, {}, DISP_E_PARAMNOTOPTIONAL, {}},
      {"put without a value", kCount, DISPATCH_PROPERTYPUT, {}, {}, DISP_E_PARAMNOTOPTIONAL, {}},
      {"placeholder for a required argument",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(2), Missing()},
       {},
       DISP_E_PARAMNOTOPTIONAL,
       1u},
      {"first argument does not convert",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(2), Str(u"abc")},
       {},
       DISP_E_TYPEMISMATCH,
       1u},
      {"second argument does not convert",
       kAdd,
       DISPATCH_METHOD,
       {Str(u"abc"), Variant::FromI4(2)},
       {},
       DISP_E_TYPEMISMATCH,
       0u},
      {"argument out of range",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromDouble(1e20), Variant::FromI4(2)},
       {},
       DISP_E_OVERFLOW,
       0u},
      {"unsigned parameter given a negative number",
       kWriteOnly,
       DISPATCH_PROPERTYPUT,
       {Variant::FromI4(-1)},
       {DISPID_PROPERTYPUT},
       DISP_E_OVERFLOW,
       0u},
      {"unknown named parameter",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(1), Variant::FromI4(2)},
       {7},
       DISP_E_PARAMNOTFOUND,
       0u},
      {"named parameter given twice",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(1), Variant::FromI4(2)},
       {0, 0},
       DISP_E_PARAMNOTFOUND,
       1u},
      {"named parameter also given by position",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(1), Variant::FromI4(2)},
       {0},
       DISP_E_PARAMNOTFOUND,
       0u},
      {"DISPID_PROPERTYPUT on a method",
       kAdd,
       DISPATCH_METHOD,
       {Variant::FromI4(1)},
       {DISPID_PROPERTYPUT},
       DISP_E_PARAMNOTFOUND,
       0u},
      {"by-value argument for an [in,out] parameter",
       kSwap,
       DISPATCH_METHOD,
       {Variant(), Str(u"t"), Variant::FromI4(1)},
       {},
       DISP_E_TYPEMISMATCH,
       2u},
      {"enumeration from text",
       kKinds,
       DISPATCH_METHOD,
       {Variant::FromI4(0), Variant::FromI4(0), Variant::FromI4(0), Variant::FromI4(0), Variant::FromI4(0),
        Variant::FromI4(0), Variant::FromI4(0), Variant::FromI4(0), Str(u"red")},
       {},
       DISP_E_TYPEMISMATCH,
       8u},
      {"object that lacks the declared interface",
       kChild,
       DISPATCH_PROPERTYPUTREF,
       {Variant::FromDispatch(other->Dispatch())},
       {DISPID_PROPERTYPUT},
       DISP_E_TYPEMISMATCH,
       0u},
      {"text for an object",
       kChild,
       DISPATCH_PROPERTYPUTREF,
       {Str(u"x")},
       {DISPID_PROPERTYPUT},
       DISP_E_TYPEMISMATCH,
       0u},
  };
  for (auto& c : cases) {
    Outcome out = RawInvoke(d(), c.id, c.flags, c.rgvarg, c.named);
    EXPECT_EQ(out.hr, c.hr) << c.what;
    if (c.argErr) {
      EXPECT_EQ(out.argErr, *c.argErr) << c.what;
    }
    // RawInvoke hands in an empty result, and a refused call must leave it that way.
    EXPECT_EQ(out.result.Type(), VT_EMPTY) << c.what;
  }
  // One check for the whole table: a single row that reached member code would raise this count.
  EXPECT_EQ(object->calls, 0);
  EXPECT_EQ(RawInvoke(d(), kAdd, DISPATCH_METHOD, {}, {}, IID_IDispatch).hr, DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, ByRefArgumentOfAnotherTypeIsRefused) {
  // Swap takes a reference to a long as its first parameter. Writing four bytes through a pointer
  // to this two-byte variable would overrun it, so a typed reference must match exactly instead of
  // being converted.
  SHORT small = 3;
  BSTR text = SysAllocString(u"t");
  VARIANT_BOOL done = 0;
  Outcome out =
      RawInvoke(d(), kSwap, DISPATCH_METHOD, {ByRef(VT_BOOL, &done), ByRef(VT_BSTR, &text), ByRef(VT_I2, &small)});
  EXPECT_EQ(out.hr, DISP_E_TYPEMISMATCH);
  // The short is the first parameter and therefore the last of three elements, index 2.
  EXPECT_EQ(out.argErr, 2u);
  EXPECT_EQ(small, 3);
  SysFreeString(text);
}

TEST_F(DispatchTest, ArgumentsAreCoercedToTheDeclaredTypes) {
  // In parameter order this is Add("12", 3): the text becomes a long and the sum is 15.
  Outcome sum = RawInvoke(d(), kAdd, kGetOrCall, {Variant::FromI4(3), Str(u"12")});
  ASSERT_EQ(sum.hr, S_OK);
  EXPECT_EQ(sum.result.Type(), VT_I4);
  EXPECT_EQ(sum.result.Get().lVal, 15);

  // Passed by reference with the exact type the parameter has, so the member can both read and
  // replace it.
  LONG kindInOut = ckBlue;
  Outcome kinds =
      RawInvoke(d(), kKinds, DISPATCH_METHOD,
                {Str(u"77"), Variant::FromUI4(0xFF00FF), Variant::FromI8(1LL << 40), Str(u"-3"),
                 Variant::FromDouble(1.5), Str(u"2.25"), Variant::FromI4(-1), ByRef(VT_I4, &kindInOut), Str(u"5")});
  ASSERT_EQ(kinds.hr, S_OK);
  // The text lists the values in parameter order, the reverse of the braces above. 1LL << 40
  // arrives as 1099511627776, so it was not cut to 32 bits, and 0xFF00FF arrives as 16711935. The
  // text "5" converts to the enumeration, whereas the word "red" is refused in the table of
  // refusals.
  EXPECT_EQ(Bstr(kinds.result.Get().bstrVal).Utf8(), "5,5,-1,2.250000,1.500000,-3,1099511627776,16711935,77");
  EXPECT_EQ(kindInOut, ckGreen);
}

TEST_F(DispatchTest, RetvalAndVariantParameters) {
  Outcome name = RawInvoke(d(), kName, DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(name.hr, S_OK);
  EXPECT_EQ(name.result.Type(), VT_BSTR);
  EXPECT_EQ(Bstr(name.result.Get().bstrVal).Str(), u"initial");

  Outcome echo = RawInvoke(d(), kEcho, DISPATCH_METHOD, {Str(u"round trip")});
  ASSERT_EQ(echo.hr, S_OK);
  EXPECT_EQ(echo.result.Type(), VT_BSTR);

  LONG referenced = 8;
  Outcome deref = RawInvoke(d(), kEcho, DISPATCH_METHOD, {ByRef(VT_I4, &referenced)});
  ASSERT_EQ(deref.hr, S_OK);  // a VARIANT parameter receives the value, not the reference
  EXPECT_EQ(deref.result.Type(), VT_I4);
  EXPECT_EQ(deref.result.Get().lVal, 8);

  // A caller that does not want the result may pass none; member code runs all the same.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The result, exception and argErr pointers are all null here, and each of them is optional.
  EXPECT_EQ(d()->Invoke(kCaption, GUID_NULL, 1033, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr), S_OK);
  // Null parameters count as an empty argument list.
  EXPECT_EQ(d()->Invoke(kCaption, GUID_NULL, 1033, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr), S_OK);
  // One read of Name, two calls of Echo and two reads of Caption, the last two without a place for
  // the result.
  EXPECT_EQ(object->calls, 5);
}

TEST_F(DispatchTest, PutTakesTheValueNamedOrLast) {
  // A put normally names its value DISPID_PROPERTYPUT. The second call below leaves the name out,
  // and the lone positional argument is then taken as the value.
  EXPECT_EQ(RawInvoke(d(), kCount, DISPATCH_PROPERTYPUT, {Str(u"7")}, {DISPID_PROPERTYPUT}).hr, S_OK);
  EXPECT_EQ(object->count, 7);
  EXPECT_EQ(RawInvoke(d(), kCount, DISPATCH_PROPERTYPUT, {Variant::FromI4(9)}).hr, S_OK);
  EXPECT_EQ(object->count, 9);
  // The largest unsigned 64-bit number, sent as text. It survives only if the conversion goes
  // through neither a signed integer nor a double.
  EXPECT_EQ(RawInvoke(d(), kWriteOnly, DISPATCH_PROPERTYPUT, {Str(u"18446744073709551615")}, {DISPID_PROPERTYPUT}).hr,
            S_OK);
  EXPECT_EQ(object->writeOnly, 18446744073709551615ULL);

  auto child = TestObject::Make();
  ASSERT_EQ(
      RawInvoke(d(), kChild, DISPATCH_PROPERTYPUTREF, {Variant::FromDispatch(child->Dispatch())}, {DISPID_PROPERTYPUT})
          .hr,
      S_OK);
  // The property holds the very object that was passed. The cast brings both sides to the same
  // interface pointer type before they are compared.
  EXPECT_EQ(object->child.Get(), static_cast<ITestObject*>(child.Get()));
  Outcome got = RawInvoke(d(), kChild, kGetOrCall, {});
  ASSERT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.result.Type(), VT_DISPATCH);
  EXPECT_EQ(got.result.Get().pdispVal, child->Dispatch());
  // Nothing is an object reference too.
  ASSERT_EQ(RawInvoke(d(), kChild, DISPATCH_PROPERTYPUTREF, {Variant::FromDispatch(nullptr)}, {DISPID_PROPERTYPUT}).hr,
            S_OK);
  // Assigning a null object clears the property instead of failing as a type mismatch.
  EXPECT_EQ(object->child.Get(), nullptr);
}

TEST_F(DispatchTest, NamedArgumentsMapByParameterPosition) {
  // Add(b:=10, a:=1) with the named arguments first in rgvarg.
  Outcome out = RawInvoke(d(), kAdd, DISPATCH_METHOD, {Variant::FromI4(10), Variant::FromI4(1)}, {1, 0});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.result.Get().lVal, 11);

  // The summary shows the variant type that Any received and the value of Number. In the last row
  // rgvarg {"4", 2.0} means Any is the real, type 5, and Number is the text converted to 4, hence
  // "5/4". With only Number named, Any is missing and shows type 10.
  struct Case {
    std::vector<Variant> rgvarg;
    std::vector<DISPID> named;
    const char* summary;  // vt of Any / Number
  } cases[] = {
      {{}, {}, "10/7"},  // VT_ERROR for the missing VARIANT, the default for Number
      {{Missing(), Missing()}, {}, "10/7"},
      {{Variant::FromI4(3)}, {}, "3/7"},
      {{Variant::FromI4(9)}, {1}, "10/9"},
      {{Str(u"4"), Variant::FromDouble(2)}, {}, "5/4"},
  };
  for (auto& c : cases) {
    Outcome r = RawInvoke(d(), kOptional, DISPATCH_METHOD, c.rgvarg, c.named);
    ASSERT_EQ(r.hr, S_OK) << c.summary;
    EXPECT_EQ(Bstr(r.result.Get().bstrVal).Utf8(), c.summary);
  }

  // Declared defaults of every kind: an enumeration constant, a string, a number, a real.
  Outcome defaults = RawInvoke(d(), kDefaults, DISPATCH_METHOD, {Missing(), Variant::FromI4(0)}, {3, 2});
  ASSERT_EQ(defaults.hr, S_OK);
  EXPECT_EQ(Bstr(defaults.result.Get().bstrVal).Utf8(), "5,none,0,2.500000");
}

TEST_F(DispatchTest, ByReferenceParametersAreWrittenBack) {
  LONG number = 21;
  BSTR text = SysAllocString(u"hi");
  VARIANT_BOOL done = VARIANT_FALSE;
  Outcome out =
      RawInvoke(d(), kSwap, DISPATCH_METHOD, {ByRef(VT_BOOL, &done), ByRef(VT_BSTR, &text), ByRef(VT_I4, &number)});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(std::u16string(text), u"hi!");
  EXPECT_EQ(done, VARIANT_TRUE);
  // The member may replace the string behind the reference, so the test frees whatever the
  // variable holds after the call, not the string it allocated.
  SysFreeString(text);

  // References to VARIANTs take the declared type of the parameter, as the system writes them.
  Variant numberVar = Str(u"5"), textVar = Variant::FromI4(3), doneVar = Str(u"whatever");
  out = RawInvoke(
      d(), kSwap, DISPATCH_METHOD,
      {ByRef(VT_VARIANT, doneVar.Ptr()), ByRef(VT_VARIANT, textVar.Ptr()), ByRef(VT_VARIANT, numberVar.Ptr())});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(numberVar.Type(), VT_I4);
  EXPECT_EQ(numberVar.Get().lVal, 10);
  EXPECT_EQ(textVar.Type(), VT_BSTR);
  EXPECT_EQ(Bstr(textVar.Get().bstrVal).Str(), u"3!");
  EXPECT_EQ(doneVar.Type(), VT_BOOL);

  // An [in,out] interface reference: the member hands back what it held and keeps what it got.
  auto mine = TestObject::Make(), theirs = TestObject::Make();
  object->child = static_cast<ITestObject*>(mine.Get());
  IDispatch* slot = theirs->Dispatch();
  // The variable must own a reference of its own, since the callee takes over the one in an
  // [in,out] slot and puts another in its place.
  slot->AddRef();
  out = RawInvoke(d(), kTakeChild, DISPATCH_METHOD, {ByRef(VT_DISPATCH, &slot)});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(slot, mine->Dispatch());
  EXPECT_EQ(object->child.Get(), static_cast<ITestObject*>(theirs.Get()));
  // Releases the reference the member handed back, which now belongs to the variable.
  slot->Release();
}

// The type and value a variant holds, for comparing results of any type in one table.
std::string Held(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "empty";
    case VT_I2:
      return "I2:" + std::to_string(v.iVal);
    case VT_I4:
      return "I4:" + std::to_string(v.lVal);
    case VT_R8:
      // std::to_string prints six decimals, so the tables write 2.5 as "2.500000".
      return "R8:" + std::to_string(v.dblVal);
    case VT_BOOL:
      // A true VARIANT_BOOL is -1, so true shows as "BOOL:-1" and false as "BOOL:0".
      return "BOOL:" + std::to_string(v.boolVal);
    case VT_BSTR:
      return "BSTR:" + Bstr(v.bstrVal).Utf8();
    default:
      return "vt" + std::to_string(v.vt);
  }
}

// A script host passes every argument as a reference to its variable, a VARIANT: each typed
// by-reference parameter takes the variable's value converted in, and the variable afterwards holds
// the member's value with the parameter's type. A value that does not convert is refused before
// the member runs, naming the argument, and leaves every variable as it was.
TEST_F(DispatchTest, VariantReferencesServeTypedReferenceParameters) {
  // Arguments in parameter order: Number (long*), Text (BSTR*), Flag (VARIANT_BOOL*), Real
  // (double*), Any (VARIANT*). argErr counts from the last argument, as rgvarg does.
  struct Case {
    const char* what;
    std::vector<Variant> vars;
    HRESULT hr;
    UINT argErr;
    std::vector<std::string> after;
  } cases[] = {
      {"values of the script's own types",
       {I2(5), Str(u"hi"), Variant::FromBool(true), Variant::FromDouble(1.25), Variant::FromI4(3)},
       S_OK,
       0,
       {"I4:6", "BSTR:hi!", "BOOL:0", "R8:2.500000", "BSTR:vt3"}},
      {"variables never assigned",
       {Variant(), Variant(), Variant(), Variant(), Variant()},
       S_OK,
       0,
       {"I4:1", "BSTR:!", "BOOL:-1", "R8:0.000000", "BSTR:vt0"}},
      {"texts that hold numbers, numbers for text and flag",
       {Str(u"41"), Variant::FromI4(12), Variant::FromI4(0), Str(u"2.5"), Str(u"x")},
       S_OK,
       0,
       {"I4:42", "BSTR:12!", "BOOL:-1", "R8:5.000000", "BSTR:vt8"}},
      {"a text that is no number",
       {Str(u"abc"), Str(u"t"), Variant::FromBool(false), Variant::FromDouble(1), Variant()},
       DISP_E_TYPEMISMATCH,
       4,
       {"BSTR:abc", "BSTR:t", "BOOL:0", "R8:1.000000", "empty"}},
      {"a real that is no number",
       {Variant::FromI4(1), Str(u"t"), Variant::FromBool(false), Str(u"1.5x"), Variant::FromI4(9)},
       DISP_E_TYPEMISMATCH,
       1,
       {"I4:1", "BSTR:t", "BOOL:0", "BSTR:1.5x", "I4:9"}},
      {"a number too large for long",
       {Variant::FromDouble(1e12), Str(u"t"), Variant::FromBool(false), Variant::FromDouble(1), Variant()},
       DISP_E_OVERFLOW,
       4,
       {"R8:1000000000000.000000", "BSTR:t", "BOOL:0", "R8:1.000000", "empty"}},
  };
  for (auto& c : cases) {
    // The object is shared by all rows, so each one compares the count with its own starting
    // point.
    const int callsBefore = object->calls;
    std::vector<Variant> rgvarg;
    // Walks backwards because the rows are in parameter order and rgvarg is not. The references
    // point into c.vars, which must not grow or move until the call is done and the values are
    // compared.
    for (auto it = c.vars.rbegin(); it != c.vars.rend(); ++it) rgvarg.push_back(ByRef(VT_VARIANT, it->Ptr()));
    Outcome out = RawInvoke(d(), kRefs, DISPATCH_METHOD, rgvarg);
    EXPECT_EQ(out.hr, c.hr) << c.what;
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(Held(out.result.Get()), "I4:7") << c.what;
      EXPECT_EQ(object->calls, callsBefore + 1) << c.what;
    } else {
      EXPECT_EQ(out.argErr, c.argErr) << c.what;
      EXPECT_EQ(object->calls, callsBefore) << c.what;
    }
    // Runs for refused rows too. When Real fails to convert, the other variables must also be
    // untouched, so nothing may be written back before all arguments have converted.
    for (std::size_t i = 0; i < c.vars.size(); ++i) EXPECT_EQ(Held(c.vars[i].Get()), c.after[i]) << c.what << " #" << i;
  }
}

TEST_F(DispatchTest, InheritedMembersDispatchOnDerivedInterfaces) {
  auto derived = TestDerived::Make();
  LONG number = 1;
  BSTR text = SysAllocString(u"a");
  VARIANT_BOOL done = VARIANT_FALSE;
  // The inherited member keeps its id on the derived interface and works by reference as on the
  // base, doubling 1 to 2.
  ASSERT_EQ(RawInvoke(derived->Dispatch(), kSwap, DISPATCH_METHOD,
                      {ByRef(VT_BOOL, &done), ByRef(VT_BSTR, &text), ByRef(VT_I4, &number)})
                .hr,
            S_OK);
  EXPECT_EQ(number, 2);
  Outcome extra = RawInvoke(derived->Dispatch(), kExtra, kGetOrCall, {});
  ASSERT_EQ(extra.hr, S_OK);
  EXPECT_EQ(extra.result.Get().lVal, 99);
  SysFreeString(text);
}

TEST_F(DispatchTest, ExceptionsBecomeDispatchExceptions) {
  // Invoke itself answers DISP_E_EXCEPTION and the member's own code travels in scode. A thrown
  // code that does not denote failure, such as 1, is replaced by E_FAIL, since a failed call must
  // not carry a success code. A member that returns a failure with its own error information keeps
  // its source and description.
  struct Case {
    DISPID id;
    Variant arg;
    HRESULT scode;
    std::u16string source, description;
  } cases[] = {
      {kFail, Str(u"boom"), E_FAIL, u"LumiqTest.TestObject", u"boom"},
      {kFailCode, Variant::FromI4(E_ACCESSDENIED), E_ACCESSDENIED, u"LumiqTest.TestObject", u"failed with a code"},
      {kFailCode, Variant::FromI4(1), E_FAIL, u"LumiqTest.TestObject", u"failed with a code"},  // not a failure code
      {kFailCode, Variant::FromI4(0), E_FAIL, u"LumiqTest.TestObject", u"Unexpected error"},
      {kReturnError, Variant::FromI4(E_NOTIMPL), E_NOTIMPL, u"Own.Source", u"own description"},
  };
  for (auto& c : cases) {
    Outcome out = RawInvoke(d(), c.id, DISPATCH_METHOD, {c.arg});
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.scode, c.scode);
    EXPECT_EQ(out.source, c.source);
    EXPECT_EQ(out.description, c.description);
    ComPtr<IErrorInfo> info;
    // The same details are also left on the thread. GetErrorInfo takes the object away as it reads
    // it, so each row starts without the previous row's error.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr description;
    info->GetDescription(description.ReleaseAndGetAddressOf());
    EXPECT_EQ(description.Str(), c.description);
  }
  // One per row: unlike the refusals, these failures come from inside the member.
  EXPECT_EQ(object->calls, 5);
}

TEST_F(DispatchTest, FailureWithoutErrorInformationKeepsItsCode) {
  // Plants an unrelated error on the thread. The member then fails without setting any of its own,
  // and the text planted here must not be reported as its description.
  SetErrorInfoText(E_FAIL, u"Earlier", u"left over from another call");
  Outcome out = RawInvoke(d(), kReturnError, DISPATCH_METHOD, {Variant::FromI4(0)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, E_INVALIDARG);
  // The source falls back to the class name, while the description stays empty.
  EXPECT_EQ(out.source, u"LumiqTest.TestObject");
  EXPECT_EQ(out.description, u"");
}

TEST_F(DispatchTest, EarlyBoundCallsReportErrorsThroughTheThread) {
  Bstr message(u"direct");
  // A direct call has no EXCEPINFO, so the return value carries the code and the thread's error
  // object carries the source and description.
  EXPECT_EQ(object->Fail(message.Get()), E_FAIL);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  Bstr source, description;
  info->GetSource(source.ReleaseAndGetAddressOf());
  info->GetDescription(description.ReleaseAndGetAddressOf());
  EXPECT_EQ(source.Str(), u"LumiqTest.TestObject");
  EXPECT_EQ(description.Str(), u"direct");

  // GuardedCall stops the exception at the boundary and returns the code it carries, since C++
  // exceptions must not cross a COM call.
  HRESULT hr = GuardedCall("LumiqTest.Free", IID_ITestObject, [] { throw ComError(E_ABORT, "stopped"); });
  EXPECT_EQ(hr, E_ABORT);
  // A success code other than S_OK passes through unchanged.
  EXPECT_EQ(GuardedCall("LumiqTest.Free", IID_ITestObject, [] { return S_FALSE; }), S_FALSE);

  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(support.put())), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestObject), S_OK);
  // Support is claimed per interface, and this object does not implement the derived one.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestDerived), S_FALSE);
}

TEST_F(DispatchTest, IDispatchIsTheDefaultInterface) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(dispatch.put())), S_OK);
  // The queried pointer, the fixture's pointer and the typed interface seen as IDispatch must all
  // be the same address, so every route reaches one dispatch implementation.
  EXPECT_EQ(dispatch.Get(), d());
  ComPtr<ITestObject> typed;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(typed.put())), S_OK);
  EXPECT_EQ(static_cast<IDispatch*>(typed.Get()), d());
  // Starts nonzero so that the reported 0 is known to have been written.
  UINT count = 7;
  EXPECT_EQ(d()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

// Hosts learn the class of an object and the event interface to connect to from its class
// information, offered by objects whose class raises events. The type information itself comes
// from the type library the module carries; a module without one (this test) has none to give.
TEST_F(DispatchTest, ClassInformationNamesTheEventInterface) {
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo2, info.put_void()), S_OK);
  ComPtr<IProvideClassInfo> plain;
  ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo, plain.put_void()), S_OK);
  GUID events{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, DIID_ITestObjectEvents);
  // An unknown kind must also clear the output. events still holds the id from the successful
  // call, so the check below would notice a value left behind.
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &events), E_INVALIDARG);
  EXPECT_EQ(events, GUID_NULL);
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
  // Any non-null address will do as a starting value; it is only compared and never dereferenced.
  ITypeInfo* type = reinterpret_cast<ITypeInfo*>(&events);  // must be cleared on failure
  EXPECT_TRUE(FAILED(plain->GetClassInfo(&type)));
  EXPECT_EQ(type, nullptr);
  type = reinterpret_cast<ITypeInfo*>(&events);
  // Index 0 is the only one an IDispatch object can have, so 1 is out of range.
  EXPECT_EQ(d()->GetTypeInfo(1, 0, &type), DISP_E_BADINDEX);
  EXPECT_EQ(type, nullptr);

  // A class without events has no class information to offer.
  auto derived = TestDerived::Make();
  void* none = nullptr;
  EXPECT_EQ(derived->QueryInterface(IID_IProvideClassInfo2, &none), E_NOINTERFACE);
  EXPECT_EQ(derived->QueryInterface(IID_IProvideClassInfo, &none), E_NOINTERFACE);
}

TEST_F(DispatchTest, InvokeByNameForClients) {
  // Here arguments are given in natural order and as plain C++ values; the helper looks up the id,
  // ignoring case, and builds the reversed list.
  InvokeOutcome sum = InvokeByName(d(), u"ADD", DISPATCH_METHOD, 2, u"3");
  ASSERT_EQ(sum.hr, S_OK);
  EXPECT_EQ(sum.result.Get().lVal, 5);

  ASSERT_EQ(InvokeByName(d(), u"name", DISPATCH_PROPERTYPUT, "renamed").hr, S_OK);
  InvokeOutcome name = InvokeByName(d(), u"Name", DISPATCH_PROPERTYGET);
  ASSERT_EQ(name.hr, S_OK);
  EXPECT_EQ(Bstr(name.result.Get().bstrVal).Str(), u"renamed");

  // The lookup error comes back in the same hr field as errors from the call itself, so clients
  // have one place to check.
  EXPECT_EQ(InvokeByName(d(), u"Missing", DISPATCH_METHOD).hr, DISP_E_UNKNOWNNAME);
  InvokeOutcome failed = InvokeByName(d(), u"Fail", DISPATCH_METHOD, u"why");
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.description, u"why");
  InvokeOutcome mismatch = InvokeByName(d(), u"Add", DISPATCH_METHOD, 1, u"x");
  EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
  // The index still follows rgvarg: the bad "x" is the second of two arguments and therefore
  // element 0.
  EXPECT_EQ(mismatch.argErr, 0u);
  EXPECT_EQ(GetDispId(d(), u"caption"), kCaption);
}

}  // namespace
}  // namespace lumiq::test
