/*
 * Checks the regsvr32 tool at two levels. ParseArguments is called directly with argument lists,
 * good and bad, while the fixture tests start the built program through RunAndWait and look at its
 * exit code and at the private registry. The started program sees that registry because it
 * inherits the environment that the fixture set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enrolla/control_class_id.h"
#include "enrolla/shell.h"
#include "tests/enrolla/enrolla_fixture.h"
#include "tools/regsvr32/regsvr32_options.h"

namespace enrolla {
namespace {

using test::Wide;

// Switches work in either case and with a slash or a dash, and quotes around a file are removed. A
// leading slash can also begin a path: "/x.so" is no switch, so it is taken as a file.
TEST(Regsvr32Arguments, SwitchesAndFiles) {
  struct Case {
    std::vector<std::string> args;
    bool unregister, silent, skip, install;
    std::u16string installText;
    std::vector<std::string> files;
  } cases[] = {
      {{"/i", "/s", "/opt/Lumiq-2.0-x64.so"}, false, true, false, true, u"", {"/opt/Lumiq-2.0-x64.so"}},
      {{"/U", "-S", "\"/opt/my lumiq/x.so\""}, true, true, false, false, u"", {"/opt/my lumiq/x.so"}},
      {{"/n", "/i:user", "a.so", "b.so"}, false, false, true, true, u"user", {"a.so", "b.so"}},
      {{"/x.so"}, false, false, false, false, u"", {"/x.so"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto options = regsvr32::ParseArguments(c.args, error);
    // Stops the test here if parsing failed, since the lines below dereference options. Every row
    // has at least one argument, so args[0] exists.
    ASSERT_TRUE(options) << c.args[0] << ": " << error;
    EXPECT_EQ(options->unregister, c.unregister);
    EXPECT_EQ(options->silent, c.silent);
    EXPECT_EQ(options->skipRegisterServer, c.skip);
    EXPECT_EQ(options->install, c.install);
    EXPECT_EQ(options->installText, c.installText);
    EXPECT_EQ(options->files, c.files);
  }
}

TEST(Regsvr32Arguments, UnusableArgumentsAreRefused) {
  // In order: no arguments, no file, /n without /i, which leaves nothing to call, and an unknown
  // switch.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"/s"}, {"/n", "a.so"}, {"-x", "a.so"}}) {
    std::string error;
    EXPECT_FALSE(regsvr32::ParseArguments(args, error));
    EXPECT_FALSE(error.empty());
  }
}

class Regsvr32Test : public test::EnrollaTest {
 protected:
  std::optional<DWORD> Regsvr32(std::vector<std::u16string> args) {
    return RunAndWait(Wide(std::filesystem::path(ENROLLA_REGSVR32)), args);
  }
};

TEST_F(Regsvr32Test, RegistersAndUnregistersAServer) {
  std::u16string server = QuotedPath(Wide(test::FakeControl()));
  EXPECT_EQ(Regsvr32({u"/i", u"/s", server}), 0u);
  EXPECT_TRUE(IsClassRegistered(kControlClassId));
  // Relies on the registration made just above; the steps of this test build on each other.
  EXPECT_EQ(Regsvr32({u"/u", u"/s", server}), 0u);
  EXPECT_FALSE(IsClassRegistered(kControlClassId));
  EXPECT_EQ(Regsvr32({u"/i", u"/n", u"/s", server}), 0u);  // DllInstall alone
  EXPECT_FALSE(IsClassRegistered(kControlClassId));
}

TEST_F(Regsvr32Test, FailuresHaveTheirOwnExitCodes) {
  // Each code names the stage that failed. The platform library in the last row does load, but has
  // no registration function to call, hence 4 and not 3.
  struct Case {
    const char* name;
    std::vector<std::u16string> args;
    DWORD code;
  } cases[] = {
      {"bad arguments", {u"/s", u"/n", u"x.so"}, 1},
      {"does not load", {u"/s", QuotedPath(Wide(temp_.Path() / "missing.so"))}, 3},
      {"no entry point", {u"/s", QuotedPath(Wide(std::filesystem::path(ENROLLA_PLATFORM_LIBRARY)))}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(Regsvr32(c.args), c.code) << c.name;

  // The server's own registration fails when the registry cannot be written: its file is a folder.
  setenv("LUMIQ_REGISTRY", temp_.Path().c_str(), 1);
  // This server registers with exit code 0 in the test above, so the 5 comes from the unwritable
  // registry alone.
  EXPECT_EQ(Regsvr32({u"/s", QuotedPath(Wide(test::FakeControl()))}), 5u);
}

}  // namespace
}  // namespace enrolla
