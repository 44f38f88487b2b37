#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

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
