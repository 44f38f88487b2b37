/*
 * Builds the Enrolla window over the fixture's registrations and checks what it displays: row
 * texts, tool tips, the error box, the auto-close timer and the layout after a resize. The rows
 * are filled while the window is constructed, so registrations, environment variables and the
 * dialog recorder have to be in place before that. Every window here gets services whose run and
 * pause steps are stubs.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "enrolla/TfrmEnrolla.h"
#include "platform/dialogs.h"
#include "tests/enrolla/enrolla_fixture.h"

namespace enrolla {
namespace {

using test::Wide;

class EnrollaWindowTest : public test::EnrollaTest {
 protected:
  void SetUp() override { test::EnsureQtApplication(); }

  // Copies the fixture's services and replaces two of them: run answers 0 without starting
  // anything, and pause returns at once.
  EnrollaServices NoRuns() const {
    EnrollaServices s = Services();
    s.run = [](const std::u16string&, const std::vector<std::u16string>&) { return std::optional<DWORD>(0); };
    s.pause = [](int) {};
    return s;
  }
};

TEST_F(EnrollaWindowTest, RowsShowWhatTheMachineHasRegistered) {
  // Only the second control is registered, so a single window shows both the fallback texts of an
  // empty row and the values read for a filled one.
  auto control = CopyFakeControl(temp_.Path() / "bin", "Lumiq-2.0-x64.so");
  RegisterClass(CLSID_LumiqV2, u"Lumiq Test Control", control);
  TfrmEnrolla window({}, NoRuns());

  EXPECT_EQ(window.windowTitle(), QStringLiteral("Enrolla (64 bit)"));
  EXPECT_EQ(window.Control1Label->text(), QStringLiteral("Lumiq.ocx"));
  EXPECT_EQ(window.Control1StatusLabel->text(), QStringLiteral("Not Registered"));
  EXPECT_EQ(window.Control1VersionLabel->text(), QStringLiteral("Version: 1.x"));
  EXPECT_EQ(window.Control1PathLabel->text(), QStringLiteral("Path"));
  EXPECT_EQ(window.Control1PathLabel->toolTip(), TfrmEnrolla::kHint);
  EXPECT_EQ(window.RegisterV1Btn->text(), QStringLiteral("Register"));

  EXPECT_EQ(window.Control2Label->text(), QStringLiteral("Lumiq-2.0-x64.so"));
  EXPECT_EQ(window.Control2StatusLabel->text(), QStringLiteral("Registered"));
  EXPECT_EQ(window.Control2VersionLabel->text(), QStringLiteral("Version: 2.0.7.1"));
  // The label shows the folder alone and the tool tip the whole path: here one ending in bin
  // against one ending in bin/Lumiq-2.0-x64.so.
  EXPECT_EQ(window.Control2PathLabel->text(), QString::fromStdU16String(Wide(control.parent_path())));
  EXPECT_EQ(window.Control2PathLabel->toolTip(), QString::fromStdU16String(Wide(control)));
  EXPECT_EQ(window.RegisterV2Btn->text(), QStringLiteral("Unregister"));
  EXPECT_EQ(window.ListControlsBtn->toolTip(), TfrmEnrolla::kHint);
}

TEST_F(EnrollaWindowTest, VersionThatCannotBeReadEndsTheRefreshWithAnErrorBox) {
  RegisterClass(CLSID_LumiqV1, u"Lumiq Test Control", CopyFakeControl(temp_.Path() / "v1", "Lumiq.ocx"));
  setenv("ENROLLA_FAKE_VERSION_FAILS", "1", 1);
  lumiq::RecordingDialogs dialogs;
  TfrmEnrolla window({}, NoRuns());
  unsetenv("ENROLLA_FAKE_VERSION_FAILS");

  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The version cannot be read");
  // The refresh stopped in the first row; the window is there with its caption all the same.
  EXPECT_EQ(window.Control1StatusLabel->text(), QStringLiteral("Status"));
  EXPECT_EQ(window.Control2StatusLabel->text(), QStringLiteral("Status"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Enrolla (64 bit)"));
}

TEST_F(EnrollaWindowTest, AutoCloseStartsTheOneSecondTimerWhenShown) {
  TfrmEnrolla window({u"/autoclose"}, NoRuns());
  // The option alone leaves the timer idle; showing the window starts it.
  EXPECT_FALSE(window.AutoCloseTimer->isActive());
  window.show();
  EXPECT_TRUE(window.AutoCloseTimer->isActive());
  EXPECT_EQ(window.AutoCloseTimer->interval(), 1000);
}

TEST_F(EnrollaWindowTest, RightAnchoredControlsFollowTheRightEdgeAndRowsStretch) {
  TfrmEnrolla window({}, NoRuns());
  window.show();
  window.resize(755, 319);
  QCoreApplication::processEvents();
  ASSERT_EQ(window.size(), QSize(755, 319));
  // The button ends at 518 + 182 = 700, which leaves 55 pixels to the window edge at 755.
  EXPECT_EQ(window.RegisterV1Btn->geometry(), QRect(518, 48, 182, 38));
  EXPECT_EQ(window.ControlStatusLabel->x(), 396);
  EXPECT_EQ(window.Control1Label->x(), 24);
  EXPECT_EQ(window.Control2PathLabel->geometry().left(), 24);
  // 24 + 676 = 700, so the stretched row ends level with the button.
  EXPECT_EQ(window.Control2PathLabel->width(), 676);
}

}  // namespace
}  // namespace enrolla
