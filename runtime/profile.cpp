/*
 * Carries out the profile calls that need the live web view, and refuses them once it is detached
 * or closed. The download folder is read from and written to the web view itself, while the colour
 * scheme is kept in the profile and also applied there. Clearing turns the requested kinds into a
 * list of protocol commands, sends them all without waiting, and lets the last reply call the
 * handler. The other two clearing calls end up in the same method.
 */
#include "runtime/profile.h"

#include <memory>
#include <vector>

#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Returned by the methods here that need the web view when it is gone.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Storage types of Storage.clearDataForOrigin for each kind of site data.
struct StorageKind {
  // A single flag bit, also for the combined ALL kinds, so a nonzero AND tells whether the caller
  // asked for this very entry.
  COREWEBVIEW2_BROWSING_DATA_KINDS kind;
  const char* storageTypes;
};

// Cookies and the disk cache have no entry because they are cleared by commands of their own.
constexpr StorageKind kStorageKinds[] = {
    {COREWEBVIEW2_BROWSING_DATA_KINDS_FILE_SYSTEMS, "file_systems"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_INDEXED_DB, "indexeddb"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE, "local_storage"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_WEB_SQL, "websql"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE, "cache_storage"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_DOM_STORAGE, "file_systems,indexeddb,local_storage,websql,cache_storage,service_workers"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE, "all"},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE, "all"},
};

std::string OriginOf(const std::string& url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::size_t end = url.find('/', scheme + 3);
  return url.substr(0, end);
}

}  // namespace

STDMETHODIMP Profile::get_DefaultDownloadFolderPath(LPWSTR* v) {
  if (!owner_ || owner_->IsClosed()) return kClosed;
  return OutString(owner_->DownloadFolder(), v);
}

STDMETHODIMP Profile::put_DefaultDownloadFolderPath(LPCWSTR v) {
  if (!v || !*v) return E_INVALIDARG;
  if (!owner_ || owner_->IsClosed()) return kClosed;
  owner_->SetDownloadFolder(Utf8(v));
  return S_OK;
}

STDMETHODIMP Profile::put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME v) {
  // Relies on AUTO being the lowest and DARK the highest value of the enum.
  if (v < COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO || v > COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK) return E_INVALIDARG;
  if (!owner_ || owner_->IsClosed()) return kClosed;
  scheme_ = v;
  owner_->ApplyColorScheme(v);
  return S_OK;
}

STDMETHODIMP Profile::ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
  if (!owner_ || owner_->IsClosed()) return kClosed;
  struct Command {
    std::string method;
    Json params;
  };
  std::vector<Command> commands;
  auto has = [&](COREWEBVIEW2_BROWSING_DATA_KINDS k) { return (kinds & k) != 0; };
  bool everything = has(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE);
  // Neither this command nor the cache one names an origin, so they are not limited to the site
  // being shown.
  if (everything || has(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES) || has(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE))
    commands.push_back({"Network.clearBrowserCookies", Json::object()});
  if (everything || has(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE))
    commands.push_back({"Network.clearBrowserCache", Json::object()});
  // Site storage is cleared for the origin the web view shows.
  std::string origin = OriginOf(owner_->CurrentSource());
  if (!origin.empty()) {
    std::string types;
    // Joins the names in table order: INDEXED_DB with LOCAL_STORAGE gives
    // "indexeddb,local_storage".
    for (auto& k : kStorageKinds)
      if (has(k.kind)) types += (types.empty() ? "" : ",") + std::string(k.storageTypes);
    if (!types.empty()) commands.push_back({"Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", types}}});
  }
  ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler> done(handler);
  // Shared by all reply callbacks, which outlive this call. The count is complete before the first
  // send, so an early reply cannot bring it to zero while commands remain unsent.
  auto left = std::make_shared<std::size_t>(commands.size());
  auto result = std::make_shared<HRESULT>(S_OK);
  // Nothing to send, for instance when only site storage was asked for and the page has no origin.
  // A harmless query is sent instead so that the handler still runs from a reply; only a vanished
  // browser is reported as failure.
  if (commands.empty()) {
    owner_->Connection().Send("Browser.getVersion", Json::object(), std::string(), [done](HRESULT hr, const Json&) {
      if (done) done->Invoke(hr == kBrowserGone ? hr : S_OK);
    });
    return S_OK;
  }
  for (auto& c : commands) {
    owner_->Connection().Send(c.method, std::move(c.params), owner_->SessionId(), [done, left, result](HRESULT hr, const Json&) {
      // The first failure is kept and later replies do not replace it; the remaining commands
      // still run.
      if (FAILED(hr) && SUCCEEDED(*result)) *result = hr;
      if (--*left == 0 && done) done->Invoke(*result);
    });
  }
  return S_OK;
}

// The protocol clears by kind only; a time range clears the whole kind.
STDMETHODIMP Profile::ClearBrowsingDataInTimeRange(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, double, double,
                                                   ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
  return ClearBrowsingData(kinds, handler);
}

// Sends three commands when the page has an origin, otherwise two: cookies and cache.
STDMETHODIMP Profile::ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
  return ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE, handler);
}

}  // namespace lumiq::runtime
