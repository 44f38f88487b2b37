// The browsing profile of a web view: download folder, colour scheme, tracking prevention, name and
// path, and clearing of browsing data. Each clearing call answers with OnClearBrowsingCompleted on
// this object's own sink; the object stays alive until each pending completion has arrived.
#pragma once

#include <string_view>

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

inline constexpr DISPID kOnClearBrowsingCompletedDispId = 202;

class TLumiqProfile : public EngineWrapperWithEvents<TLumiqProfile, ILumiqProfile, ICoreWebView2Profile> {
 public:
  // A new object over profile; nullptr gives the not-initialized object of the class factory.
  static ComPtr<TLumiqProfile> Create(ICoreWebView2Profile* profile);

  STDMETHODIMP get_DefaultDownloadFolderPath(BSTR* Value) override;
  STDMETHODIMP put_DefaultDownloadFolderPath(BSTR Value) override;
  STDMETHODIMP get_InPrivateMode(VARIANT_BOOL* Value) override;
  STDMETHODIMP get_ColorScheme(TxPreferredColorScheme* Value) override;
  STDMETHODIMP put_ColorScheme(TxPreferredColorScheme Value) override;
  STDMETHODIMP get_TrackingPreventionLevel(TxTrackingPreventionLevel* Value) override;
  STDMETHODIMP put_TrackingPreventionLevel(TxTrackingPreventionLevel Value) override;
  STDMETHODIMP get_ProfileName(BSTR* Value) override;
  STDMETHODIMP get_ProfilePath(BSTR* Value) override;
  STDMETHODIMP ClearBrowsingDataAll() override;
  STDMETHODIMP ClearBrowsingData(TxBrowsingDataKinds dataKinds) override;
  STDMETHODIMP ClearBrowsingDataInTimeRange(TxBrowsingDataKinds dataKinds, DATE startTime, DATE endTime) override;

  bool QueryOther(REFIID riid, void** ppv) { return QueryOtherWithEngine(riid, ppv); }

 protected:
  explicit TLumiqProfile(ICoreWebView2Profile* profile);
  friend ComBase;

 private:
  // The steps shared by the clearing members: start(profile2, handler) asks the engine.
  template <class Start>
  HRESULT Clear(std::string_view notInitialized, std::string_view notWired, Start&& start) noexcept;
  void ClearCompleted(HRESULT errorCode, std::string_view notWired);
};

}  // namespace lumiq
