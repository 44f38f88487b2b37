// Whatever a late-bound caller passes, Invoke answers with a result code and leaves the caller's
// storage consistent: every member of the test object is called with every kind of argument, by
// value and by reference, at every argument count. Run under the sanitizers this catches bad
// frees and leaks in coercion and write-back.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/typelib/test_object.h"

namespace lumiq::test {
namespace {

// Caller-owned storage that by-reference arguments point into.
struct Storage {
  LONG number = 3;
  SHORT small = 2;
  VARIANT_BOOL flag = VARIANT_TRUE;
  // A callee may free this string and put another in its place, so the destructor frees whatever
  // the field holds by then, not the string made here.
  BSTR text = SysAllocString(u"12");
  // Holds a reference of its own, since a member with an [in,out] object may release this pointer
  // and store a different one.
  IDispatch* object = nullptr;
  Variant inner = Variant::FromString(u"5");
  // A copy would free the text and release the object a second time.
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  explicit Storage(IDispatch* target) : object(target) {
    if (object) object->AddRef();
  }
  ~Storage() {
    SysFreeString(text);
    if (object) object->Release();
  }
};

// Cases 0 to 18 and the default, which serves kind 19. A case added to MakeArgument needs a higher
// count here, or the loop never reaches it.
constexpr int kKinds = 20;

// The by-reference kinds point into s, so s has to outlive the variant returned.
Variant MakeArgument(int kind, Storage& s, IDispatch* other) {
  switch (kind) {
    case 0:
      return Variant();
    case 1:
      return Variant::Null();
    case 2:
      return Variant::FromI4(7);
    case 3:
      return Variant::FromI4(-1);
    case 4:
      // Too large for every integer type and for FLOAT, so coercion to those has to overflow.
      return Variant::FromDouble(1e300);
    case 5:
      return Variant::FromString(u"12");
    case 6:
      return Variant::FromString(u"abc");
    case 7: {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = nullptr;  // the empty string
      return Variant::Adopt(v);
    }
    case 8:
      return Variant::FromBool(true);
    case 9:
      return Variant::FromDispatch(other);
    case 10:
      return Variant::FromDispatch(nullptr);
    case 11:
      // This error value is how an automation caller marks an argument as left out.
      return Variant::FromError(DISP_E_PARAMNOTFOUND);
    case 12:
      // 2^64 - 1 fits no signed integer type.
      return Variant::FromUI8(~0ULL);
    case 13:
      return ByRef(VT_I4, &s.number);
    case 14:
      return ByRef(VT_BSTR, &s.text);
    case 15:
      return ByRef(VT_VARIANT, s.inner.Ptr());
    case 16:
      return ByRef(VT_BOOL, &s.flag);
    case 17:
      return ByRef(VT_DISPATCH, &s.object);
    case 18:
      return ByRef(VT_I2, &s.small);
    default:
      // A by-reference argument with no storage behind it: there is nothing to read and nowhere to
      // write back.
      return ByRef(VT_I4, static_cast<LONG*>(nullptr));
  }
}

// E_INVALIDARG is deliberately absent from the codes. ReturnError gives it for 0, and a member's
// own failure has to reach the caller as DISP_E_EXCEPTION. Called with 7, the same member returns
// 7, which is a success code.
bool Acceptable(HRESULT hr) {
  static const std::set<HRESULT> codes = {DISP_E_MEMBERNOTFOUND, DISP_E_PARAMNOTFOUND,    DISP_E_TYPEMISMATCH,
                                          DISP_E_BADPARAMCOUNT,  DISP_E_PARAMNOTOPTIONAL, DISP_E_OVERFLOW,
                                          DISP_E_EXCEPTION};
  return SUCCEEDED(hr) || codes.count(hr) > 0;  // a member may succeed with a code of its own
}

TEST(DispatchRobustnessTest, EveryMemberWithEveryKindOfArgument) {
  auto object = TestObject::Make();
  auto other = TestObject::Make();
  const TypeInfo& type = TypeInfoOf<ITestObject>();
  std::set<DISPID> ids;
  // A set, because the accessors of one property share a dispid, which then is tried once with
  // each set of flags.
  for (const MemberInfo& m : type.members) ids.insert(m.dispid);
  ids.insert(12345);
  // Method and get go together because many late-bound callers cannot tell a call from a read and
  // send both flags.
  const WORD flagSets[] = {DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF};
  for (DISPID id : ids) {
    for (WORD flags : flagSets) {
      for (UINT count = 0; count <= 4; ++count) {
        for (int kind = 0; kind < kKinds; ++kind) {
          // All arguments of one kind, and the kind in the last position only.
          for (bool onlyLast : {false, true}) {
            // New for each call, so no call sees what an earlier one wrote. Declared before owned,
            // it is destroyed after the variants that point into it.
            Storage storage(other->Dispatch());
            std::vector<Variant> owned;
            // Automation passes arguments in reverse, so index 0 is the last one. With count 3 and
            // onlyLast the member is called as (1, 1, kind).
            for (UINT i = 0; i < count; ++i)
              owned.push_back(onlyLast && i > 0 ? Variant::FromI4(1) : MakeArgument(kind, storage, other->Dispatch()));
            // Plain structures that share their contents with owned. They are never cleared here,
            // since owned frees the values.
            std::vector<VARIANT> rgvarg;
            for (auto& v : owned) rgvarg.push_back(v.Get());
            DISPID put = DISPID_PROPERTYPUT;
            // A property put names its value with DISPID_PROPERTYPUT. With onlyLast the name is
            // left out, so puts without it are tried too.
            bool named = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && count > 0 && !onlyLast;
            DISPPARAMS dp{rgvarg.empty() ? nullptr : rgvarg.data(), named ? &put : nullptr, count, named ? 1u : 0u};
            Variant result;
            EXCEPINFO excep{};
            UINT argErr = 0;
            HRESULT hr = object->Dispatch()->Invoke(id, GUID_NULL, 1033, flags, &dp, result.ReleaseAndGetAddressOf(),
                                                    &excep, &argErr);
            EXPECT_TRUE(Acceptable(hr)) << "dispid " << id << " flags " << flags << " count " << count << " kind "
                                        << kind << " hr " << std::hex << hr;
            // Only DISP_E_EXCEPTION may fill in the exception details; after any other failure
            // both they and the result have to be untouched.
            if (FAILED(hr) && hr != DISP_E_EXCEPTION) {
              EXPECT_EQ(excep.bstrDescription, nullptr);
              EXPECT_EQ(result.Type(), VT_EMPTY);
            }
            // The strings of an EXCEPINFO belong to the caller. SysFreeString accepts null, so no
            // check is needed.
            SysFreeString(excep.bstrSource);
            SysFreeString(excep.bstrDescription);
            SysFreeString(excep.bstrHelpFile);
          }
        }
      }
    }
  }
  GetErrorInfo(0, ComPtr<IErrorInfo>().put());  // leave no error object behind for the leak check
}

TEST(DispatchRobustnessTest, MalformedParameterBlocksAreRefused) {
  auto object = TestObject::Make();
  IDispatch* d = object->Dispatch();
  VARIANT one;
  VariantInit(&one);
  DISPID named = 0;
  // Each of the three blocks claims more than it holds: one argument without an array, two named
  // arguments out of one, and one named argument without its id.
  DISPPARAMS noArray{nullptr, nullptr, 1, 0};
  DISPPARAMS moreNamedThanArgs{&one, &named, 1, 2};
  DISPPARAMS namedWithoutIds{&one, nullptr, 1, 1};
  for (DISPPARAMS* dp : {&noArray, &moreNamedThanArgs, &namedWithoutIds})
    EXPECT_EQ(d->Invoke(5, GUID_NULL, 1033, DISPATCH_METHOD, dp, nullptr, nullptr, nullptr), E_INVALIDARG);
  DISPID id = 0;
  // A null entry is merely a name that no member has, while a null array, tried after it, is a bad
  // pointer. The two get different codes.
  LPOLESTR names[] = {nullptr};
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 1033, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, nullptr, 1, 1033, &id), E_POINTER);
  // Proves that the refusals came before any member code ran.
  EXPECT_EQ(object->calls, 0);
}

}  // namespace
}  // namespace lumiq::test
