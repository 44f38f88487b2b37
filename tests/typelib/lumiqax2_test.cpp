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

// Compares the generated tables of the LumiqAx2 library with names, ids and texts written out by
// hand, and checks the tables against each other. Lib gives the library's table, from which the
// tests walk interfaces, classes and enumerations, while TypeInfoOf goes straight to the table of
// one interface. No control is created: lookups go by name, class id or dispatch id, and the
// dispatch functions are called with a table alone. The tables are only read, so the tests do not
// depend on their order. Where LUMIQ_HAVE_LUMIQAX2 is not set, a single skipped test stands in for
// all of them.
const TypeLibInfo& Lib() { return LumiqAx2::TypeLibrary(); }

TEST(LumiqAx2Test, LibraryAttributes) {
  EXPECT_STREQ(Lib().name, "LumiqAx2");
  EXPECT_EQ(Lib().majorVersion, 2);
  EXPECT_EQ(Lib().minorVersion, 0);
  // 1033 is 0x409, the locale id of English (United States).
  EXPECT_EQ(Lib().lcid, 1033u);
  EXPECT_STREQ(Lib().helpString, "Lumiq v2.0 WebView2 Browser control");
}

TEST(LumiqAx2Test, EveryMemberResolvesByNameToItsDispid) {
  for (const TypeInfo* type : Lib().interfaces) {
    for (const MemberInfo& m : type->members) {
      // Asking in lower case makes the lookup ignore case, as automation names require. The string
      // has to outlive names, which only points into it.
      std::u16string lower = ToLowerAscii(Utf8ToUtf16(m.name));
      LPOLESTR names[] = {lower.data()};
      // A fresh id for each member, so that a failed lookup cannot pass with the value left by the
      // one before.
      DISPID id = 0;
      EXPECT_EQ(DispatchGetIDsOfNames(*type, GUID_NULL, names, 1, &id), S_OK) << type->name << "." << m.name;
      // The accessors of a property are separate entries under one name, so this holds only if
      // they all carry the same dispid.
      EXPECT_EQ(id, m.dispid) << type->name << "." << m.name;
      // A dispinterface has no function table to call into, hence no thunk. Comparing the two
      // conditions checks both directions: a dual member without a thunk fails as well.
      EXPECT_EQ(m.thunk == nullptr, type->kind == TypeKind::DispInterface) << type->name << "." << m.name;
    }
  }
}

TEST(LumiqAx2Test, SpotChecksOfDispids) {
  // Ids are unique only within one interface: 0xE8 is Navigate in ILumiq and
  // OnClientCertificateRequested in ILumiqEvents. The negative ids are the stock ones of OLE
  // controls; -512, for example, is DISPID_FONT. The type is held by reference, so each case looks
  // into the generated table itself and not into a copy.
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
  // The constants for C++ code are generated apart from the tables, so they are checked on their
  // own against the same ids.
  EXPECT_EQ(ILumiqDispId::Navigate, 0xE8);
  EXPECT_EQ(ILumiqEventsDispId::OnNavigationCompleted, 0xD6);
  // Font has all three accessors.
  for (WORD kind : {DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF})
    EXPECT_NE(FindMemberByDispid(TypeInfoOf<ILumiq>(), DISPID_FONT, kind), nullptr) << kind;
}

TEST(LumiqAx2Test, WriteOnlyPropertiesCannotBeRead) {
  for (const char* name : {"PreviousFocusWindowHandle", "NextFocusWindowHandle", "PreviousFocusWindowHandleUInt",
                           "NextFocusWindowHandleUInt", "PreviousFocusWindowHandleHwnd", "NextFocusWindowHandleHwnd"}) {
    // The name has to be found although the property cannot be read: the put accessor is in the
    // table, and its dispid is what the read below is tried with.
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
    // For the class Lumiq the three names are ILumiq, LumiqAx2.Lumiq and ILumiqEvents. The ProgID
    // is kept with the default interface, not with the class.
    EXPECT_EQ(std::string(c.defaultInterface->name), std::string("I") + c.name);
    EXPECT_EQ(std::string(c.defaultInterface->progId), std::string("LumiqAx2.") + c.name);
    EXPECT_TRUE(c.Creatable()) << c.name;
    // An equality of two conditions: Lumiq has to be marked as a control and every other class
    // must not be.
    EXPECT_EQ(c.Control(), std::string(c.name) == "Lumiq") << c.name;
    // A class may have no events; the pointer is then null and there is no name to compare.
    if (c.eventInterface) {
      EXPECT_EQ(std::string(c.eventInterface->name), std::string("I") + c.name + "Events");
    }
  }
  // Hidden does not mean that the class cannot be created: the loop above requires Creatable of
  // this class too.
  EXPECT_TRUE(FindCoClass(Lib(), "LumiqHttpHeadersCollectionIterator")->Hidden());
  EXPECT_TRUE(FindInterface(Lib(), "ILumiqHttpHeadersCollectionIterator")->hidden);
  EXPECT_TRUE(FindInterface(Lib(), "ILumiqWebResourceResponseViewEvents")->hidden);
  // Compares addresses, not contents: the class table has to point at the same TypeInfo that
  // TypeInfoOf returns.
  EXPECT_EQ(FindCoClass(Lib(), CLSID_Lumiq)->eventInterface, &TypeInfoOf<ILumiqEvents>());
}

