// A temporary folder per test, with the temporary-folder variables (TMPDIR; on Windows TMP and TEMP)
// and LUMIQ_REGISTRY pointing into it, and the log state reset before and after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "support/SupportLog.h"
#include "tests/support/test_environment.h"

namespace lumiq::test {

class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempFolder("lumiq-support");
    ASSERT_FALSE(root_.empty());
    for (const char* name : kTempVariables) savedTemp_.push_back(GetEnv(name));
    savedRegistry_ = GetEnv("LUMIQ_REGISTRY");
    temp_ = root_ / "temp";
    std::filesystem::create_directories(temp_);
    for (const char* name : kTempVariables) SetEnv(name, temp_);
    registry_ = root_ / "registry.reg";
    SetEnv("LUMIQ_REGISTRY", registry_);
    ResetLog();
  }

  void TearDown() override {
    ResetLog();
    for (std::size_t i = 0; i < savedTemp_.size(); ++i) SetEnv(kTempVariables[i], savedTemp_[i]);
    SetEnv("LUMIQ_REGISTRY", savedRegistry_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static void ResetLog() {
    LogEnabled = false;
    LogLevel = 1;
    LogFolder.clear();
    LogFolderNote.clear();
  }

  // Switches the log on into a folder of the test without going through the registry.
  void EnableLog(int level, const std::filesystem::path& folder) {
    LogEnabled = true;
    LogLevel = level;
    LogFolder = folder.string() + "/";
  }

  std::filesystem::path LogFile() const { return std::filesystem::path(LogFolder) / "Lumiq2.log"; }

  static std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::filesystem::path root_;
  std::filesystem::path temp_;
  std::filesystem::path registry_;

 private:
#ifdef _WIN32
  // The system takes the temporary folder from TMP, then TEMP.
  static constexpr const char* kTempVariables[] = {"TMP", "TEMP"};
#else
  static constexpr const char* kTempVariables[] = {"TMPDIR"};
#endif
  std::vector<std::optional<std::string>> savedTemp_;
  std::optional<std::string> savedRegistry_;
};

}  // namespace lumiq::test
