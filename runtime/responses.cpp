// WebResourceResponseReceived from the network events: the request as it was sent
// (Network.requestWillBeSent) and the response view, whose body is read on demand.
#include <strings.h>

#include "platform/queue.h"
#include "platform/stream.h"
#include "runtime/headers.h"
#include "runtime/webresource.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Requests remembered until their response; beyond this many, some are forgotten unreported.
constexpr std::size_t kMaxTrackedRequests = 4096;
// Bounds the list of document responses, which grows whether or not a handler listens.
constexpr std::size_t kKeptDocumentResponses = 16;

// Status, reason and headers are fixed at construction from the event. The body is not held: each
// GetContent asks the browser for it again by request id.
class ResponseView : public ComObject<ResponseView, ICoreWebView2WebResourceResponseView> {
 public:
  ResponseView(WebView* owner, std::string requestId, int status, std::string reason, HeaderList headers)
      : owner_(owner), requestId_(std::move(requestId)), status_(status), reason_(std::move(reason)),
        headers_(HttpHeaders::Make(std::move(headers))) {}
  STDMETHODIMP get_Headers(ICoreWebView2HttpResponseHeaders** v) override {
    return OutObject(ComPtr<ICoreWebView2HttpResponseHeaders>(headers_.Get()), v);
  }
  STDMETHODIMP get_StatusCode(int* v) override { return OutValue(status_, v); }
  STDMETHODIMP get_ReasonPhrase(LPWSTR* v) override { return OutString(reason_, v); }
  // A success code returned from here means only that the question was sent. The outcome reaches
  // the handler later, with a stream on success or a null stream and an error code.
  STDMETHODIMP GetContent(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    ComPtr<ICoreWebView2WebResourceResponseViewGetContentCompletedHandler> done(handler);
    if (!owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The body exists only once loading has finished; asking earlier gets the browser's refusal.
    owner_->Connection().Send("Network.getResponseBody", {{"requestId", requestId_}}, owner_->SessionId(),
                              [done](HRESULT hr, const Json& result) {
                                // The cast drops the handler's own HRESULT, so the callback can
                                // report and leave in one statement.
                                if (FAILED(hr)) return void(done->Invoke(hr, nullptr));
                                std::string body = JsonString(result, "body");
                                // The protocol carries bodies in JSON text, so binary ones come as
                                // Base64 and must be decoded first; others are used as they are.
                                if (JsonBool(result, "base64Encoded")) {
                                  std::string decoded;
                                  if (!Base64Decode(body, &decoded)) return void(done->Invoke(E_FAIL, nullptr));
                                  body = std::move(decoded);
                                }
                                // The function returns a reference that belongs to the caller;
                                // AdoptRef takes it over without adding a second one, which would
                                // leak the stream.
                                ComPtr<IStream> stream = AdoptRef(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                                                    static_cast<UINT>(body.size())));
                                done->Invoke(S_OK, stream.Get());
                              });
    return S_OK;
  }

 private:
  WebView* owner_;
  std::string requestId_;
  int status_;
  std::string reason_;
  ComPtr<HttpHeaders> headers_;
};

// Holds references to both objects, so they live as long as the host keeps the arguments.
class ResponseReceivedArgs : public ComObject<ResponseReceivedArgs, ICoreWebView2WebResourceResponseReceivedEventArgs> {
 public:
  ResponseReceivedArgs(ComPtr<WebResourceRequest> request, ComPtr<ResponseView> response)
      : request_(std::move(request)), response_(std::move(response)) {}
  STDMETHODIMP get_Request(ICoreWebView2WebResourceRequest** v) override {
    return OutObject(ComPtr<ICoreWebView2WebResourceRequest>(request_.Get()), v);
  }
  STDMETHODIMP get_Response(ICoreWebView2WebResourceResponseView** v) override {
    return OutObject(ComPtr<ICoreWebView2WebResourceResponseView>(response_.Get()), v);
  }

 private:
  ComPtr<WebResourceRequest> request_;
  ComPtr<ResponseView> response_;
};

}  // namespace

// Works in two stages. Document responses are recorded first, regardless of listeners. Then, only
// while someone listens for the event, a request is stored under its id when sent, and is taken
// out again by its response or its failure.
void WebView::OnNetworkEvent(const std::string& method, const Json& params) {
  if (method == "Network.responseReceived" && JsonString(params, "type") == "Document") {
    const Json& response = JsonMember(params, "response");
    std::string disposition;
    // Header names are case-insensitive, hence strcasecmp. If the header occurs more than once,
    // the last value stays.
    for (auto& [name, value] : HeadersFromJson(JsonMember(response, "headers")))
      if (strcasecmp(name.c_str(), "Content-Disposition") == 0) disposition = value;
    // Room is made before adding: at 16 entries the oldest goes, leaving 15, and the new one makes
    // 16 again.
    if (documentResponses_.size() >= kKeptDocumentResponses) documentResponses_.pop_front();
    documentResponses_.push_back({JsonString(response, "url"), JsonString(response, "mimeType"), std::move(disposition)});
  }
  // Without a listener nothing is remembered. A handler added while a request is under way
  // therefore gets no event for it, as its sending was not recorded.
  if (WebResourceResponseReceived_.Empty()) {
    sentRequests_.clear();
    return;
  }
  std::string requestId = JsonString(params, "requestId");
  if (method == "Network.requestWillBeSent") {
    if (sentRequests_.size() >= kMaxTrackedRequests) sentRequests_.erase(sentRequests_.begin());
    // A redirect reuses the request id, so the later request replaces the earlier one and the
    // event shows the last hop.
    sentRequests_[requestId] = JsonMember(params, "request");
  } else if (method == "Network.responseReceived") {
    auto it = sentRequests_.find(requestId);
    // The request was sent before anyone listened, or was dropped at the limit; without it no
    // event can be built.
    if (it == sentRequests_.end()) return;
    const Json& sent = it->second;
    std::string body;
    const Json& entries = JsonMember(sent, "postDataEntries");
    // A request body may be split into several entries, each encoded separately, so each is
    // decoded before joining: "YWI=" and "Yw==" become "ab" and "c", together "abc".
    if (entries.is_array())
      for (auto& e : entries) {
        std::string part;
        if (Base64Decode(JsonString(e, "bytes"), &part)) body += part;
      }
    // Stays null for a request without a body.
    ComPtr<IStream> content;
    if (!body.empty()) content = AdoptRef(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    auto request = WebResourceRequest::Make(JsonString(sent, "url"), JsonString(sent, "method"), content,
                                            HeadersFromJson(JsonMember(sent, "headers")));
    const Json& response = JsonMember(params, "response");
    auto view = ResponseView::Make(this, requestId, static_cast<int>(JsonNumber(response, "status")),
                                   JsonString(response, "statusText"), HeadersFromJson(JsonMember(response, "headers")));
    // "sent" refers into this entry, so it may go only after the request has been built. It goes
    // before the event is raised because handlers run foreign code that may lead back here and
    // change the map.
    sentRequests_.erase(it);
    auto args = ResponseReceivedArgs::Make(request, view);
    WebResourceResponseReceived_.Raise(this, args.Get());
  } else if (method == "Network.loadingFailed") {
    // A request that failed before any response would otherwise stay in the map. If the response
    // came first, the id is already gone and this does nothing.
    sentRequests_.erase(requestId);
  }
}

}  // namespace lumiq::runtime
