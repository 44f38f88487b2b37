// The environment: one browser process with its user data folder, shared by every environment of
// this process that names the same folder, and the factory of controllers and request objects.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "runtime/common.h"
#include "runtime/devtools.h"

namespace lumiq::runtime {

struct EnvironmentRequest {
  std::string browserExecutableFolder;
  std::string userDataFolder;
  std::string additionalArguments;
  std::string language;
  std::string targetVersion;
};

// Starts (or joins) the browser for the request and calls handler from message dispatch with the
// new environment or the failure. Returns a failure only for unusable arguments.
HRESULT CreateEnvironment(const EnvironmentRequest& request,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

class Environment : public ComObject<Environment, ICoreWebView2Environment10> {
 public:
  Environment(std::shared_ptr<DevToolsConnection> connection, std::string version, std::string userDataFolder);
  ~Environment() override;

  const std::shared_ptr<DevToolsConnection>& Connection() const { return connection_; }
  const std::string& UserDataFolder() const { return userDataFolder_; }
  // The browser context of a named or private profile ("" for the default one); created once.
  void BrowserContextFor(const std::string& profileName, bool inPrivate, std::function<void(HRESULT, std::string)> done);

  STDMETHODIMP CreateCoreWebView2Controller(HWND parentWindow,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  STDMETHODIMP CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** response) override;
  STDMETHODIMP get_BrowserVersionString(LPWSTR* versionInfo) override;
  STDMETHODIMP CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData, LPCWSTR headers,
                                        ICoreWebView2WebResourceRequest** request) override;
  STDMETHODIMP CreatePrintSettings(ICoreWebView2PrintSettings** printSettings) override;
  STDMETHODIMP CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override;
  STDMETHODIMP CreateCoreWebView2ControllerWithOptions(
      HWND parentWindow, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;

 private:
  friend class ComObject<Environment, ICoreWebView2Environment10>;
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryOlder<Environment, ICoreWebView2Environment, ICoreWebView2Environment2, ICoreWebView2Environment6>(
        this, riid, ppv);
  }
  HRESULT StartController(HWND parent, std::string profileName, bool inPrivate,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

  std::shared_ptr<DevToolsConnection> connection_;
  std::string version_;
  std::string userDataFolder_;
  std::map<std::string, std::string> namedContexts_;
};

}  // namespace lumiq::runtime
