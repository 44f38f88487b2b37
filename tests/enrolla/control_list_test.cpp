/*
 * Checks the list of registered controls as its window shows it, and SortNames on its own. The
 * window tests write classes into the fixture's private registry and then build a window, whose
 * list is read straight after construction. Classes must therefore be registered before Shown is
 * called.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QListWidget>
#include <string>
#include <vector>

#include "enrolla/TfrmRegisterListControls.h"
#include "enrolla/control_list.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "tests/enrolla/enrolla_fixture.h"

namespace enrolla {
namespace {

class EnrollaControlListTest : public test::EnrollaTest {
 protected:
  // Shown creates a widget, and Qt needs a QApplication to exist before the first one.
  void SetUp() override { test::EnsureQtApplication(); }

  // Builds a new window on each call without showing it, so the items are those the constructor
  // put there.
  std::vector<std::u16string> Shown() {
    TfrmRegisterListControls window;
    std::vector<std::u16string> items;
    for (int i = 0; i < window.ListBox1->count(); ++i) items.push_back(window.ListBox1->item(i)->text().toStdU16String());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("List Registered ActiveX Controls (64 bit)"));
    return items;
  }
};

TEST_F(EnrollaControlListTest, ControlsAreListedByNameWithoutRegardToCaseAndDuplicatesStay) {
  RegisterClass(MakeGuid("10000000-0000-0000-0000-000000000001"), u"Banana Control", "/x/b.so");
  RegisterClass(MakeGuid("10000000-0000-0000-0000-000000000002"), u"apple control", "/x/a.so");
  RegisterClass(MakeGuid("10000000-0000-0000-0000-000000000003"), u"Lumiq Test Control", "/x/l.so");
  RegisterClass(MakeGuid("10000000-0000-0000-0000-000000000004"), u"Banana Control", "/x/b2.so");
  RegisterClass(MakeGuid("10000000-0000-0000-0000-000000000005"), u"banana control", "/x/b3.so");
  // A control without a name, and a named class outside the control category.
  RegisterClass(MakeGuid("10000000-0000-0000-0000-000000000006"), u"", "/x/n.so");
  // Takes the default value away, so this class is in the control category but has no name value
  // at all.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{10000000-0000-0000-0000-000000000006}").DeleteValue(u"");
  // This name would sort ahead of "apple control", so the check of the first item would also catch
  // it.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{10000000-0000-0000-0000-000000000007}")
      .WriteString(u"", u"Aardvark Server");

  std::vector<std::u16string> shown = Shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], u"apple control");
  EXPECT_EQ(shown[4], u"Lumiq Test Control");
  // The three names differ only in case, so they are compared in lower case and their order among
  // themselves is left open.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(QString::fromStdU16String(shown[i]).toLower(), QStringLiteral("banana control"));
}

TEST_F(EnrollaControlListTest, NoControlsGivesAnEmptyListAndNoMessage) {
  lumiq::RecordingDialogs dialogs;
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST(EnrollaSortNames, EqualNamesKeepTheirOrder) {
  std::vector<std::u16string> names{u"b", u"B", u"a", u"b", u"A"};
  SortNames(names);
  // The sort is stable: b, B, b stay in input order (positions 0, 1, 3), and so do a, A (2, 4).
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"A", u"b", u"B", u"b"}));
}

}  // namespace
}  // namespace enrolla
