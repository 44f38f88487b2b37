#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <vector>

#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/support/log_fixture.h"

namespace lumiq::test {
namespace {

namespace fs = std::filesystem;

class CheckLogModeTest : public LogFixture {
 protected:
  // Writes a registry whose product key holds the given value line ("" for no value, nullopt for
  // no key at all).
  void WriteRegistry(const std::optional<std::string>& valueLine) {
    std::string text = "REGEDIT4\r\n\r\n";
    if (valueLine) {
      text += "[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n";
      text += "\"InstallPath\"=\"/opt/lumiq\"\r\n";
      if (!valueLine->empty()) text += *valueLine + "\r\n";
    }
    WriteAll(registry_, text);
  }
  std::string ExpectedFolder() const { return fs::canonical(temp_).string() + "/Lumiq/"; }
};

TEST_F(CheckLogModeTest, LogModeSwitchesAndGradesTheLog) {
  struct Case {
    std::optional<std::string> valueLine;
    bool enabled;
    int level;
  };
  const Case cases[] = {
      {std::nullopt, false, 1},
      {"", false, 1},
      {"\"LogMode\"=dword:00000000", false, 1},
      {"\"LogMode\"=dword:00000001", true, 1},
      {"\"LogMode\"=dword:00000002", true, 2},
      {"\"LogMode\"=dword:0000000a", true, 10},
      {"\"LogMode\"=dword:ffffffff", true, -1},
      {"\"LogMode\"=\"2\"", false, 1},  // stored as text: the log stays off
  };
  for (const Case& c : cases) {
    const std::string label = c.valueLine ? *c.valueLine : "no key";
    WriteRegistry(c.valueLine);
    // A previous state must not survive the re-read.
    LogEnabled = true;
    LogLevel = 7;
    LogFolder = "/somewhere/";
    CheckLogMode();
    EXPECT_EQ(LogEnabled, c.enabled) << label;
    EXPECT_EQ(LogLevel, c.level) << label;
    EXPECT_EQ(LogFolder, c.enabled ? ExpectedFolder() : "") << label;
    EXPECT_EQ(fs::exists(temp_ / "Lumiq"), c.enabled) << label;
    std::error_code ec;
    fs::remove_all(temp_ / "Lumiq", ec);
  }
}

TEST_F(CheckLogModeTest, MissingRegistryFileLeavesTheLogOff) {
  ASSERT_FALSE(fs::exists(registry_));
  CheckLogMode();
  EXPECT_FALSE(LogEnabled);
  EXPECT_TRUE(LogFolder.empty());
  EXPECT_FALSE(fs::exists(registry_));
}

TEST_F(CheckLogModeTest, LevelOneWritesOnlyLevelZeroLinesToTheTemporaryFolder) {
  WriteRegistry("\"LogMode\"=dword:00000001");
  CheckLogMode();
  WriteLogLine(0, "Initializing defaults");
  WriteLogLine(1, "Assigning loader library procedures.");
  const std::string text = ReadAll(temp_ / "Lumiq" / "Lumiq2.log");
  EXPECT_NE(text.find("Initializing defaults"), std::string::npos);
  EXPECT_EQ(text.find("Assigning loader library procedures."), std::string::npos);
}

// The log folder is created owner-only and the file readable by its user alone, also a file an
// earlier version left readable by everyone.
TEST_F(CheckLogModeTest, TheLogFolderAndFileAreTheUsersAlone) {
  WriteRegistry("\"LogMode\"=dword:00000001");
  fs::permissions(temp_, fs::perms::all | fs::perms::sticky_bit);  // shared like /tmp
  CheckLogMode();
  EXPECT_EQ(LogFolder, ExpectedFolder());
  WriteLogLine(0, "first");
  EXPECT_EQ(fs::status(temp_ / "Lumiq").permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path file = temp_ / "Lumiq" / "Lumiq2.log";
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  WriteLogLine(0, "second");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(ReadAll(file).find(" second\r\n"), std::string::npos);
}

// A log folder in the shared temporary folder that another user could have prepared is never
// written into: the log goes to the user's own folder, and its first line says why.
TEST_F(CheckLogModeTest, AnUntrustedLogFolderSendsTheLogToTheUsersOwnFolder) {
  WriteRegistry("\"LogMode\"=dword:00000001");
  const fs::path victim = root_ / "victim";
  const fs::path cache = root_ / "cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a symbolic link to another folder", [&] { fs::create_directory_symlink(victim, temp_ / "Lumiq"); },
       "is a symbolic link"},
      {"a folder everyone can write",
       [&] {
         fs::create_directories(temp_ / "Lumiq");
         fs::permissions(temp_ / "Lumiq", fs::perms::all);
       },
       "can be written by other users"},
  };
  if (geteuid() == 0) {
    cases.push_back({"a folder of another user",
                     [&] {
                       fs::create_directories(temp_ / "Lumiq");
                       ASSERT_EQ(chown((temp_ / "Lumiq").c_str(), 65534, 65534), 0);
                     },
                     "belongs to another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(temp_ / "Lumiq");
    fs::remove_all(cache);
    fs::remove_all(victim);
    fs::create_directories(victim);
    // Shared like /tmp, so that the temporary folder itself is no place for the log either.
    fs::permissions(temp_, fs::perms::all | fs::perms::sticky_bit);
    c.plant();
    CheckLogMode();
    EXPECT_TRUE(LogEnabled);
    EXPECT_EQ(LogFolder, (cache / "Lumiq").string() + "/");
    WriteLogLine(0, "line");
    EXPECT_TRUE(fs::is_empty(victim));
    const std::string text = ReadAll(cache / "Lumiq" / "Lumiq2.log");
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Creating new log... (the shared log folder " + ExpectedFolder() +
                                                     " " + c.reason + "; this log is kept in the user's own folder)");
    EXPECT_NE(text.find(" line\r\n"), std::string::npos);
    EXPECT_EQ(fs::status(cache / "Lumiq").permissions() & fs::perms::all, fs::perms::owner_all);
  }
  unsetenv("XDG_CACHE_HOME");
}

TEST_F(CheckLogModeTest, UncreatableSubfolderFallsBackToTheTemporaryFolder) {
  WriteRegistry("\"LogMode\"=dword:00000002");
  WriteAll(temp_ / "Lumiq", "a file where the folder would go");
  CheckLogMode();
  EXPECT_TRUE(LogEnabled);
  EXPECT_EQ(LogFolder, fs::canonical(temp_).string() + "/");
  WriteLogLine(1, "trace");
  EXPECT_NE(ReadAll(temp_ / "Lumiq2.log").find(" trace\r\n"), std::string::npos);
}

TEST(SupportSystem, ModuleFileNameFindsLoadedModulesOnly) {
  const std::string path = ModuleFileName(u"liblumiq_platform.so");
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::path(path).is_absolute());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(ModuleFileName(u"NoSuchModule.dll"), "");
  EXPECT_EQ(ModuleFileName(u""), "");
}

TEST(SupportSystem, FileVersionTextOfVersionedAndPlainFiles) {
  const std::string platform = ModuleFileName(u"liblumiq_platform.so");
  ASSERT_FALSE(platform.empty());
  const auto version = ReadFileVersion(platform);
  ASSERT_TRUE(version.has_value());
  const std::string expected = std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                               std::to_string(version->release) + "." + std::to_string(version->build);
  EXPECT_EQ(FileVersionText(Utf8ToUtf16(platform)), expected);
  EXPECT_NE(expected, "0.0.0.0");
  EXPECT_EQ(FileVersionText(u"/no/such/file"), "0.0.0.0");
  EXPECT_EQ(FileVersionText(u"/etc/hostname"), "0.0.0.0");
}

TEST(SupportSystem, CurrentUserNameIsLowerCase) {
  const std::string name = CurrentUserName();
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); }));
  EXPECT_LE(name.size(), 253u);
}

}  // namespace
}  // namespace lumiq::test
