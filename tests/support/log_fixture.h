// A temporary folder per test, with TMPDIR and LUMIQ_REGISTRY pointing into it, and the log state
// reset before and after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/SupportLog.h"

namespace lumiq::test {

class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumiq-support-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    savedTmp_ = Saved("TMPDIR");
    savedRegistry_ = Saved("LUMIQ_REGISTRY");
    temp_ = root_ / "temp";
    std::filesystem::create_directories(temp_);
    setenv("TMPDIR", temp_.c_str(), 1);
    registry_ = root_ / "registry.reg";
    setenv("LUMIQ_REGISTRY", registry_.c_str(), 1);
    ResetLog();
  }

  void TearDown() override {
    ResetLog();
    Restore("TMPDIR", savedTmp_);
    Restore("LUMIQ_REGISTRY", savedRegistry_);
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
  struct Env {
    bool set = false;
    std::string value;
  };
  static Env Saved(const char* name) {
    const char* v = getenv(name);
    return v ? Env{true, v} : Env{};
  }
  static void Restore(const char* name, const Env& e) {
    if (e.set)
      setenv(name, e.value.c_str(), 1);
    else
      unsetenv(name);
  }
  Env savedTmp_;
  Env savedRegistry_;
};

}  // namespace lumiq::test
