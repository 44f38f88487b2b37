/*
 * Creates environments and controllers asynchronously: arguments that cannot be used are refused
 * at once, while later failures reach the completion handler with S_OK already returned.
 * CreateEnvironment settles the launch settings, obtains a shared Browser for them, takes a
 * connection from it and builds the Environment once the browser has told its version. The
 * Environment then maps profile names to browsers, and both ways of creating a controller meet in
 * StartController. A connection must be obtained through Use before anything is sent or a
 * controller is made, since Use is also what reports a failed launch.
 */
#include "runtime/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/queue.h"
#include "runtime/controller.h"
#include "runtime/versions.h"
#include "runtime/webresource.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Names the folder after the running executable, so /opt/app/viewer with a temporary directory of
// /tmp gives /tmp/viewer.WebView2. readlink writes no terminating zero, hence the string is built
// from the returned length; when it fails or returns nothing the name is "host".
std::string DefaultUserDataFolder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string name = n > 0 ? std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).filename().string() : "host";
  return (std::filesystem::temp_directory_path() / (name + ".WebView2")).string();
}

// Takes the environment by value so that this reference keeps it alive during Invoke. A handler
// that wants to keep the environment must add its own reference, as this one goes on return.
void Finish(ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler, HRESULT hr,
            ComPtr<Environment> environment) {
  handler->Invoke(hr, environment.Get());
}

// Posts the failure instead of invoking directly, so the host does not get its callback while it
// is still inside CreateEnvironment. The captured pointer holds the handler until the task has
// run.
void FailLater(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, HRESULT hr) {
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h(handler);
  PostTask([h, hr] { h->Invoke(hr, nullptr); });
}

}  // namespace

