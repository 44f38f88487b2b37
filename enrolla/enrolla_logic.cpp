/*
 * Keeps the texts of both rows and the last known path of each control file, and changes
 * registrations by running the registration tool. A button click and the command line take the
 * same route: a build becomes a class id, ControlPath finds its file, RunRegsvr32 runs the tool,
 * and after a pause ShowRegisteredControls reads the state again. That refresh also stores the
 * paths ControlPath tries first, so its results steer the next registration.
 */
#include "enrolla/enrolla_logic.h"

#include <chrono>
#include <thread>

#include "enrolla/messages.h"
#include "enrolla/registration_state.h"
#include "enrolla/shell.h"
#include "platform/combase.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace enrolla {
namespace {

constexpr int kRefreshPauseMs = 500;

#ifdef _WIN32
std::filesystem::path PathOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
#else
std::filesystem::path PathOf(const std::u16string& text) { return lumiq::Utf16ToUtf8(text); }
#endif

bool FileExists(const std::u16string& file) { return !file.empty() && lumiq::FileExists(PathOf(file)); }

// An empty folder becomes a lone delimiter, that is, the root; callers that do not want this must
// test for empty themselves.
std::u16string WithTrailingSlash(std::u16string folder) {
  if (folder.empty() || folder.back() != kPathDelimiter) folder += kPathDelimiter;
  return folder;
}

// Windows paths may carry either separator; the system's own give backslashes.
std::u16string FolderOf(const std::u16string& file) {
  // "/opt/a.so" gives "/opt", and "/a.so" gives "/" because a separator at position 0 is kept. A
  // bare file name gives an empty folder.
  std::size_t slash = kPathDelimiter == u'/' ? file.find_last_of(u'/') : file.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return {};
  return file.substr(0, slash == 0 ? 1 : slash);
}

std::u16string TextOf(const std::filesystem::path& path) { return path.u16string(); }

std::u16string ProgramFolder() { return TextOf(lumiq::ExecutablePath().parent_path()); }

std::u16string CurrentFolder() {
  // The overload with an error code does not throw when the current folder has been deleted; the
  // empty result makes ControlPath skip it.
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::u16string() : TextOf(current);
}

}  // namespace

EnrollaLogic::EnrollaLogic(EnrollaServices services) : services_(std::move(services)) {
  // Fills in the services left empty, so the other methods can call them without a test; calling
  // an empty std::function would throw.
  if (!services_.run) services_.run = RunAndWait;
  if (!services_.pause) services_.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  if (!services_.startAutoClose) services_.startAutoClose = [] {};
  if (!services_.programFolder) services_.programFolder = ProgramFolder;
}

std::u16string EnrollaLogic::ClassIsRegistered(REFCLSID clsid) const { return enrolla::ClassIsRegistered(clsid); }

void EnrollaLogic::ShowDLLPathDetails(REFCLSID clsid) {
  std::u16string path = LoadedControlPath(clsid);
  ControlRow& row = RowOf(clsid);
  if (!path.empty()) {
    row.path = FolderOf(path);
    row.pathHint = path;
  } else {
    row.path = u"Path";
  }
  // Stored even when empty: that drops a path from an earlier refresh and makes ControlPath search
  // the folders again.
  PathFieldOf(clsid) = path;
}

void EnrollaLogic::ShowRegisteredControls() {
  for (Build build : {Build::V1, Build::V2}) {
    CLSID clsid = ClassIdOf(build);
    ControlRow& row = RowOf(clsid);
    row.fileName = ControlFileName(clsid);
    // The version text doubles as the answer: empty means not registered. If this throws, the row
    // already has its file name but keeps its other texts, and a failure for V1 leaves V2
    // unrefreshed.
    std::u16string version = ClassIsRegistered(clsid);
    if (!version.empty()) {
      row.status = u"Registered";
      // More than a caption: RegisterButtonClick compares this text to choose between registering
      // and unregistering, so both places must change together.
      row.button = u"Unregister";
      row.version = u"Version: " + version;
    } else {
      row.status = u"Not Registered";
      row.button = u"Register";
      row.version = build == Build::V1 ? u"Version: 1.x" : u"Version: 2.0";
    }
    ShowDLLPathDetails(clsid);
  }
  // Lets COM unload the libraries it no longer needs, so that this program does not keep holding
  // them after the refresh.
  CoFreeUnusedLibraries();
}

