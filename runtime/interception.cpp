// Paused requests after their navigation check: WebResourceRequested for requests that match a
// filter (answered with the host's response, or sent on as the host changed them), then the
// virtual host names mapped to folders, then the network.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <cstring>

#include "runtime/eventargs.h"
#include "runtime/webresource.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

struct ContextName {
  const char* resourceType;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

constexpr ContextName kContexts[] = {
    {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
    {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
    {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
    {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
    {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
    {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
    {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
    {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
    {"TextTrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
    {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
    {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
    {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
    {"SignedExchange", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE},
    {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
    {"CSPViolationReport", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT},
};

// The comparison is exact, and a type that the table lacks counts as OTHER, which filters for
// OTHER or ALL still match.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT ContextOf(const std::string& resourceType) {
  for (auto& c : kContexts)
    if (resourceType == c.resourceType) return c.context;
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

struct MimeType {
  const char* extension;
  const char* type;
};

// Each extension includes its dot, so ".js" cannot match the end of "a.mjs" and the order of the
// rows does not matter.
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html"}, {".htm", "text/html"},        {".css", "text/css"},       {".js", "text/javascript"},
    {".mjs", "text/javascript"}, {".json", "application/json"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"}, {".gif", "image/gif"},        {".svg", "image/svg+xml"},  {".webp", "image/webp"},
    {".ico", "image/x-icon"}, {".txt", "text/plain"},      {".xml", "text/xml"},       {".pdf", "application/pdf"},
    {".wasm", "application/wasm"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".mp4", "video/mp4"},
};

std::string MimeTypeOf(const std::string& path) {
  for (auto& m : kMimeTypes) {
    std::size_t n = std::strlen(m.extension);
    // The path must be longer than the extension, and case is ignored: "/srv/LOGO.PNG" is
    // image/png. Anything unlisted is served as plain bytes.
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, m.extension) == 0) return m.type;
  }
  return "application/octet-stream";
}

// '*' matches any run of characters, everything else itself.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
  // star is the place of the last '*' in the pattern and mark the place in the text where its run
  // currently ends. On a mismatch only that last star takes one more character, so earlier stars
  // need no retry. For "*ab" on "aab", the first "a" matches, the second fails against "b", mark
  // moves to 1 and "ab" then fits.
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct UrlParts {
  std::string scheme, host, path;
};

bool SplitUrl(const std::string& url, UrlParts* parts) {
  std::size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  parts->scheme = url.substr(0, colon);
  std::size_t hostStart = colon + 3;
  std::size_t pathStart = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
  // User information ends at the last '@' of the authority; what stands before it must not be
  // taken for the host.
  std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::size_t port = authority.rfind(':');
  if (port != std::string::npos && authority.find(']') == std::string::npos) authority = authority.substr(0, port);
  for (auto& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  parts->host = authority;
  // An address that ends after the host, or goes straight on to a query or fragment, asks for the
  // root.
  if (pathStart == std::string::npos || url[pathStart] != '/') {
    parts->path = "/";
  } else {
    std::size_t end = url.find_first_of("?#", pathStart);
    parts->path = url.substr(pathStart, end == std::string::npos ? std::string::npos : end - pathStart);
  }
  return true;
}

// Decodes %XX; false on a malformed escape or an escape that yields a separator or a NUL, which
// could smuggle a path step past the check below.
bool PercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
      return false;
    // "%20" becomes a space. "%2e%2e" does decode to "..", which is why the caller splits the path
    // into steps and checks them only after decoding.
    char c = static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
    if (c == '/' || c == '\\' || c == '\0') return false;
    out->push_back(c);
    i += 2;
  }
  return true;
}

// 64 MiB. A served file is read whole into memory and sent Base64-encoded in one protocol message;
// a larger one is answered as not found.
constexpr std::size_t kMaxServedFile = std::size_t{64} << 20;

// "scheme://host[:port]" in lower case, as the browser writes an origin; empty for an address
// without an authority (data:, about:).
std::string OriginOf(const std::string& url) {
  std::size_t colon = url.find("://");
  if (colon == std::string::npos) return {};
  std::size_t end = url.find_first_of("/?#", colon + 3);
  std::string authority = url.substr(colon + 3, end == std::string::npos ? std::string::npos : end - colon - 3);
  std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string origin = url.substr(0, colon) + "://" + authority;
  for (auto& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return authority.empty() ? std::string() : origin;
}

// Resource types the browser always fetches in CORS mode.
constexpr const char* kCorsResourceTypes[] = {"XHR", "Fetch", "EventSource", "Font", "WebSocket", "Manifest"};

}  // namespace

// One matching filter is enough. The context is compared first, and the address must match the
// filter's pattern in full and with its case.
bool WebView::MatchesFilter(const std::string& url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (auto& f : filters_)
    if ((f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) && WildcardMatch(f.uri, url)) return true;
  return false;
}

// Tells the browser which requests to pause, and has to run after every change of filters_ or
// virtualHosts_. With neither, only documents are paused, for the navigation check; otherwise any
// request may concern a filter or a mapped host, so all of them are paused.
void WebView::UpdateInterception() {
  if (closed_ || sessionId_.empty()) return;
  bool everything = !filters_.empty() || !virtualHosts_.empty();
  Json pattern = {{"urlPattern", "*"}, {"requestStage", "Request"}};
  if (!everything) pattern["resourceType"] = "Document";
  Send("Fetch.enable", {{"patterns", Json::array({pattern})}, {"handleAuthRequests", true}});
}

STDMETHODIMP WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!uri) return E_INVALIDARG;
  if (context < COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || context > COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // Filters are not merged: adding the same one twice stores two entries, and each removal takes
  // away one.
  filters_.push_back({Utf8(uri), context});
  UpdateInterception();
  return S_OK;
}

STDMETHODIMP WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!uri) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  std::string u = Utf8(uri);
  // The pattern is compared as text together with its context, not matched as a wildcard; a filter
  // added for ALL is not removed by naming a narrower context.
  auto it = std::find_if(filters_.begin(), filters_.end(), [&](auto& f) { return f.uri == u && f.context == context; });
  if (it == filters_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  filters_.erase(it);
  UpdateInterception();
  return S_OK;
}

STDMETHODIMP WebView::SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                        COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) {
  if (!hostName || !*hostName || !folderPath) return E_INVALIDARG;
  if (accessKind < COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY || accessKind > COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS)
    return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  char resolved[PATH_MAX];
  // The folder must exist now. It is stored with links resolved, because MappedFile compares
  // resolved file paths with it by prefix.
  if (!realpath(Utf8(folderPath).c_str(), resolved)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  std::string host = Utf8(hostName);
  // SplitUrl lowers the host of each address, so the keys of the map must be in lower case too.
  // Mapping a host again replaces its folder and access kind.
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  virtualHosts_[host] = VirtualHost{resolved, accessKind};
  UpdateInterception();
  return S_OK;
}

STDMETHODIMP WebView::ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) {
  if (!hostName) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  std::string host = Utf8(hostName);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Clearing a host that has no mapping succeeds and changes nothing.
  virtualHosts_.erase(host);
  UpdateInterception();
  return S_OK;
}

// There are two kinds of empty result. If *host stays null, the address is not mapped and belongs
// to the network; if it is set, the host is mapped but has no file to serve, which becomes a 404.
// The pointer refers into virtualHosts_ and holds only until that map changes.
std::optional<std::string> WebView::MappedFile(const std::string& url, const VirtualHost** host) const {
  *host = nullptr;
  UrlParts parts;
  if (!SplitUrl(url, &parts) || (parts.scheme != "http" && parts.scheme != "https")) return std::nullopt;
  auto it = virtualHosts_.find(parts.host);
  if (it == virtualHosts_.end()) return std::nullopt;
  *host = &it->second;
  const std::string& folder = it->second.folder;
  std::string decoded;
  if (!PercentDecode(parts.path, &decoded)) return std::nullopt;
  std::string relative;
  std::stringstream steps(decoded);
  for (std::string step; std::getline(steps, step, '/');) {
    // Empty and "." steps vanish, so "/a//./b.css" becomes "/a/b.css". A ".." step is refused
    // outright, even where it would stay inside the folder.
    if (step.empty() || step == ".") continue;
    if (step == ".." || step.find('\\') != std::string::npos) return std::nullopt;
    relative += "/" + step;
  }
  // Only the root has a default file. "/docs/" becomes "/docs", and if that is a folder the
  // regular-file test below rejects it.
  if (relative.empty()) relative = "/index.html";
  // Symbolic links are followed and the result must still lie inside the folder.
  char resolved[PATH_MAX];
  if (!realpath((folder + relative).c_str(), resolved)) return std::nullopt;
  std::string file = resolved;
  // The added slash keeps a sibling out: with the folder "/srv/site", the file "/srv/site-old/a"
  // shares the text but not the folder.
  if (file.rfind(folder + "/", 0) != 0) return std::nullopt;
  struct stat st {};
  // Folders, devices and pipes are refused as well as files over the limit, so the later read is
  // of a regular file of bounded size.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxServedFile)
    return std::nullopt;
  return file;
}

// Answers from disk without touching the network. A missing file gives a 404 page; anyOrigin adds
// the header that lets scripts of other origins read the answer.
void WebView::ServeMappedFile(const std::string& requestId, const std::optional<std::string>& file, bool anyOrigin,
                              bool mainDocument) {
  std::string body;
  int status = 404;
  std::string type = "text/html";
  if (file) {
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    // The file may have become unreadable since MappedFile looked at it. The status then stays 404
    // and the type stays text/html, which suits the short page set below.
    if (in) {
      body = data.str();
      status = 200;
      type = MimeTypeOf(*file);
    }
  }
  if (status == 404) body = "<title>Not found</title>Not found";
  Json headers = Json::array({{{"name", "Content-Type"}, {"value", type}}});
  if (anyOrigin) headers.push_back({{"name", "Access-Control-Allow-Origin"}, {"value", "*"}});
  AnswerPausedRequest(
      "Fetch.fulfillRequest",
      {{"requestId", requestId}, {"responseCode", status}, {"responseHeaders", headers}, {"body", Base64Encode(body)}},
      mainDocument);
}

// Collects what the access rules of a mapped host need: whether this is the page's own document,
// which origin asks, and whether the request is in CORS mode.
WebView::Requester WebView::RequesterOf(const Json& params) const {
  Requester requester;
  std::string frameId = JsonString(params, "frameId");
  std::string type = JsonString(params, "resourceType");
  const Json& request = JsonMember(params, "request");
  // The main frame's id equals the page's target id, so a document loading in an iframe does not
  // count as the main one.
  requester.mainDocument = type == "Document" && frameId == targetId_;
  auto origin = frameOrigins_.find(frameId);
  const Json& headers = JsonMember(request, "headers");
  // The origin recorded for the frame is preferred. The Referer is only a fallback, and without
  // either the origin stays empty, which ContinueResource treats as foreign.
  if (origin != frameOrigins_.end()) {
    requester.origin = origin->second;
  } else if (headers.is_object()) {
    for (auto& [name, value] : headers.items())
      if (strcasecmp(name.c_str(), "Referer") == 0 && value.is_string()) requester.origin = OriginOf(value.get<std::string>());
  }
  for (const char* cors : kCorsResourceTypes) requester.corsMode |= type == cors;
  // Other requests the page makes in CORS mode (crossorigin images and scripts, modules) carry
  // their origin; a document's own navigation does too when it posts a form.
  if (type != "Document" && headers.is_object())
    for (auto& [name, value] : headers.items()) requester.corsMode |= strcasecmp(name.c_str(), "Origin") == 0;
  return requester;
}

// The last stage for a request that the host did not answer itself: refuse it, serve it from a
// mapped folder, or let it go on to the network with the changes gathered in answer.
void WebView::ContinueResource(const std::string& requestId, const std::string& url, Json answer,
                               const Requester& requester) {
  const VirtualHost* host = nullptr;
  auto file = MappedFile(url, &host);
  // This tests host rather than file: a mapped host with a missing file must end as a 404 and not
  // reach the network.
  if (!host) {
    answer["requestId"] = requestId;
    AnswerPausedRequest("Fetch.continueRequest", std::move(answer), requester.mainDocument);
    return;
  }
  bool sameOrigin = !requester.origin.empty() && requester.origin == OriginOf(url);
  // The main document and same-origin requests always pass. For a request from another origin,
  // ALLOW passes it, DENY refuses it, and DENY_CORS depends on the mode: a plain image is served,
  // while a fetch() of the same file fails with AccessDenied.
  bool allowed = requester.mainDocument || sameOrigin || host->access == COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW ||
                 (host->access == COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS && !requester.corsMode);
  if (!allowed) {
    AnswerPausedRequest("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "AccessDenied"}},
                        requester.mainDocument);
    return;
  }
  ServeMappedFile(requestId, file, host->access == COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW,
                  requester.mainDocument);
}

// Sends the one answer a paused request needs and handles its refusal. A refused answer is
// followed by a single failRequest; a refused failRequest is not repeated, so this calls itself at
// most once per request.
void WebView::AnswerPausedRequest(std::string_view method, Json answer, bool mainDocument) {
  const std::string requestId = JsonString(answer, "requestId");
  // The navigation is noted now because another may have begun when the reply arrives, and that
  // one must not be completed for this request. Zero means there is none to complete.
  const UINT64 navigation = mainDocument && navigation_ ? navigation_->id : 0;
  const bool failing = method == "Fetch.failRequest";
  ComPtr<WebView> self(this);
  Send(method, std::move(answer), [self, requestId, navigation, failing, mainDocument](HRESULT hr, const Json&) {
    // Nothing is left to rescue when the browser is gone or the view closed, so no further command
    // is sent.
    if (SUCCEEDED(hr) || hr == kBrowserGone || self->closed_) return;
    // The browser keeps a request whose answer it refused (a header no client may set, a malformed
    // one, a status it does not know) paused for good: the request fails instead, so that neither
    // the page nor the navigation waiting for it waits forever.
    if (!failing)
      return self->AnswerPausedRequest("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Failed"}},
                                       mainDocument);
    // Not even the failure went through: the browser will tell nothing more of this navigation.
    if (navigation != 0 && self->navigation_ && self->navigation_->id == navigation && !self->navigation_->committed)
      self->Complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR);
  });
}

// What the host's handler sees of one paused request. It may set a response, edit the request in
// place, or take a deferral to decide later; finish_ then reads the outcome back through Request()
// and Response().
class WebResourceRequestedArgs
    : public ComObject<WebResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  WebResourceRequestedArgs(ComPtr<WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                           std::function<void()> finish)
      : request_(std::move(request)), context_(context), finish_(std::move(finish)) {}
  WebResourceRequest* Request() const { return request_.Get(); }
  ICoreWebView2WebResourceResponse* Response() const { return response_.Get(); }
  bool Deferred() const { return deferred_; }

  STDMETHODIMP get_Request(ICoreWebView2WebResourceRequest** r) override {
    return OutObject(ComPtr<ICoreWebView2WebResourceRequest>(request_.Get()), r);
  }
  STDMETHODIMP get_Response(ICoreWebView2WebResourceResponse** r) override { return OutObject(response_, r); }
  STDMETHODIMP put_Response(ICoreWebView2WebResourceResponse* r) override {
    response_ = r;
    return S_OK;
  }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    // Only one deferral is given per request, so the first one completed cannot send the answer
    // while a second is still at work.
    if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    deferred_ = true;
    *deferral = Deferral::Make(finish_).Detach();
    return S_OK;
  }
  STDMETHODIMP get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) override { return OutValue(context_, c); }

 private:
  ComPtr<WebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  // A copy of the closure made in HandleResource. The copies share one flag, so whichever runs
  // first sends the answer.
  std::function<void()> finish_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  bool deferred_ = false;
};

// Offers a paused request to the host, if a handler and a filter ask for it, and sends the result
// on. The answer passed in may already hold fields for continueRequest; the host's changes are
// added to it.
void WebView::HandleResource(const Json& params, Json answer) {
  std::string requestId = JsonString(params, "requestId");
  const Json& request = JsonMember(params, "request");
  std::string url = JsonString(request, "url");
  auto context = ContextOf(JsonString(params, "resourceType"));
  Requester requester = RequesterOf(params);
  // Without a handler or a matching filter no argument objects are built, and the body is not
  // decoded.
  if (WebResourceRequested_.Empty() || !MatchesFilter(url, context))
    return ContinueResource(requestId, url, std::move(answer), requester);

  std::string body;
  const Json& entries = JsonMember(request, "postDataEntries");
  // The browser may give the body in several Base64 pieces, which are joined in order; a piece
  // that does not decode is left out.
  if (entries.is_array()) {
    for (auto& e : entries) {
      std::string part;
      if (Base64Decode(JsonString(e, "bytes"), &part)) body += part;
    }
  }
  ComPtr<IStream> content;
  // A request without body data gets no stream at all, so the host sees null content rather than
  // an empty stream.
  if (!body.empty()) content = AdoptRef(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  HeaderList headers = HeadersFromJson(JsonMember(request, "headers"));
  std::string method = JsonString(request, "method");
  auto resource = WebResourceRequest::Make(url, method, content, headers);
  ComPtr<WebView> self(this);
  // Shared by all copies of finish; a plain captured bool would be separate in each copy and could
  // let two answers out.
  auto finished = std::make_shared<bool>(false);
  // A bare pointer, filled in once the arguments exist. They own a copy of finish, so a counted
  // reference in here would form a cycle that is never released.
  auto argsSlot = std::make_shared<WebResourceRequestedArgs*>(nullptr);
  auto finish = [self, requestId, url, method, headers, body, answer, requester, finished, argsSlot]() mutable {
    if (*finished || self->closed_ || !*argsSlot) return;
    *finished = true;
    WebResourceRequestedArgs* args = *argsSlot;
    // Takes over the reference from pendingResources_, so that args stays valid to the end of this
    // closure although its entry is erased here.
    ComPtr<IUnknown> keep;
    auto& pending = self->pendingResources_;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->Get() == static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args)) {
        keep = std::move(*it);
        pending.erase(it);
        break;
      }
    }
    // A response from the host ends the matter: neither the virtual hosts nor the network are
    // asked, and changes made to the request are ignored.
    if (auto* response = args->Response()) {
      ComPtr<ICoreWebView2HttpResponseHeaders> responseHeaders;
      Json list = Json::array();
      ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
      // The response is read through its COM interfaces alone, as the host may pass an object of
      // its own. If its headers cannot be read, it goes out without them.
      if (SUCCEEDED(response->get_Headers(responseHeaders.put())) && responseHeaders &&
          SUCCEEDED(responseHeaders->GetIterator(it.put())) && it) {
        BOOL has = FALSE;
        for (it->get_HasCurrentHeader(&has); has; it->MoveNext(&has)) {
          CoTaskMemString name, value;
          if (FAILED(it->GetCurrentHeader(name.put(), value.put()))) break;
          list.push_back({{"name", Utf16ToUtf8(name.View())}, {"value", Utf16ToUtf8(value.View())}});
        }
      }
      // Stays 200 if the response object does not fill in a status.
      int status = 200;
      response->get_StatusCode(&status);
      CoTaskMemString reason;
      response->get_ReasonPhrase(reason.put());
      ComPtr<IStream> stream;
      std::vector<BYTE> bytes;
      if (SUCCEEDED(response->get_Content(stream.put())) && stream) bytes = MemoryStreamBytes(stream.Get());
      Json fulfil = {{"requestId", requestId}, {"responseCode", status}, {"responseHeaders", list},
                     {"body", Base64Encode(std::string(bytes.begin(), bytes.end()))}};
      std::string phrase = Utf16ToUtf8(reason.View());
      // The phrase is sent only when the host gave one.
      if (!phrase.empty()) fulfil["responsePhrase"] = phrase;
      self->AnswerPausedRequest("Fetch.fulfillRequest", std::move(fulfil), requester.mainDocument);
      return;
    }
    // The host may have changed the request on its way out.
    WebResourceRequest* changed = args->Request();
    // Only fields that differ from the original are added, so an untouched request goes on exactly
    // as the browser made it.
    if (changed->Uri() != url) answer["url"] = changed->Uri();
    if (changed->Method() != method) answer["method"] = changed->Method();
    // The comparison covers order as well as names and values. Once anything differs the full list
    // is sent, not just the changed entries.
    if (changed->Headers() != headers) {
      Json list = Json::array();
      for (auto& [name, value] : changed->Headers()) list.push_back({{"name", name}, {"value", value}});
      answer["headers"] = std::move(list);
    }
    if (changed->Content()) {
      std::vector<BYTE> bytes = MemoryStreamBytes(changed->Content());
      std::string newBody(bytes.begin(), bytes.end());
      if (newBody != body) answer["postData"] = Base64Encode(newBody);
    }
    // The mapping is looked up with the address the host left, so a handler can redirect a request
    // to a virtual host. The requester is still the one found for the original request.
    self->ContinueResource(requestId, changed->Uri(), std::move(answer), requester);
  };
  auto args = WebResourceRequestedArgs::Make(resource, context, finish);
  *argsSlot = args.Get();
  // The arguments stay alive until the answer went out, also when the host defers it.
  pendingResources_.push_back(ComPtr<IUnknown>(static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.Get())));
  WebResourceRequested_.Raise(this, args.Get());
  // Without a deferral the answer goes out now. With one, finish runs when the host completes it,
  // which may already have happened inside the handler.
  if (!args->Deferred()) finish();
}

}  // namespace lumiq::runtime
