#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "enrolla/enrolla_logic.h"
#include "tests/enrolla/enrolla_fixture.h"

namespace enrolla {
namespace {

namespace fs = std::filesystem;
using test::Wide;

// Changes the current folder for one scope.
class CurrentFolder {
 public:
  // old_ is initialised before the body runs, so it holds the folder from before the change.
  explicit CurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class EnrollaControlPathTest : public test::EnrollaTest {
 protected:
  fs::path Install() const { return temp_.Path() / "Quenby"; }
  fs::path Put(const fs::path& folder) const { return CopyFakeControl(folder, "Lumiq-2.0-x64.so"); }
};

TEST_F(EnrollaControlPathTest, InstallationFoldersComeFirstAndReleaseWins) {
  struct Case {
    const char* name;
    std::vector<fs::path> relativeFolders;  // under InstallPath
    const char* expected;                   // relative to InstallPath
  } cases[] = {
      {"Win64 and Release", {"Win64", "Win64/Release"}, "Win64/Release/Lumiq-2.0-x64.so"},
      {"Win64 only", {"Win64"}, "Win64/Lumiq-2.0-x64.so"},
      {"Release only", {"Win64/Release"}, "Win64/Release/Lumiq-2.0-x64.so"},
      {"Debug does not count", {"Win64/Debug"}, nullptr},
  };
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", Install());
  for (const Case& c : cases) {
    // Clears the copies of the row before; otherwise Win64/Release from the first row would also
    // win in the "Win64 only" row.
    fs::remove_all(Install());
    for (const fs::path& folder : c.relativeFolders) Put(Install() / folder);
    EnrollaLogic logic(Services());
    // A null expected stands for the empty string, meaning that no file was found.
    EXPECT_EQ(logic.ControlPath(CLSID_LumiqV2), c.expected ? Wide(Install() / c.expected) : u"") << c.name;
  }
}

TEST_F(EnrollaControlPathTest, InstallPathWithTrailingSlashGivesTheSameFile) {
  auto file = Put(Install() / "Win64");
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", Install().string() + "/");
  EXPECT_EQ(EnrollaLogic(Services()).ControlPath(CLSID_LumiqV2), Wide(file));
}

TEST_F(EnrollaControlPathTest, KnownLoadedPathWinsWhileItsFileExists) {
  SetInstallPath(u"Software\\Quenby Solutions\\Lumiq2", Install());
  auto installed = Put(Install() / "Win64" / "Release");
  auto loaded = Put(temp_.Path() / "loaded");
  EnrollaLogic logic(Services());
  // Set by hand here; ShowRegisteredControls fills it for a registered build.
  logic.gsControl2Path = Wide(loaded);
  EXPECT_EQ(logic.ControlPath(CLSID_LumiqV2), Wide(loaded));
  // The remembered path itself stays set, but its file is gone, so the next lookup moves on to the
  // installed copy.
  fs::remove(loaded);
  EXPECT_EQ(logic.ControlPath(CLSID_LumiqV2), Wide(installed));
}

TEST_F(EnrollaControlPathTest, ProgramFolderThenCurrentFolderThenNothing) {
  fs::path programFolder = ProgramFolder();
  fs::path cwd = temp_.Path() / "cwd";
  auto inCwd = CopyFakeControl(cwd, "Lumiq.ocx");
  // Restores the old folder when the test body ends, before the fixture removes the temporary
  // folder that contains cwd.
  CurrentFolder here(cwd);
  EXPECT_EQ(EnrollaLogic(Services()).ControlPath(CLSID_LumiqV1), Wide(inCwd));

  // Both copies exist now, so this result shows that the program folder comes before the current
  // one.
  auto inProgramFolder = CopyFakeControl(programFolder, "Lumiq.ocx");
  EXPECT_EQ(EnrollaLogic(Services()).ControlPath(CLSID_LumiqV1), Wide(inProgramFolder));
  fs::remove(inProgramFolder);

  fs::remove(inCwd);
  EXPECT_EQ(EnrollaLogic(Services()).ControlPath(CLSID_LumiqV1), u"");
}

}  // namespace
}  // namespace enrolla
