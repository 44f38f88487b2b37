/*
 * Exposes an engine browsing profile to automation hosts and runs its asynchronous clearing of
 * browsing data. Properties go to the engine through shared wrapper helpers, each with its own
 * pair of failure texts; members that need a newer engine interface obtain it through
 * RequireVersion. The three clearing members differ only in the engine call they hand to Clear,
 * which checks the object, builds a completion handler and starts the work. When the engine
 * answers, that handler calls ClearCompleted, which fires the completion event or writes that no
 * sink is connected.
 */
#include "automation/LumiqProfile.h"

#include <optional>

#include "automation/ClassRegistry.h"
#include "automation/LumiqCookie.h"
#include "engine/EventCallback.h"

namespace lumiq {

namespace {

[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(CLSID_LumiqProfile, "LumiqProfile", &CreateForFactory<TLumiqProfile>);

using Profile = ICoreWebView2Profile;

// In each of these pairs the first text is for an object without an engine profile and the second
// for an engine call that failed.
constexpr FailureTexts kGetDownloadFolder{"Error Profile.GetDefaultDownloadFolderPath, object not initialized",
                                          "Error Profile.GetDefaultDownloadFolderPath, API failed."};
constexpr FailureTexts kSetDownloadFolder{"Error Profile.SetDefaultDownloadFolderPath, object not initialized",
                                          "Error Profile.SetDefaultDownloadFolderPath, API failed."};
constexpr FailureTexts kInPrivate{"Error Profile.GetInPrivateMode, object not initialized",
                                  "Error Profile.GetInPrivateMode, API failed."};
constexpr FailureTexts kGetColorScheme{"Error Profile.GetColorScheme, object not initialized",
                                       "Error Profile.GetColorScheme, API failed."};
constexpr FailureTexts kSetColorScheme{"Error Profile.SetColorScheme, object not initialized",
                                       "Error Profile.SetColorScheme, API failed."};
constexpr FailureTexts kGetTracking{"Error Profile.GetTrackingPreventionLevel, object not initialized",
                                    "Error Profile.GetTrackingPreventionLevel, API failed."};
constexpr FailureTexts kSetTracking{"Error Profile.SetTrackingPreventionLevel, object not initialized",
                                    "Error Profile.SetTrackingPreventionLevel, API failed."};
constexpr FailureTexts kProfileName{"Error Profile.GetProfileName, object not initialized",
                                    "Error Profile.GetProfileName, API failed."};
constexpr FailureTexts kProfilePath{"Error Profile.GetProfilePath, object not initialized",
                                    "Error Profile.GetProfilePath, API failed."};

// A newer version of the engine profile; an engine without it fails the member.
template <class Version>
ComPtr<Version> RequireVersion(Profile* profile) {
  // Throws instead of returning null, so callers can use the result unchecked. It must run inside
  // a lambda given to EngineCall or WrapperCall, as it does in each use here.
  ComPtr<Version> version;
  if (FAILED(profile->QueryInterface(IID_PPV_ARGS(version.put()))) || !version)
    throw ComError(E_NOINTERFACE, "Interface not supported");
  return version;
}

// The limits named in the message are those of a signed 32-bit count of seconds from 1970-01-01
// UTC: -2147483648 and 2147483647. A date for which the conversion gives no value raises
// E_INVALIDARG, so like RequireVersion this belongs inside a wrapped call.
double EngineSecondsOrRefuse(DATE date) {
  std::optional<double> seconds = EngineSecondsFromCookieDate(date);
  if (!seconds)
    throw ComError(E_INVALIDARG, "The time range must lie between 1901-12-13 20:45:52 and 2038-01-19 03:14:07 UTC");
  return *seconds;
}

}  // namespace

ComPtr<TLumiqProfile> TLumiqProfile::Create(Profile* profile) {
  ComPtr<TLumiqProfile> object = Make(profile);
  object->Initialize();
  return object;
}

TLumiqProfile::TLumiqProfile(Profile* profile) : EngineWrapperWithEvents(profile, DIID_ILumiqProfileEvents) {}

STDMETHODIMP TLumiqProfile::get_DefaultDownloadFolderPath(BSTR* Value) {
  return GetProperty(Value, &Profile::get_DefaultDownloadFolderPath, kGetDownloadFolder);
}
STDMETHODIMP TLumiqProfile::put_DefaultDownloadFolderPath(BSTR Value) {
  return PutProperty(&Profile::put_DefaultDownloadFolderPath, EngineText(Value), kSetDownloadFolder);
}
STDMETHODIMP TLumiqProfile::get_InPrivateMode(VARIANT_BOOL* Value) {
  return GetProperty(Value, &Profile::get_IsInPrivateModeEnabled, kInPrivate);
}

STDMETHODIMP TLumiqProfile::get_ColorScheme(TxPreferredColorScheme* Value) {
  if (!Value) return E_POINTER;
  *Value = TxPreferredColorScheme{};
  return EngineCall(kGetColorScheme, [&](Profile* profile) {
    // The engine writes into a local of its own enum type, and *Value changes only on success, so
    // a failed call leaves the zero value stored above. The cast carries the number across
    // unchanged, which requires both enums to use the same values.
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme{};
    HRESULT hr = profile->get_PreferredColorScheme(&scheme);
    if (SUCCEEDED(hr)) *Value = static_cast<TxPreferredColorScheme>(scheme);
    return hr;
  });
}
STDMETHODIMP TLumiqProfile::put_ColorScheme(TxPreferredColorScheme Value) {
  return PutProperty(&Profile::put_PreferredColorScheme, static_cast<COREWEBVIEW2_PREFERRED_COLOR_SCHEME>(Value),
                     kSetColorScheme);
}

STDMETHODIMP TLumiqProfile::get_TrackingPreventionLevel(TxTrackingPreventionLevel* Value) {
  if (!Value) return E_POINTER;
  *Value = TxTrackingPreventionLevel{};
  return EngineCall(kGetTracking, [&](Profile* profile) {
    COREWEBVIEW2_TRACKING_PREVENTION_LEVEL level{};
    // Tracking prevention is reached through ICoreWebView2Profile3. On an engine without it
    // RequireVersion throws before the assignment below, so *Value keeps its zero value. The
    // temporary pointer lives to the end of the full expression and thus through the call.
    HRESULT hr = RequireVersion<ICoreWebView2Profile3>(profile)->get_PreferredTrackingPreventionLevel(&level);
    if (SUCCEEDED(hr)) *Value = static_cast<TxTrackingPreventionLevel>(level);
    return hr;
  });
}
STDMETHODIMP TLumiqProfile::put_TrackingPreventionLevel(TxTrackingPreventionLevel Value) {
  return EngineCall(kSetTracking, [&](Profile* profile) {
    return RequireVersion<ICoreWebView2Profile3>(profile)->put_PreferredTrackingPreventionLevel(
        static_cast<COREWEBVIEW2_TRACKING_PREVENTION_LEVEL>(Value));
  });
}

STDMETHODIMP TLumiqProfile::get_ProfileName(BSTR* Value) {
  return GetProperty(Value, &Profile::get_ProfileName, kProfileName);
}
STDMETHODIMP TLumiqProfile::get_ProfilePath(BSTR* Value) {
  return GetProperty(Value, &Profile::get_ProfilePath, kProfilePath);
}

// Runs start synchronously, before returning, so the callers' lambdas may capture their parameters
// by reference. notWired is different: the handler stores the view and uses it when the engine
// answers, possibly long after this call, so it must refer to text with static lifetime, such as
// the string literals passed below. The function is noexcept, so the throwing steps have to stay
// inside WrapperCall.
template <class Start>
HRESULT TLumiqProfile::Clear(std::string_view notInitialized, std::string_view notWired, Start&& start) noexcept {
  return WrapperCall([&]() -> HRESULT {
    // Has to come before RequireVersion, which dereferences the profile. The host gets S_OK here
    // and learns of the refusal only from the written text.
    if (!FArgsInterface) {
      WriteFailureText(notInitialized);
      return S_OK;
    }
    // An engine without this interface throws here, before a handler exists, so no completion
    // event follows.
    ComPtr<ICoreWebView2Profile2> profile2 = RequireVersion<ICoreWebView2Profile2>(FArgsInterface.Get());
    // The handler holds this object until the engine answers or lets the handler go, so a host
    // that releases the profile before then never has its completion reach a destroyed object.
    ComPtr<TLumiqProfile> self(this);
    auto handler = Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>(
        [self, notWired](HRESULT errorCode) { self->ClearCompleted(errorCode, notWired); });
    // The local handler pointer is released on return; from then on only references taken by the
    // engine keep the handler, and through it this object, alive.
    start(profile2.Get(), handler.Get());
    return S_OK;
  });
}

// The sink is looked up when the engine answers, not when clearing starts, so a host may connect
// in between. One that has disconnected by then gets no event, only the written text. The
// catch-all keeps exceptions from escaping into the engine's callback.
void TLumiqProfile::ClearCompleted(HRESULT errorCode, std::string_view notWired) {
  try {
    if (!FConnectionPoint || !FConnectionPoint->IsConnected()) {
      WriteFailureText(notWired);
      return;
    }
    // Fired for failures as well as success, with the HRESULT as a signed number: S_OK arrives as
    // 0 and E_FAIL (0x80004005) as -2147467259. The host has to check it.
    FConnectionPoint->Fire(kOnClearBrowsingCompletedDispId, static_cast<LONG>(errorCode));
  } catch (...) {
  }
}

STDMETHODIMP TLumiqProfile::ClearBrowsingDataAll() {
  return Clear("Error Profile.ClearBrowsingDataAll, object not initialized",
               "Error Profile.ClearBrowsingDataAll event not wired.",
               [](ICoreWebView2Profile2* profile, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
                 profile->ClearBrowsingDataAll(handler);
               });
}

STDMETHODIMP TLumiqProfile::ClearBrowsingData(TxBrowsingDataKinds dataKinds) {
  return Clear("Error Profile.ClearBrowsingData, object not initialized",
               "Error Profile.ClearBrowsingData event not wired.",
               [&](ICoreWebView2Profile2* profile, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
                 profile->ClearBrowsingData(static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(dataKinds), handler);
               });
}

STDMETHODIMP TLumiqProfile::ClearBrowsingDataInTimeRange(TxBrowsingDataKinds dataKinds, DATE startTime,
                                                         DATE endTime) {
  // The dates are converted inside the lambda, so Clear's own checks come first: a not-initialized
  // object writes its text and returns S_OK even if a date is out of range.
  return Clear("Error Profile.ClearBrowsingDataInTimeRange, object not initialized",
               "Error Profile.ClearBrowsingDataInTimeRange event not wired.",
               [&](ICoreWebView2Profile2* profile, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
                 // Both dates are checked before the engine is asked, so a refused range clears nothing.
                 double start = EngineSecondsOrRefuse(startTime);
                 // With a valid start and an end in 2040, the first conversion succeeds and this
                 // one throws, still ahead of the engine call. Clear's handler is then released
                 // during unwinding and no completion event is fired.
                 double end = EngineSecondsOrRefuse(endTime);
                 profile->ClearBrowsingDataInTimeRange(static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(dataKinds), start,
                                                       end, handler);
               });
}

}  // namespace lumiq
