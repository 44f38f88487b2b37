// Web resource requests and responses as plain values: created by the environment for the host,
// and built from paused requests for WebResourceRequested.
#pragma once

#include <string>

#include "platform/stream.h"
#include "runtime/common.h"
#include "runtime/headers.h"

namespace lumiq::runtime {

// Text is kept in UTF-8 and converted at the COM boundary. The runtime reads the plain accessors,
// which show whatever the host last put through the setters.
class WebResourceRequest : public ComObject<WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  // Takes over its arguments and wraps the header list in an HttpHeaders object, which then owns
  // it.
  WebResourceRequest(std::string uri, std::string method, ComPtr<IStream> content, HeaderList headers)
      : uri_(std::move(uri)), method_(std::move(method)), content_(std::move(content)),
        headers_(HttpHeaders::Make(std::move(headers))) {}
  const std::string& Uri() const { return uri_; }
  const std::string& Method() const { return method_; }
  // Refers into headers_, so it must not outlive this object.
  const HeaderList& Headers() const { return headers_->List(); }
  IStream* Content() const { return content_.Get(); }

  STDMETHODIMP get_Uri(LPWSTR* uri) override { return OutString(uri_, uri); }
  STDMETHODIMP put_Uri(LPCWSTR uri) override {
    // A null is refused before the stored address is touched; put_Method does the same.
    if (!uri) return E_INVALIDARG;
    uri_ = Utf8(uri);
    return S_OK;
  }
  STDMETHODIMP get_Method(LPWSTR* method) override { return OutString(method_, method); }
  STDMETHODIMP put_Method(LPCWSTR method) override {
    if (!method) return E_INVALIDARG;
    method_ = Utf8(method);
    return S_OK;
  }
  STDMETHODIMP get_Content(IStream** content) override { return OutObject(content_, content); }
  STDMETHODIMP put_Content(IStream* content) override {
    // Null is accepted and leaves the request without content.
    content_ = content;
    return S_OK;
  }
  STDMETHODIMP get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    // Hands out the request's own header object, not a copy, so changes the host makes there show
    // up in Headers().
    return OutObject(ComPtr<ICoreWebView2HttpRequestHeaders>(headers_.Get()), headers);
  }

 private:
  std::string uri_, method_;
  ComPtr<IStream> content_;
  ComPtr<HttpHeaders> headers_;
};

// The counterpart for answers, built the same way: the host's changes to content, status, reason
// and headers are what the plain accessors return afterwards.
class WebResourceResponse : public ComObject<WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  // The status is stored as given; the range test belongs to put_StatusCode.
  WebResourceResponse(ComPtr<IStream> content, int status, std::string reason, HeaderList headers)
      : content_(std::move(content)), status_(status), reason_(std::move(reason)),
        headers_(HttpHeaders::Make(std::move(headers))) {}
  IStream* Content() const { return content_.Get(); }
  int Status() const { return status_; }
  const std::string& Reason() const { return reason_; }
  const HeaderList& Headers() const { return headers_->List(); }

  STDMETHODIMP get_Content(IStream** content) override { return OutObject(content_, content); }
  // Null is accepted here too and leaves the response without a body.
  STDMETHODIMP put_Content(IStream* content) override {
    content_ = content;
    return S_OK;
  }
  STDMETHODIMP get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    // The live header object again: edits by the host reach Headers().
    return OutObject(ComPtr<ICoreWebView2HttpResponseHeaders>(headers_.Get()), headers);
  }
  STDMETHODIMP get_StatusCode(int* status) override { return OutValue(status_, status); }
  STDMETHODIMP put_StatusCode(int status) override {
    // Three-digit codes pass: 100 and 999 are accepted, 99 and 1000 refused with the old status
    // kept.
    if (status < 100 || status > 999) return E_INVALIDARG;
    status_ = status;
    return S_OK;
  }
  STDMETHODIMP get_ReasonPhrase(LPWSTR* reason) override { return OutString(reason_, reason); }
  STDMETHODIMP put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = Utf8(reason);
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;
  ComPtr<HttpHeaders> headers_;
};

}  // namespace lumiq::runtime
