#include "runtime/switches.h"

#include <strings.h>

#include <cstdio>

namespace lumiq::runtime {
namespace {

// The transport is the runtime's own pipe: none of these may reach the browser from a host.
constexpr const char* kRemoteControlSwitches[] = {
    "remote-debugging-port",     "remote-debugging-address",     "remote-debugging-pipe",
    "remote-debugging-io-pipes", "remote-debugging-socket-name", "remote-debugging-socket-fd",
    "remote-debugging-targets",  "remote-allow-origins",
};

constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kAsciiWhiteSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kAsciiWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<BrowserSwitch> ParseBrowserSwitch(std::string_view argument) {
  // The browser gets the argument as a C string: anything after a NUL never reaches it.
  argument = argument.substr(0, argument.find('\0'));
  argument = Trimmed(argument);
  std::size_t prefix = argument.starts_with("--") ? 2 : argument.starts_with("-") ? 1 : 0;
  if (prefix == 0 || prefix == argument.size()) return std::nullopt;
  std::string_view rest = argument.substr(prefix);
  std::size_t equals = rest.find('=');
  BrowserSwitch result;
  result.name = std::string(rest.substr(0, equals));
  result.hasValue = equals != std::string_view::npos;
  return result;
}

bool OpensRemoteControl(const BrowserSwitch& browserSwitch) {
  for (const char* name : kRemoteControlSwitches)
    if (strcasecmp(browserSwitch.name.c_str(), name) == 0) return true;
  return false;
}

std::vector<std::string> WithoutRemoteControl(std::vector<std::string> arguments, std::vector<std::string>* refused) {
  std::vector<std::string> kept;
  kept.reserve(arguments.size());
  // A lone "--" ends the switches for the browser, but what follows is refused all the same: an
  // argument spelled like a debugging switch has no other use.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto parsed = ParseBrowserSwitch(arguments[i]);
    if (!parsed || !OpensRemoteControl(*parsed)) {
      kept.push_back(std::move(arguments[i]));
      continue;
    }
    std::string dropped = arguments[i];
    if (!parsed->hasValue && i + 1 < arguments.size() && !ParseBrowserSwitch(arguments[i + 1]))
      dropped += " " + arguments[++i];
    std::fprintf(stderr, "Lumiq runtime: browser argument refused, the protocol transport is the runtime's own: %s\n",
                 dropped.c_str());
    if (refused) refused->push_back(std::move(dropped));
  }
  return kept;
}

}  // namespace lumiq::runtime
