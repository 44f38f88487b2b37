// Enrolla's own arguments: register or unregister a build, then optionally close by itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "enrolla/controls.h"

namespace enrolla {

enum class Action { None, Register, Unregister };

struct CommandLine {
  Action action = Action::None;
  std::optional<Build> build;
  bool autoClose = false;
};

// Each argument is lower-cased and loses one leading "/"; later arguments override earlier ones,
// and anything unknown is ignored. A "version=" with another value than 1 or 2 shows the message
// box Version "<value>" is unsupported. and keeps the build chosen so far.
CommandLine ParseCommandLine(const std::vector<std::u16string>& args);

}  // namespace enrolla
