// Header collections of requests and responses, in the order the browser gave them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/common.h"

namespace lumiq::runtime {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Headers from a protocol headers object ({"Name": "value", ...}); a value with several lines
// becomes several headers of that name.
HeaderList HeadersFromJson(const Json& object);
Json HeadersToJson(const HeaderList& headers);
// Header lines separated by CR LF, as the engine's response creation takes them.
HeaderList HeadersFromLines(const std::string& text);

class HttpHeaders : public ComObject<HttpHeaders, ICoreWebView2HttpRequestHeaders, ICoreWebView2HttpResponseHeaders> {
 public:
  explicit HttpHeaders(HeaderList headers = {}) : headers_(std::move(headers)) {}
  const HeaderList& List() const { return headers_; }

  STDMETHODIMP GetHeader(LPCWSTR name, LPWSTR* value) override;
  STDMETHODIMP GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override;
  STDMETHODIMP Contains(LPCWSTR name, BOOL* contains) override;
  STDMETHODIMP SetHeader(LPCWSTR name, LPCWSTR value) override;
  STDMETHODIMP RemoveHeader(LPCWSTR name) override;
  STDMETHODIMP GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override;
  STDMETHODIMP AppendHeader(LPCWSTR name, LPCWSTR value) override;

 private:
  HeaderList headers_;
};

}  // namespace lumiq::runtime
