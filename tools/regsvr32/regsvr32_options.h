// The command line of the server-registration tool: switches /u, /s, /n, /i[:text] (also written
// with "-" and in any letter case) and the paths of the servers to register. Since absolute paths
// begin with "/" on this system, "/x" with an unknown letter names a file; "-x" is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace regsvr32 {

struct Options {
  bool unregister = false;         // /u: DllUnregisterServer instead of DllRegisterServer
  bool silent = false;             // /s: no output at all
  bool skipRegisterServer = false; // /n: with /i, call DllInstall only
  bool install = false;            // /i: call DllInstall as well
  std::u16string installText;      // the text after "/i:", handed to DllInstall
  std::vector<std::string> files;
};

// Exit codes, as the system's tool has them.
enum ExitCode : int {
  kSuccess = 0,
  kBadArguments = 1,
  kLoadFailed = 3,
  kEntryPointMissing = 4,
  kCallFailed = 5,
};

// Parses argv[1..]. Empty with an error text in `error` when the arguments are not usable:
// an unknown switch, /n without /i, or no file at all.
std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string& error);

}  // namespace regsvr32