// Most properties describe both accessors with one text; these nine tell the put accessor's own.
TEST(LumiqAx2Test, PutAccessorsWithATextOfTheirOwn) {
  // The texts are compared to the letter. For CreateWebViewOnCreate the accessors differ only in
  // "False" against "false", so a put accessor that took over the text of the get accessor would
  // still be noticed.
  struct Case {
    const char* name;
    const char* get;
    const char* put;
  } cases[] = {
      {"ScriptEnabled", "With this you can control if you can run JavaScript when navigating the WebView control.",
       "Controls if JavaScript execution is enabled in all future navigations in the WebView"},
      {"CreateWebViewOnCreate", "This creates the webview upon instantiating the control. The default is False.",
       "This creates the webview upon instantiating the control. The default is false."},
      {"UserDataFolder",
       "The UserDataFolder controls the location of where the browser cache files are written. By default this is the "
       "CustomCache subfolder in the folder of the host application. It needs to be writable by the current user.",
       "The cache Data Folder used by the webview control. This needs to be writable by the current user and set "
       "before "
       "initial creation."},
      {"AdditionalBrowserArguments", "Browser arguments (chrome flags) used by the WebView2 during initialisation.",
       "Add browser arguments (chrome flags) that are used by the WebView2 during initialisation."},
      {"Language", "The interface language used by the WebView2 control.",
       "Sets the interface language used by the WebView2 control."},
      {"Muted", "Returns true when the audio is muted for this webview object.", "Set to true to mute the audio."},
      {"InPrivateMode",
       "Is the browser control operating in private mode? (Can only query after browser was created with "
       "ControllerType "
       "set to ctOptions).",
       "Start the browser in private mode. Must be set before creating the control and have ControllerType set as "
       "ctOptions"},
      {"ProfileName",
       "Get the profile name of the current browser control (only after created with ControllerType set to ctOptions)",
       "Set the profile name before creating the control (Use ControllerType set as ctOptions)"},
      {"LumiqAboutPageEnabled", "Get the status if the Lumiq About page is enabled or not",
       "Set the status if the Lumiq About page is enabled. True is enabled, false is disabled."},
      // One text for both.
      {"ZoomFactor", "Get or set the zoomfactor for the WebView.", "Get or set the zoomfactor for the WebView."},
  };
  for (const Case& c : cases) {
    // The name alone does not say which accessor comes back, so this first result serves only to
    // give the dispid.
    const MemberInfo* get = FindMember(TypeInfoOf<ILumiq>(), std::string_view(c.name));
    ASSERT_NE(get, nullptr) << c.name;
    const MemberInfo* put = FindMemberByDispid(TypeInfoOf<ILumiq>(), get->dispid, DISPATCH_PROPERTYPUT);
    // Looked up again by kind, now certain to be the get accessor or null. It comes after the line
    // for put, which still needs the dispid from the first result.
    get = FindMemberByDispid(TypeInfoOf<ILumiq>(), get->dispid, DISPATCH_PROPERTYGET);
    ASSERT_NE(get, nullptr) << c.name;
    ASSERT_NE(put, nullptr) << c.name;
    EXPECT_STREQ(get->helpString, c.get) << c.name;
    EXPECT_STREQ(put->helpString, c.put) << c.name;
  }
}

TEST(LumiqAx2Test, EnumerationValuesFollowDeclarations) {
  const EnumInfo* kinds = FindEnum(Lib(), "TxScriptDialogKind");
  ASSERT_NE(kinds, nullptr);
  // The count is asserted before the values are indexed below.
  ASSERT_EQ(kinds->values.size(), 4u);
  EXPECT_STREQ(kinds->values[1].name, "sdkBeforeUnload");
  // The second entry has the value 3 while sdkConfirm is 1: the table is not sorted by value, and
  // an index into it is not the value.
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
// Keeps the suite visible in the report as skipped, where it would otherwise just be absent.
TEST(LumiqAx2Test, LibraryNotBuilt) { GTEST_SKIP() << "control/LumiqAx2.idl is not part of this build"; }
#endif
