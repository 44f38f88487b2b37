// Command lines as the system's C runtime splits them and as they must be quoted to survive that.
#include "platform/process.h"

#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace {

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

namespace lumiq {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  // An empty line yields the path of the running executable as its only argument.
  if (line.empty()) {
    args.push_back(PathText(ExecutablePath()));
    return args;
  }
  // The program name: no escapes, a quote only delimits it.
  std::size_t at = 0;
  std::u16string program;
  if (line[0] == u'"') {
    std::size_t end = line.find(u'"', 1);
    // Without a closing quote the rest of the line is the program name.
    program = line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
    at = end == std::u16string_view::npos ? line.size() : end + 1;
  } else {
    while (at < line.size() && !IsSpace(line[at])) program += line[at++];
  }
  args.push_back(std::move(program));
  for (;;) {
    while (at < line.size() && IsSpace(line[at])) ++at;
    if (at >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    std::size_t backslashes = 0;
    for (; at < line.size() && (quoted || !IsSpace(line[at])); ++at) {
      char16_t c = line[at];
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count as escapes only before a quote: three and a quote give one backslash and
      // a literal quote, while two give one backslash and a quote that opens or closes. Inside
      // quotes, a doubled quote gives one literal quote.
      if (c == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2) {
          arg += u'"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
          arg += u'"';
          ++at;
        } else {
          quoted = !quoted;
        }
        backslashes = 0;
        continue;
      }
      arg.append(backslashes, u'\\');
      backslashes = 0;
      arg += c;
    }
    // Trailing backslashes are literal. The argument is kept even when empty, so a pair of quotes
    // gives an empty argument.
    arg.append(backslashes, u'\\');
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string QuoteCommandLineArgument(std::u16string_view argument) {
  // An empty argument needs quotes or it would vanish when split.
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos) return std::u16string(argument);
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Doubles the pending backslashes and adds one to escape the quote: two become five.
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

}  // namespace lumiq
