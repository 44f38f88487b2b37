// The generated tables and declarations of the test library agree with its IDL.
#include <gtest/gtest.h>

#include <string>

#include "LumiqTest_TLB.h"

namespace lumiq {
namespace {

// Looks up classes, interfaces, members and enumerations in the tables generated for LumiqTest and
// compares them with values written out by hand. Lib is the starting point for lookups across the
// library, and TypeInfoOf gives the table of one interface for lookups of its members. Where the
// generator also emits C++ constants, such as class ids, dispatch ids and enumeration values,
// tests hold these against the table entries, so the two cannot drift apart unnoticed. No object
// is created, and the tables are only read.
const TypeLibInfo& Lib() { return LumiqTest::TypeLibrary(); }

TEST(TypeInfoTest, LibraryAttributes) {
  EXPECT_STREQ(Lib().name, "LumiqTest");
  EXPECT_EQ(Lib().libid, LIBID_LumiqTest);
  // The printed form pins down each field of the GUID; the comparison above would also pass if
  // constant and table were wrong in the same way.
  EXPECT_EQ(GuidToString(Lib().libid), "{6E1B0C10-3A4D-4F52-9C11-0A1B2C3D4E50}");
  EXPECT_EQ(Lib().majorVersion, 1);
  EXPECT_EQ(Lib().minorVersion, 2);
  EXPECT_EQ(Lib().lcid, 1033u);
  EXPECT_STREQ(Lib().helpString, "Lumiq test library");
}

TEST(TypeInfoTest, ClassesWithTheirFlagsAndInterfaces) {
  // The odd spelling checks that class names are found regardless of case. The lookup by class id
  // below has to lead to the very same entry.
  const CoClassInfo* object = FindCoClass(Lib(), "testOBJECT");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(FindCoClass(Lib(), CLSID_TestObject), object);
  EXPECT_TRUE(object->Creatable());
  EXPECT_TRUE(object->Control());
  EXPECT_FALSE(object->Hidden());
  EXPECT_EQ(object->defaultInterface, &TypeInfoOf<ITestObject>());
  EXPECT_EQ(object->eventInterface, &TypeInfoOf<ITestObjectEvents>());
  EXPECT_STREQ(object->helpString, "Test object");

  // The opposite of the first class in each flag: not creatable, no control, hidden, and without
  // an event interface.
  const CoClassInfo* derived = FindCoClass(Lib(), CLSID_TestDerived);
  ASSERT_NE(derived, nullptr);
  EXPECT_FALSE(derived->Creatable());
  EXPECT_FALSE(derived->Control());
  EXPECT_TRUE(derived->Hidden());
  EXPECT_EQ(derived->eventInterface, nullptr);
  EXPECT_EQ(FindCoClass(Lib(), "Nothing"), nullptr);
  // The lookup by GUID searches class ids only, so the id of an interface that does exist in the
  // library still finds nothing.
  EXPECT_EQ(FindCoClass(Lib(), IID_ITestObject), nullptr);
}

TEST(TypeInfoTest, InterfacesByIdAndName) {
  const TypeInfo& object = TypeInfoOf<ITestObject>();
  EXPECT_EQ(FindInterface(Lib(), IID_ITestObject), &object);
  EXPECT_EQ(FindInterface(Lib(), "itestobject"), &object);
  // The id in the table and the one attached to the C++ interface type have to agree.
  EXPECT_EQ(object.iid, ITestObject::kIid);
  EXPECT_EQ(object.kind, TypeKind::Dual);
  EXPECT_STREQ(object.progId, "LumiqTest.TestObject");
  EXPECT_STREQ(object.baseName, "IDispatch");
  EXPECT_EQ(FindInterface(Lib(), DIID_ITestObjectEvents)->kind, TypeKind::DispInterface);

  // A derived interface lists the inherited members first, in function-table order.
  const TypeInfo& derived = TypeInfoOf<ITestDerived>();
  EXPECT_TRUE(derived.hidden);
  EXPECT_STREQ(derived.baseName, "ITestObject");
  // Inherited members are repeated in the derived table, and the one more is Extra. A lookup in
  // the derived table therefore needs no walk to the base.
  ASSERT_EQ(derived.members.size(), object.members.size() + 1);
  EXPECT_STREQ(derived.members.front().name, "Name");
  EXPECT_STREQ(derived.members.back().name, "Extra");
  EXPECT_EQ(derived.members.back().dispid, ITestDerivedDispId::Extra);
}

TEST(TypeInfoTest, MembersCarryKindsFlagsAndParameters) {
  const TypeInfo& object = TypeInfoOf<ITestObject>();
  // Both accessors have the same dispid, so the kind decides which entry comes back.
  const MemberInfo* get = FindMemberByDispid(object, ITestObjectDispId::Name, DISPATCH_PROPERTYGET);
  const MemberInfo* put = FindMemberByDispid(object, ITestObjectDispId::Name, DISPATCH_PROPERTYPUT);
  ASSERT_TRUE(get && put);
  EXPECT_STREQ(get->helpString, "The name");
  EXPECT_STREQ(put->helpString, "Sets the name");
  EXPECT_TRUE(get->HasRetval());
  // The property exists, but only with a put accessor; asking for the missing kind gives null and
  // not the other accessor.
  EXPECT_EQ(FindMemberByDispid(object, ITestObjectDispId::WriteOnly, DISPATCH_PROPERTYGET), nullptr);
  EXPECT_TRUE(FindMember(object, "readonly")->hidden);
  EXPECT_EQ(ITestObjectDispId::Caption, -518);

  // A UTF-16 name in capitals: this form of the lookup has to ignore case as the narrow one does.
  const MemberInfo* kinds = FindMember(object, u"KINDS");
  ASSERT_NE(kinds, nullptr);
  const ParamInfo& kind = kinds->params[0];
  // An enumeration travels as a plain VT_I4; the flag and the name keep what it was declared as.
  EXPECT_TRUE(kind.type.isEnum);
  EXPECT_EQ(kind.type.vt, VT_I4);
  EXPECT_STREQ(kind.type.name, "TxColorKind");
  // An [in,out] parameter answers yes to both directions and is passed by reference. The vt of a
  // by-reference parameter is that of the value pointed to, with byRef kept apart.
  EXPECT_TRUE(kinds->params[1].In() && kinds->params[1].Out() && kinds->params[1].type.byRef);
  EXPECT_EQ(kinds->params[4].type.vt, VT_R4);   // single
  EXPECT_EQ(kinds->params[6].type.vt, VT_I8);   // __int64
  EXPECT_EQ(kinds->params[7].type.vt, VT_UI4);  // OLE_COLOR
  EXPECT_EQ(kinds->params[8].type.vt, VT_I4);   // OLE_HANDLE

  const MemberInfo* optional = FindMember(object, "Optional");
  EXPECT_TRUE(optional->params[0].Optional());
  // Default values are kept as text, so this is the string "7" and not a number.
  EXPECT_STREQ(optional->params[1].defaultValue, "7");
  // Child is set by reference, so its setter is found only under the PROPERTYPUTREF kind.
  const MemberInfo* child = FindMemberByDispid(object, ITestObjectDispId::Child, DISPATCH_PROPERTYPUTREF);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->params[0].type.vt, VT_DISPATCH);
  // VT_DISPATCH alone does not tell which interface is expected; the iid beside it does.
  EXPECT_EQ(*child->params[0].type.iid, IID_ITestObject);
}

TEST(TypeInfoTest, EventInterfaceMembers) {
  const TypeInfo& events = TypeInfoOf<ITestObjectEvents>();
  EXPECT_EQ(events.iid, DIID_ITestObjectEvents);
  EXPECT_EQ(ITestObjectEventsDispId::OnThing, 0xC9);
  const MemberInfo* changed = FindMember(events, "onchanged");
  ASSERT_NE(changed, nullptr);
  EXPECT_TRUE(changed->hidden);
  EXPECT_EQ(changed->thunk, nullptr);
  // The declared return type is kept for each event: this one returns HRESULT, while OnThing
  // returns nothing.
  EXPECT_EQ(changed->result.vt, VT_HRESULT);
  EXPECT_EQ(FindMember(events, "OnThing")->result.vt, VT_VOID);
  EXPECT_TRUE(changed->params[0].type.byRef);
  EXPECT_EQ(changed->params[0].type.vt, VT_BOOL);
}

TEST(TypeInfoTest, EnumerationsKeepDeclarationOrderAndValues) {
  const EnumInfo* kinds = FindEnum(Lib(), "txcolorkind");
  ASSERT_NE(kinds, nullptr);
  EXPECT_STREQ(kinds->helpString, "Kinds of colour");
  // Here value is what the table should hold, and constant is the generated C++ constant of that
  // name. The order counts as well: -2 stands after 6, so a table sorted by value would fail.
  struct Expected {
    const char* name;
    LONG value;
    LONG constant;
  } expected[] = {{"ckRed", 0, ckRed},
                  {"ckBlue", 5, ckBlue},
                  {"ckGreen", 6, ckGreen},
                  {"ckNegative", -2, ckNegative},
                  {"ckHigh", -1, ckHigh}};
  // Asserted before the loop, which runs over the table's size and would otherwise index past the
  // end of expected.
  ASSERT_EQ(kinds->values.size(), std::size(expected));
  for (std::size_t i = 0; i < kinds->values.size(); ++i) {
    EXPECT_STREQ(kinds->values[i].name, expected[i].name);
    EXPECT_EQ(kinds->values[i].value, expected[i].value);
    EXPECT_EQ(expected[i].constant, expected[i].value);
  }
}

}  // namespace
}  // namespace lumiq
