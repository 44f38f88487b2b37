/*
 * Reads the arguments in one pass into a CommandLine and carries nothing out itself; its one
 * visible effect is the message for an unsupported version.
 */
#include "enrolla/command_line.h"

#include "enrolla/messages.h"
#include "platform/strings.h"

namespace enrolla {

CommandLine ParseCommandLine(const std::vector<std::u16string>& args) {
  constexpr std::u16string_view kVersion = u"version=";
  CommandLine result;
  for (const std::u16string& raw : args) {
    std::u16string arg = lumiq::ToLowerAscii(raw);
    if (!arg.empty() && arg.front() == u'/') arg.erase(0, 1);
    if (arg == u"register") {
      result.action = Action::Register;
    } else if (arg == u"unregister") {
      result.action = Action::Unregister;
    } else if (arg == u"autoclose") {
      result.autoClose = true;
    } else if (arg.starts_with(kVersion)) {
      // "/Version=2" arrives here as "version=2", leaving "2". A bare "version=" leaves an empty
      // value, which is reported as unsupported too.
      std::u16string value = arg.substr(kVersion.size());
      if (value == u"1") {
        result.build = Build::V1;
      } else if (value == u"2") {
        result.build = Build::V2;
      } else {
        // The value is quoted as lower-cased above, so "/version=ABC" is reported as "abc".
        ShowMessage(u"Version \"" + value + u"\" is unsupported.");
      }
    }
  }
  return result;
}

}  // namespace enrolla
