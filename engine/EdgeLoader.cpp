// Finding and loading the engine's loader library (once per process), resolving its four entry
// points, the architecture check of a candidate file, and the machine settings in the registry.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/EdgeInternal.h"
#include "engine/LoaderFile.h"
#include "engine/LumiqWebView2.h"
#include "platform/ole.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "support/SupportLog.h"

namespace lumiq {
namespace {

// Process-wide loader state, shared by every component. The handle is set by the first successful
// load and never replaced. A loader whose entry points did not all resolve stays loaded but is
// refused from then on, so that a missing entry point is never called.
struct LoaderState {
  HMODULE handle = nullptr;
  bool proceduresAssigned = false;
  PFN_CompareBrowserVersions compareBrowserVersions = nullptr;
  PFN_CreateCoreWebView2Environment createEnvironment = nullptr;
  PFN_CreateCoreWebView2EnvironmentWithOptions createEnvironmentWithOptions = nullptr;
  PFN_GetAvailableCoreWebView2BrowserVersionString getBrowserVersionString = nullptr;
  // Every environment created in the process, kept until the process ends (released before the
  // library that implements them goes).
  std::vector<ComPtr<ICoreWebView2Environment>> environments;

  // The library stays mapped at process exit: threads it started (the browser pipe's reader) may
  // still be running its code, and unmapping it under them crashes the exiting process.
  ~LoaderState() { environments.clear(); }
};
LoaderState gLoader;

// Floating-point conditions raised inside engine calls must never become exceptions on the thread
// that loads the component: all six are masked when the module is loaded.
struct FloatingPointMask {
  FloatingPointMask() { MaskFloatingPointExceptions(); }
};
const FloatingPointMask gFloatingPointMask;

enum class LoaderMachine { Unknown, Matching, Foreign };

#ifdef _WIN32
// A Windows loader is a PE file; one built for the other x86 machine is refused before loading.
LoaderMachine LoaderMachineOfFile(std::istream& in) {
  const edge::PeMachineResult pe = edge::ReadPeMachine(in);
  if (pe.status == edge::PeMachineStatus::ReadFailed) {
    WriteLogLine(0, std::string_view("DLL Loader bitness check reader failed."));
    return LoaderMachine::Unknown;
  }
  if (pe.status == edge::PeMachineStatus::NotPe) return LoaderMachine::Unknown;
  return pe.machine == edge::kLoaderLayout.foreignPeMachine ? LoaderMachine::Foreign : LoaderMachine::Matching;
}
#else
// The ELF identity of this process, which a loader library must share.
constexpr unsigned char kElfClassOfProcess = sizeof(void*) == 8 ? 2 : 1;
constexpr std::uint16_t kElfMachineOfProcess =
#if defined(__x86_64__)
    62;
#elif defined(__aarch64__)
    183;
#elif defined(__i386__)
    3;
#elif defined(__arm__)
    40;
#elif defined(__riscv)
    243;
#else
    0;
#endif

// The ELF header's class (32 or 64 bit) and machine must be this process's. A file that is not ELF
// tells nothing.
LoaderMachine LoaderMachineOfFile(std::istream& in) {
  unsigned char header[64];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
    WriteLogLine(0, std::string_view("DLL Loader bitness check reader failed."));
    return LoaderMachine::Unknown;
  }
  if (std::memcmp(header, "\x7F" "ELF", 4) != 0) return LoaderMachine::Unknown;
  const unsigned char elfClass = header[4];
  const bool bigEndian = header[5] == 2;
  const std::uint16_t machine = bigEndian ? static_cast<std::uint16_t>(header[18] << 8 | header[19])
                                          : static_cast<std::uint16_t>(header[19] << 8 | header[18]);
  if (elfClass != kElfClassOfProcess || machine != kElfMachineOfProcess) return LoaderMachine::Foreign;
  return LoaderMachine::Matching;
}
#endif

// The candidate examined is `path` itself or, for a bare file name, that file in the host
// executable's folder. A file that cannot be opened logs and tells nothing.
LoaderMachine ReadLoaderMachine(const std::u16string& path) {
  std::filesystem::path file = PathOfText(path);
  if (!file.has_parent_path()) file = ExecutablePath().parent_path() / file;
  if (!FileExists(file)) return LoaderMachine::Unknown;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    WriteLogLine(0, std::string_view("DLL Loader bitness check reader failed."));
    return LoaderMachine::Unknown;
  }
  return LoaderMachineOfFile(in);
}

