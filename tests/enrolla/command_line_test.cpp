/*
 * Checks how ParseCommandLine turns a list of arguments into an action, an optional build and an
 * auto-close flag. One test compares those three results over a table of argument lists, and the
 * other follows the message boxes raised for versions that cannot be used. In both, a
 * RecordingDialogs exists before parsing starts, so the boxes are captured and can be read back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "enrolla/command_line.h"
#include "platform/dialogs.h"

namespace enrolla {
namespace {

struct Case {
  const char* name;
  std::vector<std::u16string> args;
  Action action;
  std::optional<Build> build;
  bool autoClose;
};

TEST(EnrollaCommandLine, ArgumentsChooseActionBuildAndAutoClose) {
  const Case cases[] = {
      {"slashes and autoclose", {u"/register", u"version=2", u"/autoclose"}, Action::Register, Build::V2, true},
      {"capitals", {u"REGISTER", u"VERSION=1"}, Action::Register, Build::V1, false},
      {"register alone", {u"register"}, Action::Register, std::nullopt, false},
      {"last action wins", {u"register", u"/unregister"}, Action::Unregister, std::nullopt, false},
      {"last version wins", {u"version=1", u"unregister", u"version=2"}, Action::Unregister, Build::V2, false},
      {"only one slash goes", {u"//register", u"//autoclose"}, Action::None, std::nullopt, false},
      {"unknown ones ignored", {u"-register", u"registered", u"version", u"", u"/"}, Action::None, std::nullopt, false},
      {"nothing", {}, Action::None, std::nullopt, false},
  };
  lumiq::RecordingDialogs dialogs;
  for (const Case& c : cases) {
    CommandLine parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.action, c.action) << c.name;
    EXPECT_EQ(parsed.build, c.build) << c.name;
    EXPECT_EQ(parsed.autoClose, c.autoClose) << c.name;
  }
  // Read once after the loop, so it covers every row: a bare "version" without "=" is ignored
  // silently, unlike "version=" in the next test.
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST(EnrollaCommandLine, UnsupportedVersionIsToldAndKeepsTheBuildSoFar) {
  lumiq::RecordingDialogs dialogs;
  // Boxes come in argument order, for "3" and then for the empty text. Neither clears V1 from the
  // first argument, and parsing goes on to reach register.
  CommandLine parsed = ParseCommandLine({u"version=1", u"/VERSION=3", u"version=", u"register"});
  EXPECT_EQ(parsed.build, Build::V1);
  EXPECT_EQ(parsed.action, Action::Register);
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Version \"3\" is unsupported.");
  EXPECT_EQ(boxes[1].text, u"Version \"\" is unsupported.");
}

}  // namespace
}  // namespace enrolla