std::u16string EnrollaLogic::ControlPath(REFCLSID clsid) const {
  const std::u16string& known = PathFieldOf(clsid);
  if (FileExists(known)) return known;

  std::u16string fileName = ControlFileName(clsid);
  // An empty InstallPath leaves "/Win64/", the platform folder at the root, as the system would.
  const std::u16string delimiter(1, kPathDelimiter);
  // An InstallPath of "C:\Lumiq" gives "C:\Lumiq\Win64\", with or without a trailing backslash in
  // the registry.
  std::u16string base = WithTrailingSlash(ReadControlRegistryValue(clsid, u"InstallPath")) + u"Win64" + delimiter;
  std::u16string found;
  if (FileExists(base + fileName)) found = base + fileName;
  // Tested second and overwrites the first hit, so the file in Release wins when both exist.
  if (FileExists(base + u"Release" + delimiter + fileName)) found = base + u"Release" + delimiter + fileName;
  if (!found.empty()) return found;

  // The program's own folder comes before the current one. An empty folder is skipped, since its
  // candidate would point at the root.
  for (const std::u16string& folder : {services_.programFolder(), CurrentFolder()}) {
    std::u16string candidate = WithTrailingSlash(folder) + fileName;
    if (!folder.empty() && FileExists(candidate)) return candidate;
  }
  return {};
}

bool EnrollaLogic::RunRegsvr32(REFCLSID clsid, bool unregister) {
  std::u16string file = ControlPath(clsid);
  std::u16string tool = RegistrationToolFolder(file) + kRegistrationTool;
  if (!FileExists(file)) {
    ShowMessage(std::u16string(unregister ? u"Cannot unregister control as the file was not found at:"
                                          : u"Cannot register control as the file was not found at:") +
                u"\r\n" + file);
    return true;
  }
  // "/s" keeps regsvr32 from showing its own boxes, so the user sees the outcome only in the
  // status after the refresh.
  return services_.run(tool, {unregister ? u"/u" : u"/i", u"/s", QuotedPath(file)}).has_value();
}

bool EnrollaLogic::RegisterControl(REFCLSID clsid) { return RunRegsvr32(clsid, false); }

bool EnrollaLogic::UnRegisterControl(REFCLSID clsid) { return RunRegsvr32(clsid, true); }

void EnrollaLogic::processCommandLine(const std::vector<std::u16string>& args) {
  CommandLine command = ParseCommandLine(args);
  // An action without a version changes no registration, though the pause and refresh below still
  // follow. "/register /version=2" registers V2, in either order.
  if (command.build) {
    CLSID clsid = ClassIdOf(*command.build);
    if (command.action == Action::Register) RegisterControl(clsid);
    if (command.action == Action::Unregister) UnRegisterControl(clsid);
  }
  // Started after the tool has run, so the time that takes does not use up the delay before
  // closing.
  if (command.autoClose) services_.startAutoClose();
  // With auto-close the refresh is left out, as the window is about to go away.
  if (command.action != Action::None && !command.autoClose) {
    services_.pause(kRefreshPauseMs);
    ShowRegisteredControls();
  }
}

void EnrollaLogic::RegisterButtonClick(Build build) {
  CLSID clsid = ClassIdOf(build);
  // Goes by what the button offered at the last refresh, not by a new look at the registration, so
  // the click does what the user read.
  if (Row(build).button == u"Unregister")
    UnRegisterControl(clsid);
  else
    RegisterControl(clsid);
  // Blocks the calling thread, so the window does not respond for this half second.
  services_.pause(kRefreshPauseMs);
  ShowRegisteredControls();
}

}  // namespace enrolla