std::u16string ModulePath(HMODULE module) {
  char16_t buffer[4096];
  const DWORD n = GetModuleFileNameW(module, AsWide(buffer), 4096);
  return n ? std::u16string(buffer, n) : std::u16string();
}

template <class Fn>
Fn Resolve(const char* name) {
  // Through the generic function pointer type, which any function pointer may be cast to and from.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(gLoader.handle, name)));
}

}  // namespace

void edge::KeepEnvironmentAlive(ICoreWebView2Environment* environment) {
  if (environment) gLoader.environments.emplace_back(environment);
}

std::u16string TCustomLumiqEdgeBrowser::ReadSettingString(const std::u16string& name) {
  std::u16string value;
  try {
    value = ReadRegistryStringOrEmpty(HKEY_LOCAL_MACHINE, kProductRegistryKey, name);
  } catch (const RegistryError&) {
    value.clear();  // a value of another type reads like a missing one
  }
  WriteLogLine(0, "Reading " + edge::U8(name) + " = " + edge::U8(value));
  return value;
}

std::u16string TCustomLumiqEdgeBrowser::RegistryParam(const std::u16string& sParam) {
  return ReadSettingString(sParam);
}

void TCustomLumiqEdgeBrowser::LoadLoaderLibrary(const std::u16string& path) {
  if (ReadLoaderMachine(path) == LoaderMachine::Foreign) {
    WriteLogLine(0, edge::kLoaderLayout.mismatch);
    throw EEdgeError(std::string(edge::kLoaderLayout.mismatch), 0);
  }
  const HMODULE module = LoadLibraryW(AsWide(path.c_str()));
  if (LogEnabled) {
    WriteLogLine(1, "LoadLibrary \"" + edge::U8(path) + "\" result " + HandleText(module));
  }
  if (module) gLoader.handle = module;
}

bool TCustomLumiqEdgeBrowser::WebViewLoaderCustomLocation() {
  if (FWebView2LoaderPath.empty()) return false;
  const std::u16string candidate = edge::CustomLoaderCandidate(edge::kLoaderLayout, FWebView2LoaderPath);
  WriteLogLine(0, "Trying to load the loader DLL as " + edge::U8(candidate));
  if (FileExists(PathOfText(candidate))) LoadLoaderLibrary(candidate);
  const bool loaded = gLoader.handle != nullptr;
  WriteLogLine(0, std::string_view(loaded ? "Loading from WebView2LoaderPath : success."
                                          : "Loading from WebView2LoaderPath : Failed."));
  return loaded;
}

bool TCustomLumiqEdgeBrowser::LoadFromInstallPath() {
  const std::u16string installPath = ReadSettingString(u"InstallPath");
  if (installPath.empty()) return false;
  const std::u16string candidate = edge::InstallPathLoaderCandidate(edge::kLoaderLayout, installPath);
  WriteLogLine(0, "Trying to load the loader DLL as " + edge::U8(candidate));
  if (FileExists(PathOfText(candidate))) LoadLoaderLibrary(candidate);
  const bool loaded = gLoader.handle != nullptr;
  WriteLogLine(0, std::string_view(loaded ? "Loading from InstallPath : success." : "Loading from InstallPath : Failed."));
  return loaded;
}

