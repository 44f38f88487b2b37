// The global defaults object: a host that must configure the engine before any control exists, or
// that embeds several controls, creates one LumiqGlobal and sets shared creation defaults on it.
// The newest such object is published in a process-wide slot that holds a counted reference; every
// control sited afterwards copies the defaults from it.
#pragma once

#include <string>

#include "LumiqAx2_TLB.h"
#include "platform/connection.h"
#include "platform/dispatch.h"

namespace lumiq {

class TLumiqGlobal : public AutomationObject<TLumiqGlobal, ILumiqGlobal, IConnectionPointContainer> {
 public:
  // Creates an object and publishes it in the slot, as the class factory does.
  static ComPtr<TLumiqGlobal> Create();

  STDMETHODIMP get_CreateWebViewOnCreate(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_CreateWebViewOnCreate(VARIANT_BOOL Value) override;
  STDMETHODIMP get_UserDataFolder(BSTR* Value) override;
  STDMETHODIMP put_UserDataFolder(BSTR Value) override;
  STDMETHODIMP get_WebView2LoaderPath(BSTR* Value) override;
  STDMETHODIMP put_WebView2LoaderPath(BSTR Value) override;
  STDMETHODIMP get_AdditionalBrowserArguments(BSTR* Value) override;
  STDMETHODIMP put_AdditionalBrowserArguments(BSTR Value) override;
  STDMETHODIMP get_Language(BSTR* Value) override;
  STDMETHODIMP put_Language(BSTR Value) override;
  STDMETHODIMP get_TargetCompatibleBrowserVersion(BSTR* Value) override;
  STDMETHODIMP put_TargetCompatibleBrowserVersion(BSTR Value) override;
  STDMETHODIMP get_AllowSingleSignOnUsingOSPrimaryAccount(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_AllowSingleSignOnUsingOSPrimaryAccount(VARIANT_BOOL Value) override;
  STDMETHODIMP get_EventsUseHexadecimal(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_EventsUseHexadecimal(VARIANT_BOOL Value) override;

  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // The values as the control reads them when it applies the defaults.
  bool CreateWebViewOnCreate() const { return FCreateWebViewOnCreate; }
  const std::u16string& UserDataFolder() const { return FUserDataFolder; }
  const std::u16string& WebView2LoaderPath() const { return FWebView2LoaderPath; }
  const std::u16string& AdditionalBrowserArguments() const { return FAdditionalBrowserArguments; }
  const std::u16string& Language() const { return FLanguage; }
  const std::u16string& TargetCompatibleBrowserVersion() const { return FTargetCompatibleBrowserVersion; }
  bool AllowSingleSignOnUsingOSPrimaryAccount() const { return FAllowSingleSignOnUsingOSPrimaryAccount; }
  bool EventsUseHexadecimal() const { return FEventsUseHexadecimal; }

 protected:
  TLumiqGlobal();
  ~TLumiqGlobal() override;
  friend ComBase;

 private:
  void Initialize();
  void EventSinkChanged(IDispatch* sink);

  ConnectionPointContainerImpl FConnectionPoints;
  ComPtr<SingleSinkConnectionPoint> FConnectionPoint;
  ComPtr<IDispatch> FEvents;

  std::u16string FAdditionalBrowserArguments;
  bool FAllowSingleSignOnUsingOSPrimaryAccount = false;
  bool FCreateWebViewOnCreate = false;
  bool FEventsUseHexadecimal = false;
  std::u16string FLanguage;
  std::u16string FTargetCompatibleBrowserVersion;
  std::u16string FUserDataFolder;
  std::u16string FWebView2LoaderPath;
};

// The published object, or nullptr when no global defaults object exists. The pointer is not
// counted: use it while the slot is known to hold it (on the user-interface thread, at once).
TLumiqGlobal* PublishedLumiqGlobal();
// Empties the slot, releasing the published object (the library does this when it unloads).
void ClearLumiqGlobalSlot();

}  // namespace lumiq
