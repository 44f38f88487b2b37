// The profile of a web view: its name and folder, download folder, colour scheme, and clearing
// of browsing data with the protocol's storage and cache commands.
#pragma once

#include <string>

#include "runtime/common.h"

namespace lumiq::runtime {

class WebView;

// Name, path and colour scheme are copies held here, so their getters keep working after the web
// view has gone. The download folder is not copied and needs the owner.
class Profile : public ComObject<Profile, ICoreWebView2Profile3> {
 public:
  Profile(WebView* owner, std::string name, bool inPrivate, std::string path)
      : owner_(owner), name_(std::move(name)), inPrivate_(inPrivate), path_(std::move(path)) {}
  // Must be called before the web view is destroyed if the host may still hold a reference to the
  // profile; from then on the methods that need the owner return an error instead of using a dead
  // pointer.
  void Detach() { owner_ = nullptr; }

  STDMETHODIMP get_ProfileName(LPWSTR* v) override { return OutString(name_, v); }
  STDMETHODIMP get_IsInPrivateModeEnabled(BOOL* v) override { return OutValue<BOOL>(inPrivate_, v); }
  STDMETHODIMP get_ProfilePath(LPWSTR* v) override { return OutString(path_, v); }
  STDMETHODIMP get_DefaultDownloadFolderPath(LPWSTR* v) override;
  STDMETHODIMP put_DefaultDownloadFolderPath(LPCWSTR v) override;
  // Gives the last scheme accepted by the setter, without asking the browser.
  STDMETHODIMP get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* v) override { return OutValue(scheme_, v); }
  STDMETHODIMP put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME v) override;
  STDMETHODIMP ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override;
  STDMETHODIMP ClearBrowsingDataInTimeRange(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, double startTime, double endTime,
                                            ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override;
  STDMETHODIMP ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override;
  STDMETHODIMP get_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL* v) override { return OutValue(tracking_, v); }
  STDMETHODIMP put_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL v) override {
    tracking_ = v;
    return S_OK;
  }

 private:
  // Lets the base reach the private QueryOther.
  friend class ComObject<Profile, ICoreWebView2Profile3>;
  // The base is given the newest interface only; requests for the two older ones are answered here
  // with this same object.
  bool QueryOther(REFIID riid, void** ppv) { return QueryOlder<Profile, ICoreWebView2Profile, ICoreWebView2Profile2>(this, riid, ppv); }

  // Not owned and not counted, so the profile does not keep the web view alive. Null after Detach.
  WebView* owner_;
  std::string name_;
  bool inPrivate_;
  std::string path_;
  // Changed only after the setter has checked both the value and the owner.
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
  COREWEBVIEW2_TRACKING_PREVENTION_LEVEL tracking_ = COREWEBVIEW2_TRACKING_PREVENTION_LEVEL_BALANCED;
};

}  // namespace lumiq::runtime
