#include "tools/regsvr32/regsvr32_options.h"

#include <cctype>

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

// UTF-8 to UTF-16 for the DllInstall text; the tool keeps no dependency on the platform library.
std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
      ++i;
    } else {
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      bool ok = true;
      for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc >> 6) != 0x2) ok = false;
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      i += ok ? len : 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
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
      options.installText = Widen(Unquote(arg.substr(3)));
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
