// Main-frame navigation: the engine's events rebuilt from the page's protocol events.
//   NavigationStarting  - our own call (schemes the browser does not intercept), the paused
//                         document request (http, https; cancellable, with its headers), or the
//                         commit when neither came first;
//   ContentLoading, SourceChanged, HistoryChanged - the commit (Page.frameNavigated);
//   DOMContentLoaded    - Page.domContentEventFired;
//   NavigationCompleted - the load event, or the end of loading, or a failure of the navigation.
// HistoryChanged needs the history from the browser (a host's navigation to a new address foresees
// it), and NavigationCompleted the document's title; the steps after them wait for those answers.
#include <strings.h>

#include <utility>

#include "platform/queue.h"
#include "platform/stream.h"
#include "runtime/controller.h"
#include "runtime/eventargs.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Follows one main-frame navigation at a time, held in navigation_ under an id that late answers
// are checked against. Host calls enter through StartNavigation and navigations begun by the page
// through StartPageNavigation; protocol events then announce, commit and finish them, and Complete
// clears the slot. Host handlers run in the middle of these steps and may close the view or start
// another navigation, so state is checked again after events are raised. While a history answer is
// pending, RunInOrder holds back DOMContentLoaded and NavigationCompleted so that they follow
// HistoryChanged.
struct NetError {
  const char* name;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
};

