// The environment's members from its later interface versions. Visual hosting (composition
// controllers and pointer input), the system's accessibility tree and context menus have nothing
// behind them in a headless browser driven over the protocol; those members refuse with E_NOTIMPL.
#include "runtime/environment.h"

namespace lumiq::runtime {
namespace {

class BrowserExitArgs : public ComObject<BrowserExitArgs, ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  BrowserExitArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind, UINT32 pid) : kind_(kind), pid_(pid) {}
  STDMETHODIMP get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override {
    return OutValue(kind_, value);
  }
  STDMETHODIMP get_BrowserProcessId(UINT32* value) override { return OutValue(pid_, value); }

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
  UINT32 pid_;
};

}  // namespace

STDMETHODIMP Environment::CreateCoreWebView2CompositionController(
    HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) {
  return handler ? E_NOTIMPL : E_POINTER;
}

STDMETHODIMP Environment::CreateCoreWebView2CompositionControllerWithOptions(
    HWND, ICoreWebView2ControllerOptions*,
    ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) {
  return handler ? E_NOTIMPL : E_POINTER;
}

STDMETHODIMP Environment::CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** pointerInfo) {
  if (!pointerInfo) return E_POINTER;
  *pointerInfo = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP Environment::GetAutomationProviderForWindow(HWND, IUnknown** provider) {
  if (!provider) return E_POINTER;
  *provider = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP Environment::CreateContextMenuItem(LPCWSTR, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND,
                                                ICoreWebView2ContextMenuItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  return E_NOTIMPL;
}

// The browser of this environment ended: on its own (exit status 0) or otherwise. The runtime
// itself ends it only once the environment is gone, when nobody is left to tell.
STDMETHODIMP Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                   EventRegistrationToken* token) {
  if (HRESULT hr = browserProcessExited_.Add(handler, token); FAILED(hr)) return hr;
  if (exitWatch_.token || !connection_->Alive()) return S_OK;
  auto pid = static_cast<UINT32>(connection_->BrowserPid());
  exitWatch_.connection = connection_;
  exitWatch_.token = connection_->OnExit([this, pid](int status) {
    ComPtr<Environment> self(this);
    auto args = BrowserExitArgs::Make(
        status == 0 ? COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL : COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED, pid);
    browserProcessExited_.Raise(static_cast<ICoreWebView2Environment*>(this), args.Get());
  });
  return S_OK;
}

STDMETHODIMP Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
  return browserProcessExited_.Remove(token);
}

STDMETHODIMP Environment::get_UserDataFolder(LPWSTR* value) { return OutString(userDataFolder_, value); }

STDMETHODIMP Environment::add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler* handler,
                                                  EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  return E_NOTIMPL;
}

STDMETHODIMP Environment::remove_ProcessInfosChanged(EventRegistrationToken) { return E_NOTIMPL; }

STDMETHODIMP Environment::GetProcessInfos(ICoreWebView2ProcessInfoCollection** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return E_NOTIMPL;
}

}  // namespace lumiq::runtime
