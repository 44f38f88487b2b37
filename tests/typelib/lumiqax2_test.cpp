// The control's library as hosts bind to it: every member and event resolves by name to its
// dispatch id, and the standard and the reordered ids are where hosts expect them.
#include <gtest/gtest.h>

#if LUMIQ_HAVE_LUMIQAX2
#include <string>

#include "LumiqAx2_TLB.h"
#include "platform/dispatch.h"
#include "platform/strings.h"

namespace lumiq {
namespace {

const TypeLibInfo& Lib() { return LumiqAx2::TypeLibrary(); }

TEST(LumiqAx2Test, LibraryAttributes) {
  EXPECT_STREQ(Lib().name, "LumiqAx2");
  EXPECT_EQ(Lib().majorVersion, 2);
  EXPECT_EQ(Lib().minorVersion, 0);
  EXPECT_EQ(Lib().lcid, 1033u);
  EXPECT_STREQ(Lib().helpString, "Lumiq v2.0 WebView2 Browser control");
}

TEST(LumiqAx2Test, EveryMemberResolvesByNameToItsDispid) {
  for (const TypeInfo* type : Lib().interfaces) {
    for (const MemberInfo& m : type->members) {
      std::u16string lower = ToLowerAscii(Utf8ToUtf16(m.name));
      LPOLESTR names[] = {lower.data()};
      DISPID id = 0;
      EXPECT_EQ(DispatchGetIDsOfNames(*type, GUID_NULL, names, 1, &id), S_OK) << type->name << "." << m.name;
      EXPECT_EQ(id, m.dispid) << type->name << "." << m.name;
      EXPECT_EQ(m.thunk == nullptr, type->kind == TypeKind::DispInterface) << type->name << "." << m.name;
    }
  }
}

TEST(LumiqAx2Test, SpotChecksOfDispids) {
  struct Case {
    const TypeInfo& type;
    const char* name;
    DISPID id;
  } cases[] = {
      {TypeInfoOf<ILumiq>(), "Navigate", 0xE8},
      {TypeInfoOf<ILumiq>(), "ZoomFactor", 0xF6},
      {TypeInfoOf<ILumiq>(), "Caption", -518},
      {TypeInfoOf<ILumiq>(), "Color", -501},
      {TypeInfoOf<ILumiq>(), "Font", -512},
      {TypeInfoOf<ILumiq>(), "Enabled", -514},
      {TypeInfoOf<ILumiq>(), "NavigateSync", 0x128},
      {TypeInfoOf<ILumiq>(), "LumiqAboutPageEnabled", 0x152},
      {TypeInfoOf<ILumiqEvents>(), "OnNavigationCompleted", 0xD6},
      {TypeInfoOf<ILumiqEvents>(), "OnClientCertificateRequested", 0xE8},
  };
  for (const auto& c : cases) {
    const MemberInfo* m = FindMember(c.type, std::string_view(c.name));
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->dispid, c.id) << c.name;
  }
  EXPECT_EQ(ILumiqDispId::Navigate, 0xE8);
  EXPECT_EQ(ILumiqEventsDispId::OnNavigationCompleted, 0xD6);
  // Font has all three accessors.
  for (WORD kind : {DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF})
    EXPECT_NE(FindMemberByDispid(TypeInfoOf<ILumiq>(), DISPID_FONT, kind), nullptr) << kind;
}

TEST(LumiqAx2Test, WriteOnlyPropertiesCannotBeRead) {
  for (const char* name : {"PreviousFocusWindowHandle", "NextFocusWindowHandle", "PreviousFocusWindowHandleUInt",
                           "NextFocusWindowHandleUInt", "PreviousFocusWindowHandleHwnd", "NextFocusWindowHandleHwnd"}) {
    const MemberInfo* m = FindMember(TypeInfoOf<ILumiq>(), std::string_view(name));
    ASSERT_NE(m, nullptr) << name;
    // Refused from the tables alone: no object is needed to tell the member is missing.
    EXPECT_EQ(DispatchInvoke(TypeInfoOf<ILumiq>(), nullptr, m->dispid, GUID_NULL, DISPATCH_PROPERTYGET, nullptr,
                             nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << name;
  }
}

TEST(LumiqAx2Test, ClassesAreNamedAfterTheirInterfaces) {
  for (const CoClassInfo& c : Lib().coclasses) {
    EXPECT_EQ(std::string(c.defaultInterface->name), std::string("I") + c.name);
    EXPECT_EQ(std::string(c.defaultInterface->progId), std::string("LumiqAx2.") + c.name);
    EXPECT_TRUE(c.Creatable()) << c.name;
    EXPECT_EQ(c.Control(), std::string(c.name) == "Lumiq") << c.name;
    if (c.eventInterface) {
      EXPECT_EQ(std::string(c.eventInterface->name), std::string("I") + c.name + "Events");
    }
  }
  EXPECT_TRUE(FindCoClass(Lib(), "LumiqHttpHeadersCollectionIterator")->Hidden());
  EXPECT_TRUE(FindInterface(Lib(), "ILumiqHttpHeadersCollectionIterator")->hidden);
  EXPECT_TRUE(FindInterface(Lib(), "ILumiqWebResourceResponseViewEvents")->hidden);
  EXPECT_EQ(FindCoClass(Lib(), CLSID_Lumiq)->eventInterface, &TypeInfoOf<ILumiqEvents>());
}

TEST(LumiqAx2Test, EnumerationValuesFollowDeclarations) {
  const EnumInfo* kinds = FindEnum(Lib(), "TxScriptDialogKind");
  ASSERT_NE(kinds, nullptr);
  ASSERT_EQ(kinds->values.size(), 4u);
  EXPECT_STREQ(kinds->values[1].name, "sdkBeforeUnload");
  EXPECT_EQ(kinds->values[1].value, 3);
  EXPECT_EQ(sdkAlert, 0);
  EXPECT_EQ(sdkBeforeUnload, 3);
  EXPECT_EQ(sdkConfirm, 1);
  EXPECT_EQ(sdkPrompt, 2);
  EXPECT_EQ(bdkAllProfile, 16384);
}

}  // namespace
}  // namespace lumiq
#else
TEST(LumiqAx2Test, LibraryNotBuilt) { GTEST_SKIP() << "control/LumiqAx2.idl is not part of this build"; }
#endif