HRESULT CreateEnvironment(const EnvironmentRequest& request,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  BrowserLaunch launch;
  launch.executable = BrowserExecutableFor(request.browserExecutableFolder);
  launch.userDataFolder = request.userDataFolder.empty() ? DefaultUserDataFolder() : request.userDataFolder;
  launch.additionalArguments = request.additionalArguments;
  launch.language = request.language;
  // Tested before any folder is made, so a missing browser leaves nothing on disk.
  if (access(launch.executable.c_str(), X_OK) != 0) {
    FailLater(handler, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return S_OK;
  }
  std::error_code ec;
  std::filesystem::create_directories(launch.userDataFolder, ec);
  // The result of create_directories is not consulted: what counts is that a directory is there
  // now, whether new or old. A plain file at that path ends in E_ACCESSDENIED.
  if (!std::filesystem::is_directory(launch.userDataFolder, ec)) {
    FailLater(handler, E_ACCESSDENIED);
    return S_OK;
  }
  // Brings different spellings of one folder to the same text before Browser::For sees them:
  // /tmp/a/../b and /tmp/b both become /tmp/b. Symbolic links in the existing part are resolved
  // too.
  std::string folder = std::filesystem::weakly_canonical(launch.userDataFolder, ec).string();
  launch.userDataFolder = folder;
  // A second environment on the same folder joins the running browser, as a second browser on a
  // locked folder could not start.
  std::shared_ptr<Browser> browser = Browser::For(launch);
  HRESULT launched = E_FAIL;
  std::shared_ptr<DevToolsConnection> connection = browser->Use(&launched);
  if (!connection) {
    FailLater(handler, launched);
    return S_OK;
  }
  // The creation uses the browser until its handler has run (and the host has asked for its
  // first controller there).
  std::shared_ptr<void> use(nullptr, [connection](void*) { ReleaseUse(connection); });
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
  std::string target = request.targetVersion;
  // The callback carries its own copy of use, so the release waits for the callback to be
  // destroyed rather than for this function to return. A shared_ptr built from null with a deleter
  // still runs that deleter.
  connection->Send("Browser.getVersion", Json::object(), [browser, use, done, target, folder](HRESULT hr, const Json& result) {
    if (FAILED(hr)) return Finish(done, hr, nullptr);
    std::string version = VersionFromProduct(JsonString(result, "product"));
    int order = 0;
    // A browser older than the one the host asked for counts as no usable browser.
    if (!target.empty() && CompareVersions(version, target, &order) && order < 0)
      return Finish(done, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    Finish(done, S_OK, Environment::Make(browser, version, folder));
  });
  return S_OK;
}

Environment::Environment(std::shared_ptr<Browser> browser, std::string version, std::string userDataFolder)
    : browser_(std::move(browser)), version_(std::move(version)), userDataFolder_(std::move(userDataFolder)) {}

Environment::~Environment() = default;

// A private request gets the default browser even when it also names a profile. For other names
// the map entry is created empty on first use and filled through the reference, so later calls
// with the same name return the same Browser.
std::shared_ptr<Browser> Environment::BrowserFor(const std::string& profileName, bool inPrivate) {
  if (profileName.empty() || inPrivate) return browser_;
  auto& browser = namedBrowsers_[profileName];
  if (!browser) {
    // Starts from the default browser's launch settings and changes just the folder: with /data/u
    // and the profile Work it becomes /data/u/Profiles/Work.
    BrowserLaunch launch = browser_->Launch();
    launch.userDataFolder = userDataFolder_ + "/Profiles/" + profileName;
    std::error_code ec;
    std::filesystem::create_directories(launch.userDataFolder, ec);
    browser = Browser::For(launch);
  }
  return browser;
}

// An unusable name is refused even for a private controller, which would not use it as a folder.
// After these checks the outcome is told through the handler alone.
HRESULT Environment::StartController(HWND parent, std::string profileName, bool inPrivate,
                                     ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  // The name becomes a folder name: nothing that could reach outside the user data folder.
  if (!profileName.empty() && !ValidProfileName(profileName)) return E_INVALIDARG;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
  // A browser that has ended (closed for want of web views, or killed) starts again.
  std::shared_ptr<Browser> browser = BrowserFor(profileName, inPrivate);
  HRESULT launched = E_FAIL;
  std::shared_ptr<DevToolsConnection> connection = browser->Use(&launched);
  if (!connection) {
    PostTask([done, launched] { done->Invoke(launched, nullptr); });
    return S_OK;
  }
  auto controller =
      Controller::Make(this, std::move(browser), std::move(connection), parent, std::move(profileName), inPrivate);
  // The callback's reference keeps the controller alive while its view starts. On failure the host
  // receives null, and the controller goes with the callback unless something else holds it.
  controller->View()->Start([controller, done](HRESULT hr) {
    done->Invoke(hr, SUCCEEDED(hr) ? static_cast<ICoreWebView2Controller*>(controller.Get()) : nullptr);
  });
  return S_OK;
}

STDMETHODIMP Environment::CreateCoreWebView2Controller(HWND parentWindow,
                                                       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  return StartController(parentWindow, std::string(), false, handler);
}

STDMETHODIMP Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) {
  if (!options) return E_POINTER;
  *options = ControllerOptions::Make().Detach();
  return S_OK;
}

// Null options mean the default, non-private profile, the same as CreateCoreWebView2Controller. If
// the name cannot be read it stays empty, which selects that profile as well.
STDMETHODIMP Environment::CreateCoreWebView2ControllerWithOptions(
    HWND parentWindow, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  std::string profileName;
  BOOL inPrivate = FALSE;
  if (options) {
    CoTaskMemString name;
    if (SUCCEEDED(options->get_ProfileName(name.put()))) profileName = Utf16ToUtf8(name.View());
    options->get_IsInPrivateModeEnabled(&inPrivate);
  }
  return StartController(parentWindow, std::move(profileName), inPrivate != FALSE, handler);
}

STDMETHODIMP Environment::get_BrowserVersionString(LPWSTR* versionInfo) { return OutString(version_, versionInfo); }

STDMETHODIMP Environment::CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                    LPCWSTR headers, ICoreWebView2WebResourceResponse** response) {
  if (!response) return E_POINTER;
  *response = nullptr;
  // Accepts three-digit codes only: 100 and 999 pass, 99 and 1000 do not. The output was set to
  // null first, so a refused call leaves no stale pointer with the caller.
  if (statusCode < 100 || statusCode > 999) return E_INVALIDARG;
  *response = WebResourceResponse::Make(ComPtr<IStream>(content), statusCode, Utf8(reasonPhrase),
                                        HeadersFromLines(Utf8(headers)))
                  .Detach();
  return S_OK;
}

STDMETHODIMP Environment::CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData, LPCWSTR headers,
                                                   ICoreWebView2WebResourceRequest** request) {
  if (!request) return E_POINTER;
  *request = nullptr;
  if (!uri || !method) return E_INVALIDARG;
  *request = WebResourceRequest::Make(Utf8(uri), Utf8(method), ComPtr<IStream>(postData), HeadersFromLines(Utf8(headers)))
                 .Detach();
  return S_OK;
}


}  // namespace lumiq::runtime
