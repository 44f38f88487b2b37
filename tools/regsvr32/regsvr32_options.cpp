#include "tools/regsvr32/regsvr32_options.h"

#include <cctype>

#include "platform/strings.h"

namespace regsvr32 {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A path that reached us with its quotation marks still on (started through a shell that kept
// them) means the same file without them.
std::string Unquote(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (const std::string& arg : args) {
    bool isSwitch = arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-');
    std::string name = isSwitch ? Lower(arg.substr(1)) : std::string();
    // Absolute paths start with "/" here, so "/" introduces a switch only when a known one follows;
    // anything else after "/" is a file.
    bool knownSwitch = name == "u" || name == "s" || name == "n" || name == "i" || name.rfind("i:", 0) == 0;
    if (!isSwitch || (arg[0] == '/' && !knownSwitch)) {
      if (!arg.empty()) options.files.push_back(Unquote(arg));
      continue;
    }
    if (name == "u") {
      options.unregister = true;
    } else if (name == "s") {
      options.silent = true;
    } else if (name == "n") {
      options.skipRegisterServer = true;
    } else if (name == "i") {
      options.install = true;
    } else if (name.rfind("i:", 0) == 0) {
      options.install = true;
      options.installText = lumiq::Utf8ToUtf16(Unquote(arg.substr(3)));
    } else {
      error = "Unrecognized flag: " + arg;
      return std::nullopt;
    }
  }
  if (options.skipRegisterServer && !options.install) {
    error = "The /n flag requires the /i flag.";
    return std::nullopt;
  }
  if (options.files.empty()) {
    error = "No file name was given.\n\nUsage: regsvr32 [/u] [/s] [/n] [/i[:cmdline]] file";
    return std::nullopt;
  }
  return options;
}

}  // namespace regsvr32
