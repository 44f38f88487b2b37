// The environment: the browsers of one user data folder (the default profile's, shared by every
// environment of this process that names the same folder, and one for each named profile, in a
// folder of its own inside it), and the factory of controllers and request objects.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "runtime/common.h"
#include "runtime/browser.h"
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
  Environment(std::shared_ptr<Browser> browser, std::string version, std::string userDataFolder);
  ~Environment() override;

  const std::string& UserDataFolder() const { return userDataFolder_; }
  // The browser that serves a profile: a named profile keeps its data on disk, in the profile
  // folder of a browser of its own; the default and private profiles share the default browser.
  std::shared_ptr<Browser> BrowserFor(const std::string& profileName, bool inPrivate);

  STDMETHODIMP CreateCoreWebView2Controller(HWND parentWindow,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  STDMETHODIMP CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** response) override;
  STDMETHODIMP get_BrowserVersionString(LPWSTR* versionInfo) override;
  // The members of the later interface versions (environment_versions.cpp).
  // The browser is the one installed on the system and is never updated under a running
  // environment: subscribers are kept, and nothing is announced to them.
  LUMIQ_RUNTIME_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler);
  STDMETHODIMP CreateCoreWebView2CompositionController(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) override;
  STDMETHODIMP CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** pointerInfo) override;
  STDMETHODIMP GetAutomationProviderForWindow(HWND hwnd, IUnknown** provider) override;
  STDMETHODIMP add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                        EventRegistrationToken* token) override;
  STDMETHODIMP remove_BrowserProcessExited(EventRegistrationToken token) override;
  STDMETHODIMP get_UserDataFolder(LPWSTR* value) override;
  STDMETHODIMP add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler* handler,
                                       EventRegistrationToken* token) override;
  STDMETHODIMP remove_ProcessInfosChanged(EventRegistrationToken token) override;
  STDMETHODIMP GetProcessInfos(ICoreWebView2ProcessInfoCollection** value) override;
  STDMETHODIMP CreateContextMenuItem(LPCWSTR label, IStream* iconStream, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                     ICoreWebView2ContextMenuItem** item) override;
  STDMETHODIMP CreateCoreWebView2CompositionControllerWithOptions(
      HWND parentWindow, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) override;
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
    return QueryOlder<Environment, ICoreWebView2Environment, ICoreWebView2Environment2, ICoreWebView2Environment3,
                      ICoreWebView2Environment4, ICoreWebView2Environment5, ICoreWebView2Environment6,
                      ICoreWebView2Environment7, ICoreWebView2Environment8, ICoreWebView2Environment9>(this, riid, ppv);
  }
  HRESULT StartController(HWND parent, std::string profileName, bool inPrivate,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

  std::shared_ptr<Browser> browser_;
  std::string version_;
  std::string userDataFolder_;
  std::map<std::string, std::shared_ptr<Browser>> namedBrowsers_;
};

}  // namespace lumiq::runtime
