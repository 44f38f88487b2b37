// The reg tool on a registry file of the test's own: LogMode switched on, read back and removed
// without editing the file by hand.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "platform/registry.h"
#include "platform/sysinfo.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;

// Runs the built reg program as a child process and checks its exit code, its text and the value
// it left behind. Each test gets a fresh folder, and LUMIQ_REGISTRY carries the path of the
// registry file to the child and to the reads made in this process. SetUp must therefore run
// before Reg.
struct ToolRun {
  int exitCode = -1;
  std::string output;
};

class RegEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumiq-reg-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("LUMIQ_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  static ToolRun Reg(const std::string& arguments) {
    ToolRun run;
    // The program's path is quoted here, but the arguments go to the shell as they are and need
    // their own quotes. Error output is merged in so tests can search it.
    const std::string command =
        "'" + (ExecutablePath().parent_path() / "system" / "reg").string() + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[1024];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, where exit code 1 appears as 256 on Linux, so it has to be
    // unpacked.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  fs::path folder_;
};

constexpr char kKey[] = "\"HKLM\\Software\\Quenby Solutions\\Lumiq2\"";

TEST_F(RegEndToEnd, SwitchesTheLogOnReadsItBackAndRemovesIt) {
  ToolRun run = Reg(std::string("add ") + kKey + " /v LogMode /t REG_DWORD /d 2 /f");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Read in this process, which shows that the child wrote to the shared file.
  EXPECT_EQ(ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2", u"LogMode"), 2u);

  run = Reg(std::string("query ") + kKey + " /v LogMode");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("LogMode    REG_DWORD    0x2"), std::string::npos) << run.output;

  run = Reg(std::string("delete ") + kKey + " /v LogMode /f");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2", u"LogMode"), 0u);
}

TEST_F(RegEndToEnd, RefusesWhatItCannotDo) {
  for (const std::string& arguments :
       {std::string("add ") + kKey + " /v LogMode /t REG_DWORD /d -1",
        std::string("add ") + kKey + " /v LogMode /t REG_BINARY /d 1",
        std::string("add \"HKCU\\Software\\X\" /v LogMode /d 1"), std::string("query ") + kKey + " /v Missing",
        std::string("bogus ") + kKey + " /v LogMode", std::string("add ") + kKey}) {
    const ToolRun run = Reg(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("ERROR: "), std::string::npos) << arguments;
  }
  // No file at all is fine, and so is a file without a LogMode.
  EXPECT_FALSE(fs::exists(folder_ / "registry.reg") &&
               ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2", u"LogMode") != 0);
}

}  // namespace
}  // namespace lumiq
