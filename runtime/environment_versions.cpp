// The environment's members from its later interface versions. Visual hosting (composition
// controllers and pointer input), the system's accessibility tree and context menus have nothing
// behind them in a headless browser driven over the protocol; those members refuse with E_NOTIMPL.
#include "runtime/environment.h"

namespace lumiq::runtime {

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

// The environment's browser starts and ends on demand (the last web view gone, the next one
// coming); which of those ends the host is to hear of is left to that lifecycle, so the event is
// refused rather than accepted and never raised.
STDMETHODIMP Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                   EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  return E_NOTIMPL;
}

STDMETHODIMP Environment::remove_BrowserProcessExited(EventRegistrationToken) { return E_NOTIMPL; }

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
