/*
 * Tests the settings object that a host creates and that the rest of the program finds through a
 * published slot. Hosts write and read properties by name; the slot gives typed access to the same
 * object and keeps it alive after the host lets go. Because the slot outlasts a test, the fixture
 * empties it before and after. The remaining tests cover value conversion, the object's connection
 * point and the errors for bad names or types.
 */
#include <gtest/gtest.h>

#include "automation/ClassRegistry.h"
#include "automation/LumiqGlobal.h"
#include "platform/connection.h"
#include "platform/dispatch.h"

namespace lumiq {
namespace {

class LumiqGlobalTest : public ::testing::Test {
 protected:
  // The slot owns a reference, so without this an object from an earlier test would still be
  // published and the check for an empty slot would depend on test order.
  void SetUp() override { ClearLumiqGlobalSlot(); }
  void TearDown() override { ClearLumiqGlobalSlot(); }

  // Creates the object the way a host does: through the server's class table.
  static ComPtr<IDispatch> CreateAsHost() {
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateThroughFactory(CLSID_LumiqGlobal, object), S_OK);
    return object;
  }

  // Hands back the whole Variant instead of a converted value, so that the caller can check the
  // type as well.
  static Variant Get(IDispatch* object, std::u16string_view name) {
    InvokeOutcome r = InvokeByName(object, name, DISPATCH_PROPERTYGET);
    EXPECT_TRUE(r.Succeeded()) << Utf16ToUtf8(name);
    return r.result;
  }

  static void Put(IDispatch* object, std::u16string_view name, Variant value) {
    InvokeOutcome r = InvokeByName(object, name, DISPATCH_PROPERTYPUT, std::vector<Variant>{std::move(value)});
    EXPECT_TRUE(r.Succeeded()) << Utf16ToUtf8(name);
  }
};

// These two lists drive the loops below; a property missing here is left out of the default and
// round-trip checks.
const std::u16string_view kStringProperties[] = {u"UserDataFolder", u"WebView2LoaderPath", u"AdditionalBrowserArguments",
                                                 u"Language", u"TargetCompatibleBrowserVersion"};
const std::u16string_view kFlagProperties[] = {u"CreateWebViewOnCreate", u"AllowSingleSignOnUsingOSPrimaryAccount",
                                               u"EventsUseHexadecimal"};

TEST_F(LumiqGlobalTest, FreshObjectHasEmptyTextsAndFalseFlags) {
  ComPtr<IDispatch> g = CreateAsHost();
  for (auto name : kStringProperties) {
    Variant v = Get(g.Get(), name);
    ASSERT_EQ(v.Type(), VT_BSTR) << Utf16ToUtf8(name);
    // SysStringLen gives 0 for a null BSTR as well as for an empty one, so either counts as empty
    // here.
    EXPECT_EQ(SysStringLen(v.Get().bstrVal), 0u) << Utf16ToUtf8(name);
  }
  for (auto name : kFlagProperties) {
    Variant v = Get(g.Get(), name);
    ASSERT_EQ(v.Type(), VT_BOOL) << Utf16ToUtf8(name);
    EXPECT_EQ(v.Get().boolVal, VARIANT_FALSE) << Utf16ToUtf8(name);
  }
}

TEST_F(LumiqGlobalTest, TextsAreStoredUnchanged) {
  ComPtr<IDispatch> g = CreateAsHost();
  // Padding, backslashes, non-ASCII letters and an embedded nul must all survive. The nul case has
  // length 8: four letters, the nul, three letters. The empty text comes last, so it also shows
  // that an earlier value can be cleared.
  const std::u16string values[] = {u"  padded  ", u"C:\\Users\\x\\AppData", u"--lang=de --flag", u"\u00e9\u4e2d",
                                   std::u16string(u"with\0nul", 8), u""};
  for (auto name : kStringProperties) {
    for (const std::u16string& value : values) {
      Put(g.Get(), name, Variant::FromString(value));
      Variant v = Get(g.Get(), name);
      ASSERT_EQ(v.Type(), VT_BSTR);
      // Compared over the BSTR's stored length; stopping at the first nul would cut the embedded
      // case to "with".
      EXPECT_EQ(std::u16string(AsU16(v.Get().bstrVal), SysStringLen(v.Get().bstrVal)), value) << Utf16ToUtf8(name);
    }
  }
}

TEST_F(LumiqGlobalTest, FlagsReadMinusOneAfterAnyNonzeroValue) {
  ComPtr<IDispatch> g = CreateAsHost();
  struct Case {
    Variant written;
    VARIANT_BOOL read;
  };
  // A flag starts false and the rows alternate between true and false, so each write must change
  // the stored value and an ignored one is noticed. Written as 5 or 1, the flag reads back as
  // VARIANT_TRUE, which is -1.
  const Case cases[] = {
      {Variant::FromBool(true), VARIANT_TRUE}, {Variant::FromBool(false), VARIANT_FALSE},
      {Variant::FromI4(5), VARIANT_TRUE},      {Variant::FromI4(0), VARIANT_FALSE},
      {Variant::FromI4(1), VARIANT_TRUE},
  };
  for (auto name : kFlagProperties) {
    for (const Case& c : cases) {
      Put(g.Get(), name, c.written);
      EXPECT_EQ(Get(g.Get(), name).Get().boolVal, c.read) << Utf16ToUtf8(name);
    }
  }
  // Early-bound, a VARIANT_BOOL of 5 is nonzero as well.
  ComPtr<ILumiqGlobal> early;
  // The typed interface takes the VARIANT_BOOL directly, without a Variant conversion in between,
  // so the setter itself must turn 5 into -1.
  ASSERT_EQ(g.As(&early), S_OK);
  VARIANT_BOOL out = 0;
  EXPECT_EQ(early->put_EventsUseHexadecimal(5), S_OK);
  EXPECT_EQ(early->get_EventsUseHexadecimal(&out), S_OK);
  EXPECT_EQ(out, VARIANT_TRUE);
}

TEST_F(LumiqGlobalTest, PublishedObjectOutlivesTheHostsReference) {
  EXPECT_EQ(PublishedLumiqGlobal(), nullptr);
  {
    // The host's only reference ends with this block; what is read after it lives through the slot
    // alone.
    ComPtr<IDispatch> g = CreateAsHost();
    Put(g.Get(), u"UserDataFolder", Variant::FromString(u"/data/profile"));
  }
  ASSERT_NE(PublishedLumiqGlobal(), nullptr);
  EXPECT_EQ(PublishedLumiqGlobal()->UserDataFolder(), u"/data/profile");
}

TEST_F(LumiqGlobalTest, NewerObjectReplacesAndSurvivesTheOlderOnesRelease) {
  // The two languages tell the objects apart: reading "de" from the slot means the newer one is
  // there. An object that emptied the slot on its own release, without checking who is in it,
  // would fail here.
  ComPtr<IDispatch> older = CreateAsHost();
  Put(older.Get(), u"Language", Variant::FromString(u"fr"));
  ComPtr<IDispatch> newer = CreateAsHost();
  Put(newer.Get(), u"Language", Variant::FromString(u"de"));
  older = nullptr;  // the older object goes now: the slot must keep the newer one
  ASSERT_NE(PublishedLumiqGlobal(), nullptr);
  EXPECT_EQ(PublishedLumiqGlobal()->Language(), u"de");
  // Changes after publishing are visible through the slot.
  Put(newer.Get(), u"CreateWebViewOnCreate", Variant::FromBool(true));
  EXPECT_TRUE(PublishedLumiqGlobal()->CreateWebViewOnCreate());
  // From here the slot holds the object on its own, and clearing the slot must give that up.
  newer = nullptr;
  EXPECT_EQ(PublishedLumiqGlobal()->Language(), u"de");
  ClearLumiqGlobalSlot();
  EXPECT_EQ(PublishedLumiqGlobal(), nullptr);
}

// A sink that answers only the interfaces it is told to.
class Sink : public ComObject<Sink, IDispatch> {
 public:
  // The interface it answers for is a parameter, so the same class serves as the accepted sink and
  // as the refused one.
  explicit Sink(IID eventIid) : eventIid_(eventIid) {}
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != eventIid_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }

 private:
  IID eventIid_;
};

TEST_F(LumiqGlobalTest, OffersOneSingleSinkConnectionPointForItsEvents) {
  ComPtr<IDispatch> g = CreateAsHost();
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(g.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_ILumiqGlobalEvents, point.put()), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID_ILumiqGlobalEvents);
  ComPtr<IConnectionPoint> other;
  // Asking for an event interface the object does not raise is an error at the container, before
  // any sink is involved.
  EXPECT_EQ(container->FindConnectionPoint(DIID_ILumiqEvents, other.put()), CONNECT_E_NOCONNECTION);

  DWORD cookie = 0;
  auto wrongSink = Sink::Make(DIID_ILumiqEvents);
  // The point exists but this sink does not answer for its events, which gives a different code.
  // The successful Advise that follows shows that the refusal did not use up the single place.
  EXPECT_EQ(point->Advise(wrongSink.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  auto sink = Sink::Make(DIID_ILumiqGlobalEvents);
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  DWORD second = 0;
  // The place is taken, so even a fitting sink is turned away. The temporary sink lives until the
  // end of this statement, long enough for the call.
  EXPECT_EQ(point->Advise(Sink::Make(DIID_ILumiqGlobalEvents).Get(), &second), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(LumiqGlobalTest, DispatchRefusesUnknownMembersAndWrongTypes) {
  ComPtr<IDispatch> g = CreateAsHost();
  EXPECT_EQ(InvokeByName(g.Get(), u"NoSuchMember", DISPATCH_PROPERTYGET).hr, DISP_E_UNKNOWNNAME);
  // Text that cannot be read as a boolean must fail the call and must not switch the flag on.
  EXPECT_FALSE(InvokeByName(g.Get(), u"EventsUseHexadecimal", DISPATCH_PROPERTYPUT, u"not a boolean").Succeeded());
  EXPECT_EQ(Get(g.Get(), u"EventsUseHexadecimal").Get().boolVal, VARIANT_FALSE);
  // Member names are matched without regard to case.
  EXPECT_EQ(GetDispId(g.Get(), u"useRdataFOLDER"), 0xCB);
}

}  // namespace
}  // namespace lumiq
