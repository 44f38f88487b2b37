// Engine declarations: the browsing profile (versions 1 to 3) and the download operation.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// ---- profile ----------------------------------------------------------------------------------

struct ICoreWebView2Profile : IUnknown {
  LUMIQ_IID("79110AD3-CD5D-4373-8BC3-C60658F17A5F");
  // The three string getters here hand over memory that the caller frees with CoTaskMemFree.
  STDMETHOD(get_ProfileName)(LPWSTR* value) = 0;
  STDMETHOD(get_IsInPrivateModeEnabled)(BOOL* value) = 0;
  STDMETHOD(get_ProfilePath)(LPWSTR* value) = 0;
  STDMETHOD(get_DefaultDownloadFolderPath)(LPWSTR* value) = 0;
  STDMETHOD(put_DefaultDownloadFolderPath)(LPCWSTR value) = 0;
  // The preference is stored on the profile, so it reaches each web view that shares the profile.
  STDMETHOD(get_PreferredColorScheme)(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) = 0;
  STDMETHOD(put_PreferredColorScheme)(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) = 0;
};

// Later versions add their methods behind the inherited ones. The base fills slots 0 to 9 (three
// from IUnknown, seven of its own), so ClearBrowsingData is slot 10 and the first method of
// version 3 is slot 13.
struct ICoreWebView2Profile2 : ICoreWebView2Profile {
  LUMIQ_IID("FA740D4B-5EAE-4344-A8AD-74BE31925397");
  // The kinds are bit flags and can be joined with |. The call returns before the data is gone;
  // the handler reports when the work has ended and whether it succeeded.
  STDMETHOD(ClearBrowsingData)(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                               ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
  // startTime and endTime: seconds since 1970-01-01 00:00:00 UTC.
  STDMETHOD(ClearBrowsingDataInTimeRange)(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds, double startTime,
                                          double endTime, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
  STDMETHOD(ClearBrowsingDataAll)(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
};

struct ICoreWebView2Profile3 : ICoreWebView2Profile2 {
  LUMIQ_IID("B188E659-5685-4E05-BDBA-FC640E0F1992");
  STDMETHOD(get_PreferredTrackingPreventionLevel)(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL* value) = 0;
  STDMETHOD(put_PreferredTrackingPreventionLevel)(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL value) = 0;
};

// ---- download operation -----------------------------------------------------------------------

struct ICoreWebView2DownloadOperation : IUnknown {
  LUMIQ_IID("3D6B6CF2-AFE1-44C7-A995-C65117714336");
  // The token written here is the sole key to remove_BytesReceivedChanged, so keep it for as long
  // as the subscription may have to be ended.
  STDMETHOD(add_BytesReceivedChanged)(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_BytesReceivedChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(add_EstimatedEndTimeChanged)(ICoreWebView2EstimatedEndTimeChangedEventHandler* handler,
                                         EventRegistrationToken* token) = 0;
  STDMETHOD(remove_EstimatedEndTimeChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(add_StateChanged)(ICoreWebView2StateChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_StateChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(get_ContentDisposition)(LPWSTR* contentDisposition) = 0;
  STDMETHOD(get_MimeType)(LPWSTR* mimeType) = 0;
  // -1 when the size is not known.
  STDMETHOD(get_TotalBytesToReceive)(INT64* totalBytesToReceive) = 0;
  // Check the total before working out a percentage: 512 of 2048 bytes gives 25, but with a total
  // of -1 the same sum gives -51200.
  STDMETHOD(get_BytesReceived)(INT64* bytesReceived) = 0;
  // ISO 8601 date and time, for instance "2025-01-31T13:45:00.000Z".
  STDMETHOD(get_EstimatedEndTime)(LPWSTR* estimatedEndTime) = 0;
  STDMETHOD(get_ResultFilePath)(LPWSTR* resultFilePath) = 0;
  STDMETHOD(get_State)(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
  // Read this together with get_State: a paused download also counts as interrupted, and the
  // reason tells it from one that failed.
  STDMETHOD(get_InterruptReason)(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* interruptReason) = 0;
  STDMETHOD(Cancel)() = 0;
  STDMETHOD(Pause)() = 0;
  STDMETHOD(Resume)() = 0;
  // Ask this before Resume, since an interrupted download cannot always be continued.
  STDMETHOD(get_CanResume)(BOOL* canResume) = 0;
};
