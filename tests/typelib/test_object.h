// A small automation object of the test library: members record that they ran, so that tests can
// tell a refusal before member code from a failure inside it.
#pragma once

#include <stdexcept>
#include <string>

#include "LumiqTest_TLB.h"
#include "platform/dispatch.h"
#include "platform/errorinfo.h"
#include "platform/ole.h"

namespace lumiq::test {

// Implements ITestObject, or ITestDerived with its one extra member.
template <class Interface>
class TestObjectOf : public AutomationObject<TestObjectOf<Interface>, Interface> {
 public:
  int calls = 0;  // member code that ran
  Bstr name = Bstr(u"initial");
  LONG count = 0;
  ULONGLONG writeOnly = 0;
  ComPtr<ITestObject> child;
  Variant lastAny;

  STDMETHODIMP get_Name(BSTR* v) override {
    // The caller frees an [out] string, so it is given a copy and the object keeps its own.
    return Run([&] { *v = name.Copy(); });
  }
  STDMETHODIMP put_Name(BSTR v) override {
    return Run([&] { name = Bstr(v); });
  }
  STDMETHODIMP get_Count(LONG* v) override {
    return Run([&] { *v = count; });
  }
  STDMETHODIMP put_Count(LONG v) override {
    return Run([&] { count = v; });
  }
  STDMETHODIMP put_WriteOnly(ULONGLONG v) override {
    return Run([&] { writeOnly = v; });
  }
  STDMETHODIMP get_ReadOnly(LONG* v) override {
    return Run([&] { *v = 42; });
  }
  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    return Run([&] { *sum = a + b; });
  }
  // With number 3 and text "12" the caller gets back 6, "12!" and VARIANT_TRUE.
  STDMETHODIMP Swap(LONG* number, BSTR* text, VARIANT_BOOL* done) override {
    return Run([&] {
      *number = *number * 2;
      std::u16string t = Bstr::Adopt(*text).Str();  // an [in,out] string is freed and replaced by the callee
      *text = Bstr(t + u"!").Detach();
      *done = VARIANT_TRUE;
    });
  }
  STDMETHODIMP Fail(BSTR message) override {
    // this-> is needed because Guard comes from a base class that depends on the template
    // parameter; without it the name would not be found.
    return this->Guard([&] {
      // Counted before the throw, so that a test can see that the member ran although the call
      // failed.
      ++calls;
      throw std::runtime_error(Bstr(message).Utf8());
    });
  }
  STDMETHODIMP FailCode(LONG code) override {
    return this->Guard([&] {
      ++calls;
      if (code == 0) throw 17;  // not a std::exception
      throw ComError(static_cast<HRESULT>(code), "failed with a code");
    });
  }
  STDMETHODIMP ReturnError(LONG code) override {
    // Reports failure by its return value instead of an exception, so there is no Guard here and
    // the count is raised by hand.
    ++calls;
    if (code == 0) return E_INVALIDARG;  // no error information
    return SetErrorInfoText(static_cast<HRESULT>(code), u"Own.Source", u"own description");
  }
  STDMETHODIMP Optional(VARIANT any, LONG number, BSTR* summary) override {
    return Run([&] {
      lastAny = Variant(any);
      // A long with number 7 gives "3/7", as VT_I4 is 3. An argument left out arrives as VT_ERROR
      // and starts the text with 10.
      std::string text = std::to_string(any.vt) + "/" + std::to_string(number);
      *summary = Bstr::FromUtf8(text).Detach();
    });
  }
  STDMETHODIMP Kinds(TxColorKind kind, TxColorKind* kindInOut, VARIANT_BOOL flag, DOUBLE real, FLOAT small,
                     SHORT shortValue, LONGLONG big, OLE_COLOR color, OLE_HANDLE handle, BSTR* summary) override {
    return Run([&] {
      // Built before kindInOut is overwritten, so it shows the value that came in. VARIANT_TRUE
      // appears as -1, and a real of 1.5 as 1.500000.
      std::string text = std::to_string(kind) + "," + std::to_string(*kindInOut) + "," + std::to_string(flag) + "," +
                         std::to_string(real) + "," + std::to_string(small) + "," + std::to_string(shortValue) + "," +
                         std::to_string(big) + "," + std::to_string(color) + "," + std::to_string(handle);
      *kindInOut = ckGreen;
      *summary = Bstr::FromUtf8(text).Detach();
    });
  }
  STDMETHODIMP get_Child(ITestObject** v) override {
    // An interface pointer handed out has to carry a reference for the caller, who releases it.
    return Run([&] { child.CopyTo(v); });
  }
  STDMETHODIMP putref_Child(ITestObject* v) override {
    return Run([&] { child = v; });
  }
  STDMETHODIMP Echo(VARIANT v, VARIANT* result) override {
    // VariantCopy clears its destination before writing, so result has to be an initialised
    // variant.
    return Run([&] { VariantCopy(result, &v); });
  }
  STDMETHODIMP get_Caption(BSTR* v) override {
    return Run([&] { *v = Bstr(u"caption").Detach(); });
  }
  STDMETHODIMP put_Caption(BSTR) override {
    // Stores nothing, but the call is still counted.
    return Run([] {});
  }
  // Does not go through Run, so asking for the count leaves it as it was.
  STDMETHODIMP Calls(LONG* v) override {
    *v = calls;
    return S_OK;
  }
  STDMETHODIMP TakeChild(ITestObject** c) override {
    return Run([&] {
      // Takes over the caller's reference without adding one. The old child then goes out through
      // c before child is replaced; in the opposite order the caller would get its own object
      // back.
      ComPtr<ITestObject> previous = AdoptRef(*c);
      child.CopyTo(c);
      child = previous;
    });
  }
  STDMETHODIMP Defaults(TxColorKind kind, BSTR text, VARIANT_BOOL flag, DOUBLE real, BSTR* summary) override {
    return Run([&] {
      std::string t =
          std::to_string(kind) + "," + Bstr(text).Utf8() + "," + std::to_string(flag) + "," + std::to_string(real);
      *summary = Bstr::FromUtf8(t).Detach();
    });
  }
  // Changes every by-reference value in a way its type shows: the number and the real grow, the
  // text gets a mark, the flag flips, the variant is replaced by the name of what it held.
  STDMETHODIMP Refs(LONG* number, BSTR* text, VARIANT_BOOL* flag, DOUBLE* real, VARIANT* any, LONG* code) override {
    return Run([&] {
      *number += 1;
      // The temporary owns the caller's old string and frees it at the end of this statement, so t
      // has to hold the characters before the new string is made.
      std::u16string t = Bstr::Adopt(*text).Str();
      *text = Bstr(t + u"!").Detach();
      *flag = *flag ? VARIANT_FALSE : VARIANT_TRUE;
      *real *= 2;
      // Saved first because VariantClear resets the type to VT_EMPTY. A variant that held a long
      // comes back as the string "vt3".
      const VARTYPE held = any->vt;
      VariantClear(any);
      any->vt = VT_BSTR;
      any->bstrVal = Bstr::FromUtf8("vt" + std::to_string(held)).Detach();
      *code = 7;
    });
  }
  // Not marked override, because ITestObject has no such member and the template has to compile
  // for it too. With ITestDerived the matching signature is enough to implement the interface's
  // function.
  STDMETHODIMP Extra(LONG* v) {
    return Run([&] { *v = 99; });
  }

  // The tests use this pointer without releasing it, so it is good only as long as the object they
  // hold.
  IDispatch* Dispatch() { return static_cast<IDispatch*>(this->DefaultInterface()); }

 private:
  // Raises the count inside Guard and ahead of the body. A call refused during argument handling
  // therefore leaves calls unchanged, while one whose body throws is counted.
  template <class Body>
  HRESULT Run(Body&& body) {
    return this->Guard([&] {
      ++calls;
      body();
    });
  }
};

using TestObject = TestObjectOf<ITestObject>;
using TestDerived = TestObjectOf<ITestDerived>;

}  // namespace lumiq::test
