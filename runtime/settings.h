// The web view's settings. Values are kept here and pushed to the page when they change; the
// ones the headless browser has no counterpart for are kept as plain values.
#pragma once

#include <string>

#include "runtime/common.h"

namespace lumiq::runtime {

class WebView;

// Made by WebView's constructor and handed to the host through get_Settings, so a host reference
// can outlast the web view. Script execution and the user agent are pushed through the owner; web
// messages are read back by the web view when a message passes; the other switches are stored and
// returned.
class Settings : public ComObject<Settings, ICoreWebView2Settings4> {
 public:
  explicit Settings(WebView* owner) : owner_(owner) {}
  // WebView::Close calls this. With owner_ null the setters still store their value and return
  // S_OK, but push nothing.
  void Detach() { owner_ = nullptr; }
  // Checked for each message in WebView::PostToPage and OnBindingCalled, so a change counts from
  // the next message on without a command to the page.
  bool WebMessagesEnabled() const { return webMessages_; }
  bool DefaultScriptDialogsEnabled() const { return defaultDialogs_; }

  STDMETHODIMP get_IsScriptEnabled(BOOL* value) override { return OutValue<BOOL>(scripts_, value); }
  STDMETHODIMP put_IsScriptEnabled(BOOL value) override;
  STDMETHODIMP get_IsWebMessageEnabled(BOOL* value) override { return OutValue<BOOL>(webMessages_, value); }
  // A BOOL is an integer: any nonzero value, 2 as well as TRUE, is stored as true. The other
  // switches follow the same rule.
  STDMETHODIMP put_IsWebMessageEnabled(BOOL value) override { webMessages_ = value != 0; return S_OK; }
  STDMETHODIMP get_AreDefaultScriptDialogsEnabled(BOOL* value) override { return OutValue<BOOL>(defaultDialogs_, value); }
  STDMETHODIMP put_AreDefaultScriptDialogsEnabled(BOOL value) override { defaultDialogs_ = value != 0; return S_OK; }
  STDMETHODIMP get_IsStatusBarEnabled(BOOL* value) override { return OutValue<BOOL>(statusBar_, value); }
  STDMETHODIMP put_IsStatusBarEnabled(BOOL value) override { statusBar_ = value != 0; return S_OK; }
  STDMETHODIMP get_AreDevToolsEnabled(BOOL* value) override { return OutValue<BOOL>(devTools_, value); }
  STDMETHODIMP put_AreDevToolsEnabled(BOOL value) override { devTools_ = value != 0; return S_OK; }
  STDMETHODIMP get_AreDefaultContextMenusEnabled(BOOL* value) override { return OutValue<BOOL>(contextMenus_, value); }
  STDMETHODIMP put_AreDefaultContextMenusEnabled(BOOL value) override { contextMenus_ = value != 0; return S_OK; }
  // Kept for the host: this runtime projects no host objects into pages (AddHostObjectToScript).
  STDMETHODIMP get_AreHostObjectsAllowed(BOOL* value) override { return OutValue<BOOL>(hostObjects_, value); }
  STDMETHODIMP put_AreHostObjectsAllowed(BOOL value) override { hostObjects_ = value != 0; return S_OK; }
  STDMETHODIMP get_IsZoomControlEnabled(BOOL* value) override { return OutValue<BOOL>(zoomControl_, value); }
  STDMETHODIMP put_IsZoomControlEnabled(BOOL value) override { zoomControl_ = value != 0; return S_OK; }
  STDMETHODIMP get_IsBuiltInErrorPageEnabled(BOOL* value) override { return OutValue<BOOL>(errorPage_, value); }
  STDMETHODIMP put_IsBuiltInErrorPageEnabled(BOOL value) override { errorPage_ = value != 0; return S_OK; }
  STDMETHODIMP get_UserAgent(LPWSTR* value) override { return OutString(userAgent_, value); }
  STDMETHODIMP put_UserAgent(LPCWSTR value) override;
  STDMETHODIMP get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override { return OutValue<BOOL>(acceleratorKeys_, value); }
  STDMETHODIMP put_AreBrowserAcceleratorKeysEnabled(BOOL value) override { acceleratorKeys_ = value != 0; return S_OK; }
  STDMETHODIMP get_IsPasswordAutosaveEnabled(BOOL* value) override { return OutValue<BOOL>(passwordAutosave_, value); }
  STDMETHODIMP put_IsPasswordAutosaveEnabled(BOOL value) override { passwordAutosave_ = value != 0; return S_OK; }
  STDMETHODIMP get_IsGeneralAutofillEnabled(BOOL* value) override { return OutValue<BOOL>(autofill_, value); }
  STDMETHODIMP put_IsGeneralAutofillEnabled(BOOL value) override { autofill_ = value != 0; return S_OK; }

  // The browser's own user agent, known once the page is attached.
  void SetDefaultUserAgent(std::string userAgent) {
    // WebView::Start calls this just before it marks the view as started. A user agent already
    // stored is kept, so the browser's own one cannot replace it.
    if (userAgent_.empty()) userAgent_ = std::move(userAgent);
  }

 private:
  // Lets the base class reach the private QueryOther.
  friend class ComObject<Settings, ICoreWebView2Settings4>;
  // ComObject is given the newest interface alone; the three earlier settings interfaces are
  // listed here so that a query for one of them is answered too.
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryOlder<Settings, ICoreWebView2Settings, ICoreWebView2Settings2, ICoreWebView2Settings3>(this, riid, ppv);
  }

  // Not counted: the web view holds a reference to this object, and a counted pointer back would
  // keep both alive for ever. Null after Detach.
  WebView* owner_;
  // What the getters report until the host sets something: everything on except password autosave.
  bool scripts_ = true, webMessages_ = true, defaultDialogs_ = true, statusBar_ = true, devTools_ = true,
       contextMenus_ = true, zoomControl_ = true, errorPage_ = true, acceleratorKeys_ = true,
       passwordAutosave_ = false, autofill_ = true, hostObjects_ = true;
  // UTF-8; put_UserAgent converts from the host's UTF-16.
  std::string userAgent_;
};

}  // namespace lumiq::runtime