bool TCustomLumiqEdgeBrowser::CheckWebView2Loaded() {
  if (gLoader.handle) return gLoader.proceduresAssigned;

  WebViewLoaderCustomLocation();
  if (!gLoader.handle) LoadFromInstallPath();
  if (!gLoader.handle) {
    WriteLogLine(0, std::string_view("Trying to load the loader DLL via the normal Windows search path."));
    LoadLoaderLibrary(kLoaderFileName);
    WriteLogLine(0, std::string_view(gLoader.handle ? "Loading via search path: Success."
                                                    : "Loading via search path: Failed."));
  }
  if (LogEnabled && gLoader.handle) {
    const std::u16string path = ModulePath(gLoader.handle);
    WriteLogLine(0, "Loaded as " + edge::U8(path));
    WriteLogLine(0, "Version = " + FileVersionText(path));
  }
  if (!gLoader.handle) {
    WriteLogLine(0, std::string_view("Failed locating the WebView2loader DLL."));
    return false;
  }

  if (LogEnabled) WriteLogLine(1, std::string_view("Assigning loader library procedures."));
  gLoader.compareBrowserVersions = Resolve<PFN_CompareBrowserVersions>(kCompareBrowserVersionsName);
  gLoader.createEnvironment = Resolve<PFN_CreateCoreWebView2Environment>(kCreateCoreWebView2EnvironmentName);
  gLoader.createEnvironmentWithOptions =
      Resolve<PFN_CreateCoreWebView2EnvironmentWithOptions>(kCreateCoreWebView2EnvironmentWithOptionsName);
  gLoader.getBrowserVersionString =
      Resolve<PFN_GetAvailableCoreWebView2BrowserVersionString>(kGetAvailableCoreWebView2BrowserVersionStringName);
  gLoader.proceduresAssigned = gLoader.compareBrowserVersions && gLoader.createEnvironment &&
                               gLoader.createEnvironmentWithOptions && gLoader.getBrowserVersionString;
  WriteLogLine(0, std::string_view(gLoader.proceduresAssigned ? "Assigned loader library procedures."
                                                              : "Failed assigning the loader library procedures."));
  return gLoader.proceduresAssigned;
}

HRESULT TCustomLumiqEdgeBrowser::CreateCoreWebView2EnvironmentWithOptions(
    const std::u16string& BrowserExecutableFolder, const std::u16string& UserDataFolder,
    ICoreWebView2EnvironmentOptions* EnvironmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!CheckWebView2Loaded()) {
    WriteLogLine(0, std::string_view("CreateCoreWebView2EnvironmentWithOptions: Failed."));
    return E_FAIL;
  }
  return gLoader.createEnvironmentWithOptions(AsWide(BrowserExecutableFolder.c_str()), AsWide(UserDataFolder.c_str()),
                                              EnvironmentOptions, handler);
}

HRESULT TCustomLumiqEdgeBrowser::CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!CheckWebView2Loaded()) {
    WriteLogLine(0, std::string_view("CreateCoreWebView2Environment: Failed."));
    return E_FAIL;
  }
  return gLoader.createEnvironment(handler);
}

HRESULT TCustomLumiqEdgeBrowser::GetCoreWebView2BrowserVersionString(const std::u16string& BrowserExecutableFolder,
                                                                     std::u16string& VersionInfo) {
  if (!CheckWebView2Loaded()) {
    WriteLogLine(0, std::string_view("WebView2BrowserVersionString: Failed."));
    return E_FAIL;
  }
  CoTaskMemString text;
  const HRESULT hr = gLoader.getBrowserVersionString(AsWide(BrowserExecutableFolder.c_str()), text.put());
  VersionInfo = text.Str();
  return hr;
}

HRESULT TCustomLumiqEdgeBrowser::CompareBrowserVersions(const std::u16string& Version1, const std::u16string& Version2,
                                                        int& AResult) {
  if (!gLoader.handle || !gLoader.proceduresAssigned) return E_FAIL;
  return gLoader.compareBrowserVersions(AsWide(Version1.c_str()), AsWide(Version2.c_str()), &AResult);
}

std::u16string TCustomLumiqEdgeBrowser::WebView2LoaderLocation() {
  std::u16string path = Utf8ToUtf16(ModuleFileName(kLoaderFileName));
  if (path.empty() && gLoader.handle) path = ModulePath(gLoader.handle);
  return path;
}

std::u16string TCustomLumiqEdgeBrowser::WebView2LoaderVersion() {
  const std::u16string path = WebView2LoaderLocation();
  return path.empty() ? std::u16string() : Utf8ToUtf16(FileVersionText(path));
}

}  // namespace lumiq
