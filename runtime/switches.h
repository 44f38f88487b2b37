// The browser switches a host may add, read the way the browser reads its own command line, and
// the ones refused because they would open a second way to drive the browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumiq::runtime {

struct BrowserSwitch {
  std::string name;       // without its prefix, as written
  bool hasValue = false;  // written with '='
};

// The switch an argument is to the browser: surrounding ASCII white space dropped, then "--" or "-"
// before a non-empty name, the value after the first '='. Nothing for a plain argument.
std::optional<BrowserSwitch> ParseBrowserSwitch(std::string_view argument);

// Whether a switch opens, moves or widens the protocol transport (a TCP port and its address, the
// pipe and its descriptors, the origins a port admits). The browser compares names exactly on this
// platform and in lower case on others; these compare in any case, so no spelling gets through.
bool OpensRemoteControl(const BrowserSwitch& browserSwitch);

// The host's arguments without the refused switches. A refused switch written without '=' also
// takes the plain argument after it, which was meant as its value. Each refused argument is
// appended to `refused` when given.
std::vector<std::string> WithoutRemoteControl(std::vector<std::string> arguments,
                                              std::vector<std::string>* refused = nullptr);

}  // namespace lumiq::runtime
