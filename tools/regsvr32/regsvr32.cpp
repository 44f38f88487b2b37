// regsvr32: loads an in-process server and calls its registration entry points, as the system's
// tool of that name does. Exit code 0 on success, 1 bad arguments, 3 the library did not load,
// 4 an entry point is missing, 5 an entry point reported a failure.
#include <dlfcn.h>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/regsvr32/regsvr32_options.h"

namespace {

using RegisterFn = HRESULT (*)();
using InstallFn = HRESULT (*)(BOOL install, LPCWSTR commandLine);

struct Call {
  const char* name;
  bool isInstall;
};

void Report(const regsvr32::Options& options, std::FILE* stream, const std::string& text) {
  if (!options.silent) std::fprintf(stream, "%s\n", text.c_str());
}

// The calls in the order the tool makes them: registration first and DllInstall after it,
// unregistration the other way round.
std::vector<Call> CallsFor(const regsvr32::Options& options) {
  std::vector<Call> calls;
  Call server{options.unregister ? "DllUnregisterServer" : "DllRegisterServer", false};
  Call install{"DllInstall", true};
  if (!options.unregister && !options.skipRegisterServer) calls.push_back(server);
  if (options.install) calls.push_back(install);
  if (options.unregister && !options.skipRegisterServer) calls.push_back(server);
  return calls;
}

int RegisterFile(const regsvr32::Options& options, const std::string& given) {
  // A server registers the path it was loaded from, so a relative path is made absolute first:
  // hosts start from other folders. A bare file name keeps the library search.
  std::string file = given;
  if (file.find('/') != std::string::npos && file.front() != '/') {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (!ec) file = absolute.lexically_normal().string();
  }
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    Report(options, stderr, "The module \"" + file + "\" failed to load.\n\n" + (why ? why : ""));
    return regsvr32::kLoadFailed;
  }
  std::vector<Call> calls = CallsFor(options);
  // Every entry point is looked up before the first call, so that a missing one leaves the
  // server untouched.
  std::vector<void*> entries;
  for (const Call& call : calls) {
    void* entry = dlsym(module, call.name);
    if (!entry) {
      Report(options, stderr,
             "The module \"" + file + "\" was loaded but the entry-point " + call.name + " was not found.");
      return regsvr32::kEntryPointMissing;
    }
    entries.push_back(entry);
  }
  std::string done;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    HRESULT hr = calls[i].isInstall
                     ? reinterpret_cast<InstallFn>(entries[i])(options.unregister ? FALSE : TRUE, options.installText.c_str())
                     : reinterpret_cast<RegisterFn>(entries[i])();
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
      Report(options, stderr,
             "The module \"" + file + "\" was loaded but the call to " + calls[i].name +
                 " failed with error code " + code + ".");
      return regsvr32::kCallFailed;
    }
    done += (done.empty() ? "" : " and ") + std::string(calls[i].name);
  }
  Report(options, stdout, done + " in " + file + " succeeded.");
  return regsvr32::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<regsvr32::Options> options = regsvr32::ParseArguments(args, error);
  if (!options) {
    bool silent = false;
    for (const std::string& arg : args) silent = silent || arg == "/s" || arg == "/S" || arg == "-s" || arg == "-S";
    if (!silent) std::fprintf(stderr, "%s\n", error.c_str());
    return regsvr32::kBadArguments;
  }
  for (const std::string& file : options->files) {
    int code = RegisterFile(*options, file);
    if (code != regsvr32::kSuccess) return code;
  }
  return regsvr32::kSuccess;
}
