/*
 * Checks how class factories create objects, refuse requests and keep the module's lock count.
 * Live objects and LockServer calls feed the same counter, which other code in the process may
 * also hold up, so the tests compare against a baseline taken after the factory exists. Failures
 * must come back as HRESULTs with a cleared output pointer, even when creation throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/classfactory.h"
#include "platform/oleauto.h"
#include "platform/strings.h"

namespace {

struct IThing : IUnknown {
  LUMIQ_IID("5B1C7D2E-3F4A-4B6C-8D9E-0A1B2C3D4E5F");
  STDMETHOD_(int, Id)() = 0;
};

// Raised before use, so the first Thing gets 1 and two objects never share an id within the run.
int g_nextId = 0;

class Thing : public lumiq::ComObject<Thing, IThing> {
 public:
  STDMETHODIMP_(int) Id() override { return id_; }

 private:
  int id_ = ++g_nextId;
};

// Its Create throws, which lets the test see the exception turned into an HRESULT and an error
// description.
class Fragile : public lumiq::ComObject<Fragile, IThing> {
 public:
  static ComPtr<Fragile> Create() { throw std::runtime_error("engine not ready"); }
  STDMETHODIMP_(int) Id() override { return 0; }
};

}  // namespace

TEST(ClassFactory, EachCreateInstanceMakesANewObject) {
  auto factory = lumiq::ClassFactory<Thing>::Make();
  const ULONG baseline = lumiq::ModuleLockCount();  // the factory itself does not count
  ComPtr<IThing> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(a.put())), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(b.put())), S_OK);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_NE(a->Id(), b->Id());
  EXPECT_EQ(lumiq::ModuleLockCount(), baseline + 2);
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(lumiq::ModuleLockCount(), baseline);
}

TEST(ClassFactory, RefusesAggregationUnknownInterfacesAndSurvivesThrowingCreation) {
  auto factory = lumiq::ClassFactory<Thing>::Make();
  auto outer = Thing::Make();
  // Starting from a non-null value makes the null checks below prove that the failing call cleared
  // the output.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_OF(IThing), &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_OF(IThing), nullptr), E_POINTER);

  auto fragile = lumiq::ClassFactory<Fragile>::Make();
  EXPECT_EQ(fragile->CreateInstance(nullptr, IID_OF(IThing), &p), E_FAIL);
  ComPtr<IErrorInfo> info;
  // The HRESULT is just the general E_FAIL; the exception's own message travels through the
  // thread's error info.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(std::u16string_view(lumiq::AsU16(text)), u"engine not ready");
  SysFreeString(text);

  // The temporary pointer from Make releases its reference when the statement ends, so the one
  // QueryInterface adds is what keeps the object alive for the caller.
  auto function = lumiq::FunctionClassFactory::Make([](REFIID riid, void** out) { return Thing::Make()->QueryInterface(riid, out); });
  ComPtr<IThing> made;
  EXPECT_EQ(function->CreateInstance(nullptr, IID_PPV_ARGS(made.put())), S_OK);
}

TEST(ClassFactory, LockServerCountsAndNeverGoesNegative) {
  auto factory = lumiq::ClassFactory<Thing>::Make();
  const ULONG baseline = lumiq::ModuleLockCount();
  // Two locks against three unlocks must end at the baseline. The counter is unsigned, so an
  // unguarded decrement at 0 would wrap to a huge value.
  factory->LockServer(TRUE);
  factory->LockServer(TRUE);
  EXPECT_EQ(lumiq::ModuleLockCount(), baseline + 2);
  factory->LockServer(FALSE);
  factory->LockServer(FALSE);
  factory->LockServer(FALSE);  // one unlock too many is ignored
  EXPECT_EQ(lumiq::ModuleLockCount(), baseline);
}
