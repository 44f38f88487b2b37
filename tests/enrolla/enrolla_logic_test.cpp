/*
 * Checks EnrollaLogic as a whole: command line handling, the calls to regsvr32, and the row of
 * texts for each build. Most tests pass in recorded services, so a run, a pause or an auto-close
 * only leaves a trace in the fixture and the registry stays as the test set it up. Two tests use
 * the real run service, to see a failed start and a full round of registering and unregistering.
 * Rows change when ShowRegisteredControls reads the registry, either called directly or as the
 * refresh after an action.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "enrolla/enrolla_logic.h"
#include "enrolla/registration_state.h"
#include "platform/dialogs.h"
#include "tests/enrolla/enrolla_fixture.h"

namespace enrolla {
namespace {

using test::Wide;

struct RecordedRun {
  std::u16string command;
  std::vector<std::u16string> args;
};

// Records what the logic runs and how long it pauses, instead of doing either.
class EnrollaLogicTest : public test::EnrollaTest {
 protected:
  // The exit code is what each recorded run reports; an empty optional means that the program
  // could not start, as with RunAndWait. The lambdas write to the fixture's members through this,
  // so the services must not be used after the fixture is gone.
  EnrollaServices Recorded(std::optional<DWORD> exitCode = 0) {
    EnrollaServices s = Services();
    s.run = [this, exitCode](const std::u16string& command, const std::vector<std::u16string>& args) {
      runs.push_back({command, args});
      return exitCode;
    };
    s.pause = [this](int ms) { pauses.push_back(ms); };
    s.startAutoClose = [this] { ++autoCloses; };
    return s;
  }

  std::vector<RecordedRun> runs;
  std::vector<int> pauses;
  int autoCloses = 0;
};

TEST_F(EnrollaLogicTest, RegisterV2WithAutoCloseRunsRegsvr32SilentlyAndClosesWithoutRefreshing) {
  auto control = CopyFakeControl(temp_.Path() / "Lumiq2" / "Win64", "Lumiq-2.0-x64.so");
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", temp_.Path() / "Lumiq2");
  EnrollaLogic logic(Recorded());

  logic.processCommandLine({u"/register", u"version=2", u"/autoclose"});

  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].command, Wide(std::filesystem::path(ENROLLA_REGSVR32)));
  // The path already carries its quotes when it reaches the run service, while the switches are
  // passed bare.
  EXPECT_EQ(runs[0].args, (std::vector<std::u16string>{u"/i", u"/s", u"\"" + Wide(control) + u"\""}));
  EXPECT_EQ(autoCloses, 1);
  EXPECT_TRUE(pauses.empty());
  // "Status" is the text of a row that has not been refreshed yet, so it proves, along with the
  // absent pause, that auto-close skips the refresh.
  EXPECT_EQ(logic.Row(Build::V2).status, u"Status");
}

TEST_F(EnrollaLogicTest, CapitalsWorkAndUnregisterTakesTheUnregisterSwitch) {
  auto control = CopyFakeControl(temp_.Path() / "Lumiq" / "Win64", "Lumiq.ocx");
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq", temp_.Path() / "Lumiq");
  EnrollaLogic logic(Recorded());

  logic.processCommandLine({u"VERSION=1", u"/UNREGISTER"});

  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::u16string>{u"/u", u"/s", u"\"" + Wide(control) + u"\""}));
  EXPECT_EQ(pauses, std::vector<int>{500});
  // The recorded run changes nothing in the registry. This text shows that the refresh took place,
  // since the row would otherwise still say "Status".
  EXPECT_EQ(logic.Row(Build::V1).status, u"Not Registered");
}

TEST_F(EnrollaLogicTest, RegisterAloneRunsNothingThenPausesAndRefreshes) {
  EnrollaLogic logic(Recorded());
  // Without a version there is no build to act on, so nothing is run, yet the pause and the
  // refresh follow as after a real action.
  logic.processCommandLine({u"REGISTER"});
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(pauses, std::vector<int>{500});
  EXPECT_EQ(autoCloses, 0);
  EXPECT_EQ(logic.Row(Build::V1).status, u"Not Registered");
  EXPECT_EQ(logic.Row(Build::V2).status, u"Not Registered");
}

TEST_F(EnrollaLogicTest, UnsupportedVersionShowsItsMessageAndNothingRuns) {
  lumiq::RecordingDialogs dialogs;
  EnrollaLogic logic(Recorded());
  logic.processCommandLine({u"register", u"version=3"});
  ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
  EXPECT_EQ(dialogs.MessageBoxes()[0].text, u"Version \"3\" is unsupported.");
  EXPECT_TRUE(runs.empty());
}

TEST_F(EnrollaLogicTest, MissingFileIsToldAndNothingRuns) {
  lumiq::RecordingDialogs dialogs;
  EnrollaLogic logic(Recorded());
  // A missing file still returns true: the user has been told by the message. Compare the start
  // failure in the next test, which returns false.
  EXPECT_TRUE(logic.RegisterControl(CLSID_LumiqV2));
  EXPECT_TRUE(logic.UnRegisterControl(CLSID_LumiqV1));
  EXPECT_TRUE(runs.empty());
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // Nothing follows the line break because ControlPath found no file and gave an empty path.
  EXPECT_EQ(boxes[0].text, u"Cannot register control as the file was not found at:\r\n");
  EXPECT_EQ(boxes[1].text, u"Cannot unregister control as the file was not found at:\r\n");
}

TEST_F(EnrollaLogicTest, Regsvr32ThatCannotStartIsAFailureNotASuccess) {
  // The file has to exist, or the call would stop at the missing-file message and return true
  // without trying regsvr32.
  CopyFakeControl(temp_.Path() / "Lumiq2" / "Win64", "Lumiq-2.0-x64.so");
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", temp_.Path() / "Lumiq2");
  // Overrides the fixture's setting for this test only; the fixture's destructor puts the earlier
  // value back.
  setenv("LUMIQ_SYSTEM_DIR", (temp_.Path() / "no-system").c_str(), 1);
  EnrollaLogic logic(Services());
  EXPECT_FALSE(logic.RegisterControl(CLSID_LumiqV2));
  EXPECT_FALSE(IsClassRegistered(CLSID_LumiqV2));
}

TEST_F(EnrollaLogicTest, RowsOfBuildsThatAreNotRegistered) {
  // V1 is registered under a name without "Lumiq", V2 names a server file that does not exist.
  RegisterClass(CLSID_LumiqV1, u"Some Other Control", test::FakeControl());
  // Each build fails a different condition: V1 has an existing file but the wrong name, V2 the
  // right name but no file. Either one is enough for "Not Registered".
  RegisterClass(CLSID_LumiqV2, u"Lumiq Test Control", temp_.Path() / "gone.so");
  EnrollaLogic logic(Recorded());
  logic.ShowRegisteredControls();

  struct Expected {
    Build build;
    const char16_t *fileName, *version;
  } expected[] = {{Build::V1, u"Lumiq.ocx", u"Version: 1.x"}, {Build::V2, u"Lumiq-2.0-x64.so", u"Version: 2.0"}};
  for (const Expected& e : expected) {
    const ControlRow& row = logic.Row(e.build);
    EXPECT_EQ(row.fileName, e.fileName);
    EXPECT_EQ(row.status, u"Not Registered");
    EXPECT_EQ(row.button, u"Register");
    EXPECT_EQ(row.version, e.version);
    EXPECT_EQ(row.path, u"Path");
  }
  EXPECT_EQ(logic.gsControl1Path, u"");
  EXPECT_EQ(logic.gsControl2Path, u"");
}

TEST_F(EnrollaLogicTest, RowOfARegisteredBuildShowsVersionFolderAndFullPath) {
  auto control = CopyFakeControl(temp_.Path() / "bin", "Lumiq-2.0-x64.so");
  RegisterClass(CLSID_LumiqV2, u"Lumiq Test Control", control);
  EnrollaLogic logic(Recorded());
  logic.ShowRegisteredControls();

  const ControlRow& row = logic.Row(Build::V2);
  EXPECT_EQ(row.status, u"Registered");
  EXPECT_EQ(row.button, u"Unregister");
  EXPECT_EQ(row.version, u"Version: 2.0.7.1");
  EXPECT_EQ(row.path, Wide(temp_.Path() / "bin"));
  EXPECT_EQ(row.pathHint, Wide(control));
  EXPECT_EQ(logic.gsControl2Path, Wide(control));
  EXPECT_EQ(logic.Row(Build::V1).status, u"Not Registered");
}

TEST_F(EnrollaLogicTest, RegisteredUnderAnotherFileNameShowsNoPathAndFallsBackToTheInstallation) {
  // The file name decides here: this copy is registered and works, but is not called
  // Lumiq-2.0-x64.so, so its path is not shown.
  auto other = CopyFakeControl(temp_.Path() / "elsewhere", "Lumiq-custom.so");
  auto installed = CopyFakeControl(temp_.Path() / "Lumiq2" / "Win64", "Lumiq-2.0-x64.so");
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", temp_.Path() / "Lumiq2");
  RegisterClass(CLSID_LumiqV2, u"Lumiq Test Control", other);
  EnrollaLogic logic(Recorded());
  logic.ShowRegisteredControls();

  EXPECT_EQ(logic.Row(Build::V2).status, u"Registered");
  EXPECT_EQ(logic.Row(Build::V2).path, u"Path");
  // The lookup gives the installed copy and not the registered one in "elsewhere".
  EXPECT_EQ(logic.ControlPath(CLSID_LumiqV2), Wide(installed));
}

TEST_F(EnrollaLogicTest, ButtonClickRegistersOrUnregistersByItsCaptionThenRefreshes) {
  auto control = CopyFakeControl(temp_.Path() / "Lumiq2" / "Win64" / "Release", "Lumiq-2.0-x64.so");
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", temp_.Path() / "Lumiq2");
  // The real regsvr32 and the stand-in control's own registration.
  EnrollaServices services = Services();
  // Only the pause is replaced, so that the test does not wait; regsvr32 really runs.
  services.pause = [this](int ms) { pauses.push_back(ms); };
  EnrollaLogic logic(services);
  // The click acts on the row's caption, so the row must be filled before the first click.
  logic.ShowRegisteredControls();
  ASSERT_EQ(logic.Row(Build::V2).button, u"Register");

  logic.RegisterButtonClick(Build::V2);
  EXPECT_TRUE(IsClassRegistered(CLSID_LumiqV2));
  EXPECT_EQ(logic.Row(Build::V2).status, u"Registered");
  EXPECT_EQ(logic.Row(Build::V2).pathHint, Wide(control));

  logic.RegisterButtonClick(Build::V2);
  EXPECT_FALSE(IsClassRegistered(CLSID_LumiqV2));
  EXPECT_EQ(logic.Row(Build::V2).status, u"Not Registered");
  // One pause of 500 for each click.
  EXPECT_EQ(pauses, (std::vector<int>{500, 500}));
}

}  // namespace
}  // namespace enrolla