// Names are compared whole and the first match wins. Several names may share a status:
// ERR_TIMED_OUT and ERR_CONNECTION_TIMED_OUT both give TIMEOUT.
constexpr NetError kNetErrors[] = {
    {"net::ERR_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
    {"net::ERR_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    {"net::ERR_NAME_RESOLUTION_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    {"net::ERR_CONNECTION_REFUSED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {"net::ERR_CONNECTION_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {"net::ERR_ADDRESS_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
    {"net::ERR_ADDRESS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
    {"net::ERR_CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
    {"net::ERR_CONNECTION_CLOSED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
    {"net::ERR_CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
    {"net::ERR_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {"net::ERR_CONNECTION_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {"net::ERR_INTERNET_DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
    {"net::ERR_NETWORK_CHANGED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
    {"net::ERR_CERT_COMMON_NAME_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
    {"net::ERR_CERT_DATE_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
    {"net::ERR_CERT_REVOKED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
    {"net::ERR_CERT_AUTHORITY_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
    {"net::ERR_CERT_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
    {"net::ERR_BAD_SSL_CLIENT_AUTH_CERT", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
    {"net::ERR_TOO_MANY_REDIRECTS", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    {"net::ERR_UNSAFE_REDIRECT", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    {"net::ERR_INVALID_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_EMPTY_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_INVALID_HTTP_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_INVALID_AUTH_CREDENTIALS", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED},
    {"net::ERR_PROXY_AUTH_REQUESTED", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED},
    {"net::ERR_PROXY_CONNECTION_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
};

// An empty name gives UNKNOWN, a name absent from the table UNEXPECTED_ERROR. The first case
// arises when an error page was committed but Page.navigate gave no error text.
COREWEBVIEW2_WEB_ERROR_STATUS StatusFromNetError(const std::string& name) {
  for (auto& e : kNetErrors)
    if (name == e.name) return e.status;
  return name.empty() ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR;
}

bool HasScheme(const std::string& url, const char* scheme) {
  std::size_t n = std::strlen(scheme);
  return url.size() > n && strncasecmp(url.c_str(), scheme, n) == 0 && url[n] == ':';
}

// The browser pauses document requests of these schemes, so their NavigationStarting comes from
// the paused request.
bool Intercepted(const std::string& url) {
  return HasScheme(url, "http") || HasScheme(url, "https") || HasScheme(url, "file");
}

// An absolute address: a scheme of letters, digits, '+', '-', '.' before the first ':'.
bool IsAbsolute(const std::string& url) {
  // "about:blank" passes; "example.com/a" has no colon and "1a:b" starts with a digit, so both are
  // refused.
  std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // The cast is needed because bytes of UTF-8 text may be negative as char, and std::isalnum is
    // undefined for such values.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

constexpr int kHistoryAttempts = 40;
constexpr UINT kHistoryRetryMs = 10;
// The browser keeps this many entries in a page's history, dropping the oldest.
constexpr std::size_t kMaxHistoryEntries = 50;
// 2 << 20 is 2,097,152 bytes, measured on the UTF-8 text before Base64 makes it about a third
// longer.
constexpr std::size_t kMaxHtmlBytes = std::size_t{2} << 20;

// Missing or unreadable content counts as an empty body, for which OnRequestPaused sends no
// postData.
std::string ReadRequestBody(ICoreWebView2WebResourceRequest* request) {
  ComPtr<IStream> content;
  if (FAILED(request->get_Content(content.put())) || !content) return {};
  std::vector<BYTE> bytes = MemoryStreamBytes(content.Get());
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// S_OK means only that the address was accepted. What happens to the navigation later is reported
// through NavigationCompleted.
STDMETHODIMP WebView::Navigate(LPCWSTR uri) {
  if (!uri) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  std::string url = Utf8(uri);
  if (!IsAbsolute(url)) return E_INVALIDARG;
  // The captured reference keeps the view alive until the task runs; the view may be closed by
  // then, so closed_ is asked again inside.
  ComPtr<WebView> self(this);
  // The engine raises NavigationStarting after Navigate has returned.
  PostTask(connection_->UiThread(), [self, url] {
    if (self->closed_) return;
    self->AfterSettings([self, url] { self->StartNavigation(url, std::nullopt); });
  });
  return S_OK;
}

STDMETHODIMP WebView::NavigateToString(LPCWSTR htmlContent) {
  if (!htmlContent) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  std::string html = Utf8(htmlContent);
  if (html.size() > kMaxHtmlBytes) return E_INVALIDARG;
  // Base64 keeps characters of the text such as '#' and '%' from being read as parts of the
  // address.
  std::string url = "data:text/html;charset=utf-8;base64," + Base64Encode(html);
  ComPtr<WebView> self(this);
  PostTask(connection_->UiThread(), [self, url] {
    if (self->closed_) return;
    self->AfterSettings([self, url] {
      // Remembered just before the start, so that OnFrameNavigated can recognise the address at
      // the commit and show the host about:blank instead of the long data address.
      self->stringDocumentUrl_ = url;
      self->StartNavigation(url, std::nullopt);
    });
  });
  return S_OK;
}

STDMETHODIMP WebView::NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) {
  if (!request) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  CoTaskMemString uri, method;
  if (FAILED(request->get_Uri(uri.put())) || FAILED(request->get_Method(method.put()))) return E_INVALIDARG;
  std::string url = Utf16ToUtf8(uri.View());
  if (!IsAbsolute(url)) return E_INVALIDARG;
  RequestOverride override;
  override.method = Utf16ToUtf8(method.View());
  if (override.method.empty()) override.method = "GET";
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
    BOOL has = FALSE;
    if (SUCCEEDED(headers->GetIterator(it.put())) && it) {
      // The current header is tested before the first move, so an empty collection copies nothing.
      // A header that can't be read ends the loop, and those already copied are kept.
      for (it->get_HasCurrentHeader(&has); has; it->MoveNext(&has)) {
        CoTaskMemString name, value;
        if (FAILED(it->GetCurrentHeader(name.put(), value.put()))) break;
        override.headers.emplace_back(Utf16ToUtf8(name.View()), Utf16ToUtf8(value.View()));
      }
    }
  }
  override.body = ReadRequestBody(request);
  ComPtr<WebView> self(this);
  // The task carries its own copies of the address, method, headers and body, so it doesn't depend
  // on the host's request object after this call returns.
  PostTask(connection_->UiThread(), [self, url, override = std::move(override)] {
    if (self->closed_) return;
    self->AfterSettings([self, url, override] { self->StartNavigation(url, override); });
  });
  return S_OK;
}

STDMETHODIMP WebView::Reload() {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  ComPtr<WebView> self(this);
  // No navigation is created here. The paused request or the commit that follows makes one through
  // StartPageNavigation.
  AfterSettings([self] { self->Send("Page.reload", Json::object()); });
  return S_OK;
}

STDMETHODIMP WebView::Stop() {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  Send("Page.stopLoading", Json::object());
  return S_OK;
}

STDMETHODIMP WebView::get_CanGoBack(BOOL* canGoBack) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // Answers from the value AskHistory stored last, without a round trip to the browser.
  return OutValue<BOOL>(canGoBack_, canGoBack);
}

STDMETHODIMP WebView::get_CanGoForward(BOOL* canGoForward) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return OutValue<BOOL>(canGoForward_, canGoForward);
}

STDMETHODIMP WebView::GoBack() {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  GoToHistoryOffset(-1);
  return S_OK;
}

STDMETHODIMP WebView::GoForward() {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  GoToHistoryOffset(1);
  return S_OK;
}

void WebView::GoToHistoryOffset(int offset) {
  ComPtr<WebView> self(this);
  Send("Page.getNavigationHistory", Json::object(), [self, offset](HRESULT hr, const Json& history) {
    if (FAILED(hr) || self->closed_) return;
    const Json& entries = JsonMember(history, "entries");
    double index = JsonNumber(history, "currentIndex", -1) + offset;
    // A step past either end is dropped silently, as the host's call has already returned S_OK.
    // With three entries and current index 2, going forward gives 3, which is not below the size.
    if (!entries.is_array() || index < self->FirstHistoryIndex(entries) || index >= static_cast<double>(entries.size())) return;
    const Json& entry = entries[static_cast<std::size_t>(index)];
    self->Send("Page.navigateToHistoryEntry", {{"entryId", static_cast<std::int64_t>(JsonNumber(entry, "id"))}});
  });
}

void WebView::StartNavigation(std::string url, std::optional<RequestOverride> request) {
  if (hang_.reported) {
    // A hung page holds every later navigation back: the view moves to a fresh page first.
    ComPtr<WebView> self(this);
    auto go = std::make_shared<std::pair<std::string, std::optional<RequestOverride>>>(std::move(url), std::move(request));
    return ReplaceHungPage([self, go] { self->StartNavigation(std::move(go->first), std::move(go->second)); });
  }
  if (navigation_) Complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  Navigation navigation;
  navigation.id = nextNavigationId_++;
  navigation.url = url;
  navigation.request = std::move(request);
  navigation.hostStarted = true;
  navigation_ = std::move(navigation);
  WatchRenderer();
  UINT64 id = navigation_->id;
  if (!Intercepted(url) && !Announce(false, false, {})) return;
  ComPtr<WebView> self(this);
  Send("Page.navigate", {{"url", url}}, [self, id](HRESULT hr, const Json& result) {
    if (!self->navigation_ || self->navigation_->id != id) return;
    if (FAILED(hr)) {
      // The browser refused the address itself, or went away before it answered.
      self->Complete(false, hr == kBrowserGone ? COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED
                                               : COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR);
      return;
    }
    std::string error = JsonString(result, "errorText");
    if (error.empty()) return;
    self->navigation_->errorText = error;
    // An aborted navigation commits nothing, so no later event would end it.
    if (!self->navigation_->committed && error == "net::ERR_ABORTED") self->OnLoadFinished();
  });
}

// Needs a current navigation_. A null result tells the caller to stop: the view was closed, the
// navigation was ended or replaced, or the host cancelled it, in which case it is already
// completed here. Otherwise the arguments come back, and OnRequestPaused takes the final headers
// from them.
ComPtr<NavigationStartingArgs> WebView::Announce(bool userInitiated, bool redirected, const HeaderList& headers) {
  UINT64 id = navigation_->id;
  // Set before the handlers run, so that code entered again from a handler finds the navigation
  // already announced.
  navigation_->announced = true;
  auto args = NavigationStartingArgs::Make(navigation_->url, userInitiated, redirected, headers, id);
  NavigationStarting_.Raise(this, args.Get());
  // A handler may have started another navigation or closed the view meanwhile.
  if (closed_ || !navigation_ || navigation_->id != id) return nullptr;
  if (args->Cancelled()) {
    Complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return nullptr;
  }
  return args;
}

void WebView::Complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (!navigation_) return;
  UINT64 id = navigation_->id;
  navigation_.reset();
  ComPtr<WebView> self(this);
  RunInOrder([self, success, status, id] {
    auto args = NavigationCompletedArgs::Make(success, success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : status, id);
    self->NavigationCompleted_.Raise(self.Get(), args.Get());
  });
  if (!historyToCheck_.empty()) AskHistory(std::exchange(historyToCheck_, std::string()), 1, historyCheckCommit_);
}

void WebView::OnRequestPaused(const Json& params) {
  std::string requestId = JsonString(params, "requestId");
  if (requestId.empty()) return;
  const Json& request = JsonMember(params, "request");
  // Only a document request of the page's own frame is a main navigation. Documents of iframes and
  // other resources go to HandleResource with an empty answer, which asks for no changes.
  bool mainDocument = JsonString(params, "resourceType") == "Document" && JsonString(params, "frameId") == targetId_;
  if (!mainDocument) return HandleResource(params, Json::object());
  bool redirected = params.contains("redirectedRequestId");
  // A redirect stays in the same navigation and keeps its id, but is announced again with the new
  // address. A second request that isn't a redirect replaces the announced navigation.
  if (!navigation_ || (navigation_->announced && !redirected)) {
    // Started by the page itself (a link, a form, a script).
    StartPageNavigation(JsonString(request, "url"));
  }
  navigation_->url = JsonString(request, "url");
  HeaderList headers = HeadersFromJson(JsonMember(request, "headers"));
  auto args = Announce(false, redirected, headers);
  if (!args) {
    // The browser still holds the request although the navigation is over, so it needs an answer;
    // failing it lets it go.
    AnswerPausedRequest("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, true);
    return;
  }
  Json answer = Json::object();
  HeaderList finalHeaders = args->Headers();
  // The host's method, headers and body go on the first request only; a redirected one is not
  // given them again.
  if (navigation_->request && !redirected) {
    const RequestOverride& override = *navigation_->request;
    answer["method"] = override.method;
    for (auto& h : override.headers) {
      // Header names are compared without case, so a host's "accept" replaces an existing
      // "Accept". If the host lists a name twice, the second removes the first and wins.
      std::erase_if(finalHeaders, [&](auto& existing) { return strcasecmp(existing.first.c_str(), h.first.c_str()) == 0; });
      finalHeaders.push_back(h);
    }
    if (!override.body.empty()) answer["postData"] = Base64Encode(override.body);
  }
  // What is sent is the complete list, not the differences, because it takes the place of the
  // request's own headers.
  if (finalHeaders != headers || answer.contains("method")) {
    Json list = Json::array();
    for (auto& [name, value] : finalHeaders) list.push_back({{"name", name}, {"value", value}});
    answer["headers"] = std::move(list);
  }
  HandleResource(params, std::move(answer));
}

// Only records the navigation. The browser is already under way, so nothing is sent, and
// announcing is left to the caller.
void WebView::StartPageNavigation(const std::string& url) {
  if (navigation_) Complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  Navigation navigation;
  navigation.id = nextNavigationId_++;
  navigation.url = url;
  navigation_ = std::move(navigation);
  WatchRenderer();
}

void WebView::OnFrameNavigated(const Json& frame) {
  if (frame.contains("parentId") || JsonString(frame, "id") != targetId_) return;
  std::string unreachable = JsonString(frame, "unreachableUrl");
  std::string url = unreachable.empty() ? JsonString(frame, "url") : unreachable;
  if (!navigation_ || navigation_->committed) StartPageNavigation(url);
  if (!navigation_->announced) {
    navigation_->url = url;
    // Too late to cancel: the document is already there. The answer is ignored.
    if (!Announce(false, false, {})) return;
  }
  navigation_->committed = true;
  navigation_->errorPage = !unreachable.empty();
  // The new document has none of the old one's iframes.
  DestroyFrames();
  UINT64 id = navigation_->id;
  // Taken before the handlers run: by the time the history is read they may have begun another one.
  const bool newEntry = navigation_->hostStarted && !navigation_->errorPage;
  auto loading = ContentLoadingArgs::Make(navigation_->errorPage, id);
  ContentLoading_.Raise(this, loading.Get());
  if (closed_) return;
  const std::string source = url == stringDocumentUrl_ ? std::string("about:blank") : url;
  if (source != source_) {
    source_ = source;
    auto changed = SourceChangedArgs::Make(true);
    SourceChanged_.Raise(this, changed.Get());
    if (closed_) return;
  }
  RefreshHistory(url, newEntry);
}

void WebView::OnNavigatedWithinDocument(const Json& params) {
  if (JsonString(params, "frameId") != targetId_) return;
  std::string url = JsonString(params, "url");
  bool ours = navigation_ && !navigation_->committed && navigation_->url == url;
  if (ours && !navigation_->announced && !Announce(false, false, {})) return;
  if (url != source_) {
    source_ = url;
    auto changed = SourceChangedArgs::Make(false);
    SourceChanged_.Raise(this, changed.Get());
    if (closed_) return;
  }
  RefreshHistory(url, false);
  if (ours) Complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
}

void WebView::OnDomContentLoaded() {
  if (!navigation_ || !navigation_->committed) return;
  // The id is copied because navigation_ may be cleared or replaced before a queued step runs.
  UINT64 id = navigation_->id;
  ComPtr<WebView> self(this);
  RunInOrder([self, id] {
    auto args = DOMContentLoadedArgs::Make(id);
    self->DOMContentLoaded_.Raise(self.Get(), args.Get());
  });
}

void WebView::OnLoadFinished() {
  // An end of loading with neither a commit nor an error text says nothing about this navigation,
  // which goes on waiting.
  if (!navigation_ || (!navigation_->committed && navigation_->errorText.empty())) return;
  bool success = !navigation_->errorPage && navigation_->errorText.empty();
  Complete(success, StatusFromNetError(navigation_->errorText));
}

void WebView::RefreshHistory(const std::string& committedUrl, bool newEntry) {
  ++historyCommits_;
  if (newEntry && ForeseeHistory(committedUrl)) return;
  ++answersPending_;
  ++historyQuestions_;
  AskHistory(committedUrl, 1, 0);
}

// A navigation the host started to another address than the current entry's adds one entry after
// the current one and drops those ahead of it, as the browser does: its history is known without
// waiting for the browser, whose answer arrives only after the browser has taken the commit (often
// after the page has loaded). The browser is still asked, and its answer corrects what was raised if
// it differs.
bool WebView::ForeseeHistory(const std::string& committedUrl) {
  if (historyQuestions_ > 0 || historyIndex_ < 0 || historyIndex_ >= static_cast<int>(historyUrls_.size()) ||
      historyUrls_[static_cast<std::size_t>(historyIndex_)] == committedUrl)
    return false;
  historyUrls_.resize(static_cast<std::size_t>(historyIndex_) + 1);
  historyUrls_.push_back(committedUrl);
  ++historyIndex_;
  if (historyUrls_.size() > kMaxHistoryEntries) {
    historyUrls_.erase(historyUrls_.begin());
    --historyIndex_;
    historyFirst_ = 0;
  }
  canGoBack_ = historyIndex_ > historyFirst_;
  canGoForward_ = false;
  auto args = EmptyArgs::Make();
  HistoryChanged_.Raise(this, args.Get());
  // The browser is asked once the navigation has ended, so that the question does not add to its
  // work while it loads the page.
  ++historyQuestions_;
  historyToCheck_ = committedUrl;
  historyCheckCommit_ = historyCommits_;
  return true;
}

void WebView::AskHistory(const std::string& committedUrl, int attempt, std::uint64_t checkedCommit) {
  ComPtr<WebView> self(this);
  auto answer = [self, committedUrl, attempt, checkedCommit](HRESULT hr, const Json& history) {
    if (self->closed_) return;
    const bool checking = checkedCommit != 0;
    if (checking && checkedCommit != self->historyCommits_) {
      // Another commit came since: its own question tells the history.
      --self->historyQuestions_;
      return;
    }
    const Json& entries = JsonMember(history, "entries");
    double index = JsonNumber(history, "currentIndex", -1);
    std::size_t count = entries.is_array() ? entries.size() : 0;
    // The commit reaches us from the page before the browser's own history has it: right after a
    // commit the browser may not answer yet, or still name the previous entry as the current one.
    // Ask again, so that the history is current when HistoryChanged is raised.
    bool current = SUCCEEDED(hr) && index >= 0 && index < static_cast<double>(count) &&
                   JsonString(entries[static_cast<std::size_t>(index)], "url") == committedUrl;
    if (!current && hr != kBrowserGone && attempt < kHistoryAttempts)
      return self->RetryHistory(committedUrl, attempt + 1, checkedCommit);
    --self->historyQuestions_;
    self->OnHistory(SUCCEEDED(hr) ? history : Json(), current, checking);
  };
  Send("Page.getNavigationHistory", Json::object(), std::move(answer));
}

// The browser's answer (null when it gave none); current when it names the committed entry as
// the current one. Only a current answer is kept to foresee the next commit from.
void WebView::OnHistory(const Json& history, bool current, bool checking) {
  const Json& entries = JsonMember(history, "entries");
  const BOOL back = canGoBack_, forward = canGoForward_;
  historyIndex_ = -1;
  if (entries.is_array() && !entries.empty()) {
    double index = JsonNumber(history, "currentIndex", -1);
    canGoBack_ = index > FirstHistoryIndex(entries);
    canGoForward_ = index + 1 < static_cast<double>(entries.size());
    if (current) {
      historyUrls_.clear();
      for (const Json& entry : entries) historyUrls_.push_back(JsonString(entry, "url"));
      historyIndex_ = static_cast<int>(index);
      historyFirst_ = FirstHistoryIndex(entries);
    }
  }
  if (!checking || back != canGoBack_ || forward != canGoForward_) {
    auto args = EmptyArgs::Make();
    HistoryChanged_.Raise(this, args.Get());
  }
  if (!checking) AnswerArrived();
}

// The browser's history takes a commit once the browser itself has handled it, and the browser
// names the page's new address then: a question asked again at that moment is answered current,
// without waiting out the retry time. When the browser had already named the address, the time
// alone decides.
void WebView::RetryHistory(const std::string& committedUrl, int attempt, std::uint64_t checkedCommit) {
  auto retry = std::make_shared<HistoryRetry>();
  retry->url = committedUrl;
  retry->attempt = attempt;
  retry->checkedCommit = checkedCommit;
  if (browserUrl_ != committedUrl) historyRetries_.push_back(retry);
  ComPtr<WebView> self(this);
  retry->timer = SetTaskTimer(kHistoryRetryMs, [self, retry] { self->ResumeHistory(retry); });
}

void WebView::ResumeHistory(const std::shared_ptr<HistoryRetry>& retry) {
  if (!retry->timer) return;
  KillTaskTimer(retry->timer);
  retry->timer = 0;
  std::erase(historyRetries_, retry);
  if (!closed_) AskHistory(retry->url, retry->attempt, retry->checkedCommit);
}

void WebView::OnPageAddress(const std::string& url) {
  browserUrl_ = url;
  auto waiting = historyRetries_;
  for (auto& retry : waiting)
    if (retry->url == url) ResumeHistory(retry);
}

void WebView::AnswerArrived() {
  if (answersPending_ > 0) --answersPending_;
  // Each step may run host code that closes the view or causes another history request, so the
  // conditions are tested again before the next; steps left over wait for that answer.
  while (answersPending_ == 0 && !waitingSteps_.empty() && !closed_) {
    // Taken off the queue before it runs, so that a nested call can't run it a second time.
    auto step = std::move(waitingSteps_.front());
    waitingSteps_.pop_front();
    step();
  }
}

// The blank document the page target was created with (the browser opened it, no one typed or
// followed it) is no page a host can go back to.
int WebView::FirstHistoryIndex(const Json& entries) {
  if (!entries.is_array() || entries.empty()) return 0;
  const Json& first = entries[0];
  return JsonString(first, "url") == "about:blank" && JsonString(first, "transitionType") == "auto_toplevel" ? 1 : 0;
}

// The step may run at once or much later, so it must own what it uses. The callers capture a
// reference to the view and the id by value.
void WebView::RunInOrder(std::function<void()> step) {
  if (answersPending_ > 0) waitingSteps_.push_back(std::move(step));
  else step();
}

}  // namespace lumiq::runtime
