// lumiq-shell against the real control library, registered into a registry of the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "platform/sysinfo.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;

// Drives the lumiq-shell program with small scripts and compares its exit code and output with the
// expected text. SetUp makes a private registry file, names it in LUMIQ_REGISTRY and loads the
// control library into the test process. Tests that create a control first call the library's own
// registration export, so that the shell, a separate process, finds the class in that same file.
// Run then writes the script, starts the shell and collects what it prints.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ShellRun {
  int exitCode = -1;
  std::string output;
};

class ShellEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = ExecutablePath().parent_path();
    std::string pattern = (fs::temp_directory_path() / "lumiq-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    registry_ = folder_ / "registry.reg";
    // Set before the library is loaded, so its code sees the private registry from the start;
    // child processes inherit it.
    setenv("LUMIQ_REGISTRY", registry_.c_str(), 1);
    // RTLD_NOW makes an unresolved symbol fail here, with the reason in dlerror, and not later in
    // the middle of a test.
    library_ = dlopen((bin_ / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  HRESULT CallExport(const char* name) {
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(library_, name));
    // A missing export becomes E_FAIL, so the caller's comparison with S_OK fails instead of a
    // null pointer being called.
    return fn ? fn() : E_FAIL;
  }

  ShellRun Run(const std::string& script, const std::string& options = "") {
    const fs::path file = folder_ / "script.lsh";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the shell opens it. Each run overwrites the one before.
    std::ofstream(file, std::ios::binary) << script;
    const std::string command = "'" + (bin_ / "lumiq-shell").string() + "' " + options + " '" + file.string() + "' 2>&1";
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  fs::path bin_;
  fs::path folder_;
  fs::path registry_;
  void* library_ = nullptr;
};

TEST_F(ShellEndToEnd, WritesAndReadsBackTheGlobalDefaults) {
  // Something already in the registry, to see that unregistration leaves it alone.
  {
    RegistryTransaction t;
    RegKey::Create(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2").WriteString(u"InstallPath", u"/opt/lumiq");
    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
  }
  // Taken after the foreign value is committed and before registration. The last line compares
  // byte for byte, so unregistration must restore the text of the file, not just its values.
  const std::string before = ReadAll(registry_);
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);

  const ShellRun run = Run(
      "# the defaults a host sets before any control exists\n"
      "create g LumiqAx2.LumiqGlobal\n"
      "connect g\n"
      "set g.UserDataFolder = \"/data/profile \\u00e9\\\\x\"\n"
      "set g.Language = \"en-GB\"\n"
      "set g.EventsUseHexadecimal = 5\n"
      "set g.CreateWebViewOnCreate = true\n"
      "get g.UserDataFolder\n"
      "get g.Language\n"
      "get g.EventsUseHexadecimal\n"
      "get g.CreateWebViewOnCreate\n"
      "get g.AllowSingleSignOnUsingOSPrimaryAccount\n"
      "get g.TargetCompatibleBrowserVersion\n"
      "pump 0\n"
      "release g\n"
      "echo done\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "g.UserDataFolder = \"/data/profile \xC3\xA9\\\\x\"\n"
            "g.Language = \"en-GB\"\n"
            "g.EventsUseHexadecimal = true\n"
            "g.CreateWebViewOnCreate = true\n"
            "g.AllowSingleSignOnUsingOSPrimaryAccount = false\n"
            "g.TargetCompatibleBrowserVersion = \"\"\n"
            "done\n");

  ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
  EXPECT_EQ(ReadAll(registry_), before);
}

// print shows a text on the lines after its label as it is, where get writes it escaped on one line.
TEST_F(ShellEndToEnd, PrintShowsTextsAsTheyAre) {
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
  const ShellRun run =
      Run("create g LumiqAx2.LumiqGlobal\n"
          "set g.UserDataFolder = \"line one\\nline \\\"two\\\"\"\n"
          "get g.UserDataFolder\n"
          "print g.UserDataFolder\n"
          "print g.CreateWebViewOnCreate\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "g.UserDataFolder = \"line one\\nline \\\"two\\\"\"\n"
            "g.UserDataFolder =\nline one\nline \"two\"\n"
            "g.CreateWebViewOnCreate = false\n");
}

TEST_F(ShellEndToEnd, ErrorsNameTheResultAndStopTheScript) {
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
  struct Case {
    std::string script;
    std::string options;
    int exitCode;
    std::string output;
  };
  // The second and third cases differ only in -k: without it the script stops at the bad line,
  // with it "b" is still printed, but the exit code is 1 in both.
  const Case cases[] = {
      {"get g.Language\necho not reached\n", "", 1, "error: 0x80070057 (E_INVALIDARG) no object named 'g'\n"},
      {"echo a\nbogus\necho b\n", "", 1, "a\nerror: 0x80070057 (E_INVALIDARG) line 2: unknown command 'bogus'\n"},
      {"echo a\nbogus\necho b\n", "-k", 1, "a\nerror: 0x80070057 (E_INVALIDARG) line 2: unknown command 'bogus'\nb\n"},
      {"create x No.Such.Class\n", "", 1,
       "error: 0x800401F3 unknown ProgID No.Such.Class: not registered in " + registry_.string() +
           " (register the control there with: regsvr32 /s <build>/bin/Lumiq-2.0-x64.so, or set LUMIQ_REGISTRY to "
           "the registry file it was registered in)\n"},
      {"create g LumiqAx2.LumiqGlobal\nget g.NoSuchProperty\n", "", 1, "error: 0x80020006"},
      {"create g LumiqAx2.LumiqGlobal\nset g.Language = [1, 2]\n", "", 1, "error: 0x"},
      {"create g LumiqAx2.LumiqGlobal\nconnect g\nwait g.OnNothing 10\n", "", 1,
       "error: 0x800705B4 no OnNothing event from g within 10 ms\n"},
      {"create g LumiqAx2.LumiqGlobal\nrelease g\nget g.Language\n", "", 1,
       "error: 0x80070057 (E_INVALIDARG) no object named 'g'\n"},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    const ShellRun run = Run(c.script, c.options);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.script << run.output;
    // Only the beginning is compared, so a case can leave out the wording after the error code.
    // For the empty script this holds for any output, and the exit code alone decides.
    EXPECT_TRUE(run.output.starts_with(c.output)) << c.script << "\n--- got ---\n" << run.output;
  }
}

TEST_F(ShellEndToEnd, UnreadableScriptIsAUsageError) {
  const std::string command = "'" + (bin_ / "lumiq-shell").string() + "' '" + (folder_ / "missing.lsh").string() + "' 2>/dev/null";
  const int status = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 2 sets a script that cannot be read apart from one that fails while running, which
  // gives 1. The message is discarded, and no registration is needed.
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace lumiq
