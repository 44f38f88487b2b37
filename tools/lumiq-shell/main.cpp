// lumiq-shell: runs an automation script against registered servers. See README.md.
#include <fstream>
#include <iostream>
#include <string>

#include "LumiqAx2_TLB.h"
#include "tools/lumiq-shell/ShellHost.h"

namespace {

// Returns 2 so that a caller can tell a bad command line or an unreadable script from exit code 1,
// which a run with failures gives.
int Usage() {
  std::cerr << "usage: lumiq-shell [-k] [script | -]\n"
               "  Runs one command per line from the script (standard input without one or with -).\n"
               "  -k  keep going after a failed line\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool keepGoing = false;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-k") {
      keepGoing = true;
    } else if (arg == "-h" || arg == "--help" || (!arg.empty() && arg[0] == '-' && arg != "-") || !script.empty()) {
      return Usage();
    } else {
      script = arg;
    }
  }
  std::ifstream file;
  // An empty name and "-" both leave the file closed, and further down it is the closed file that
  // selects standard input.
  if (!script.empty() && script != "-") {
    file.open(script);
    if (!file) {
      std::cerr << "lumiq-shell: cannot read " << script << "\n";
      return 2;
    }
  }
  int failures = 0;
  {
    // The inner block ends the host's lifetime before main returns the exit code.
    lumiq::shell::ShellHost host(std::cout, LumiqAx2::TypeLibrary());
    failures = host.RunScript(file.is_open() ? static_cast<std::istream&>(file) : std::cin, keepGoing);
  }
  return failures == 0 ? 0 : 1;
}
