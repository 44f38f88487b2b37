#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enrolla/shell.h"
#include "platform/process.h"

namespace enrolla {
namespace {

TEST(EnrollaShell, CommandLineQuotesTheCommandAndArgumentsWithSpaces) {
  struct Case {
    std::vector<std::u16string> args;
    std::u16string line;
  } cases[] = {
      {{u"/i", u"/s", u"\"/opt/My Lumiq/Lumiq-2.0-x64.so\""}, u"\"/sys/regsvr32\" /i /s \"/opt/My Lumiq/Lumiq-2.0-x64.so\""},
      {{u"a b"}, u"\"/sys/regsvr32\" \"a b\""},
      {{u"'a b'"}, u"\"/sys/regsvr32\" 'a b'"},
      {{u"plain"}, u"\"/sys/regsvr32\" plain"},
      {{}, u"\"/sys/regsvr32\""},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildCommandLine(u"/sys/regsvr32", c.args), c.line);
}

TEST(EnrollaShell, QuotedPathSplitsBackIntoThePath) {
  for (std::u16string path : {u"/opt/lumiq/Lumiq-2.0-x64.so", u"/opt/my lumiq/x.so", u"/opt/a\"b/x.so",
                              u"/opt/odd\\", u"/opt/odd dir\\", u"/opt/--u x\\\"y"}) {
    std::u16string quoted = QuotedPath(path);
    EXPECT_EQ(quoted.front(), u'"');
    auto args = lumiq::SplitCommandLine(u"tool " + quoted);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], path);
  }
}

TEST(EnrollaShell, RunAndWaitGivesTheExitCodeOrNothingWhenTheProgramCannotStart) {
  EXPECT_EQ(RunAndWait(u"/bin/sh", {u"-c", u"\"exit 7\""}), 7u);
  EXPECT_EQ(RunAndWait(u"/bin/true", {}), 0u);
  EXPECT_EQ(RunAndWait(u"/nonexistent/regsvr32", {u"/i"}), std::nullopt);
}

}  // namespace
}  // namespace enrolla
