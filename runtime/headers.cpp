/*
 * Turns header lists between the protocol's JSON object, raw CR LF lines and the COM collection a
 * host reads and edits. Lists are name and value pairs in order, and a name may occur several
 * times. Lookups in the collection ignore ASCII case, while the JSON conversion compares names
 * exactly. Iterators walk a copy of the matching entries, so edits to the collection do not
 * disturb one already handed out.
 */
#include "runtime/headers.h"

#include <strings.h>

namespace lumiq::runtime {
namespace {

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

class HeaderIterator : public ComObject<HeaderIterator, ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
  STDMETHODIMP GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    // Past the last entry the position stays at the size, so reading there fails with E_BOUNDS and
    // further MoveNext calls change nothing.
    if (at_ >= headers_.size()) return E_BOUNDS;
    OutString(headers_[at_].first, name);
    return OutString(headers_[at_].second, value);
  }
  STDMETHODIMP get_HasCurrentHeader(BOOL* has) override { return OutValue<BOOL>(at_ < headers_.size(), has); }
  STDMETHODIMP MoveNext(BOOL* hasNext) override {
    if (at_ < headers_.size()) ++at_;
    return OutValue<BOOL>(at_ < headers_.size(), hasNext);
  }

 private:
  HeaderList headers_;
  std::size_t at_ = 0;
};

}  // namespace

HeaderList HeadersFromJson(const Json& object) {
  HeaderList out;
  if (!object.is_object()) return out;
  for (auto& [name, value] : object.items()) {
    std::string text = value.is_string() ? value.get<std::string>() : Dump(value);
    std::size_t start = 0;
    // The loop runs at least once, so an empty value still gives one header; "a=1\nb=2" gives two
    // of the same name.
    for (;;) {
      std::size_t nl = text.find('\n', start);
      out.emplace_back(name, text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  return out;
}

Json HeadersToJson(const HeaderList& headers) {
  Json out = Json::object();
  for (auto& [name, value] : headers) {
    // Repeated names are folded into one value with line breaks, which HeadersFromJson splits
    // again.
    if (out.contains(name)) out[name] = out[name].get<std::string>() + "\n" + value;
    else out[name] = value;
  }
  return out;
}

// "A: 1\r\nB:2" gives (A, 1) and (B, 2). The carriage return is optional, and a line with no colon
// or with nothing before it is dropped.
HeaderList HeadersFromLines(const std::string& text) {
  HeaderList out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      std::size_t v = line.find_first_not_of(' ', colon + 1);
      out.emplace_back(line.substr(0, colon), v == std::string::npos ? std::string() : line.substr(v));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

STDMETHODIMP HttpHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  if (!name) return E_INVALIDARG;
  std::string n = Utf8(name);
  std::string joined;
  bool found = false;
  for (auto& [hn, hv] : headers_) {
    if (!SameName(hn, n)) continue;
    // Values of a repeated name are joined in list order: "x" and "y" read as "x, y".
    joined += (found ? ", " : "") + hv;
    found = true;
  }
  if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return OutString(joined, value);
}

// No match is not an error here, unlike in GetHeader: the caller gets an iterator with no current
// header.
STDMETHODIMP HttpHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) {
  if (!name) return E_INVALIDARG;
  if (!iterator) return E_POINTER;
  std::string n = Utf8(name);
  HeaderList matching;
  for (auto& h : headers_)
    if (SameName(h.first, n)) matching.push_back(h);
  *iterator = HeaderIterator::Make(std::move(matching)).Detach();
  return S_OK;
}

STDMETHODIMP HttpHeaders::Contains(LPCWSTR name, BOOL* contains) {
  if (!name) return E_INVALIDARG;
  std::string n = Utf8(name);
  bool found = false;
  for (auto& h : headers_) found |= SameName(h.first, n);
  return OutValue<BOOL>(found, contains);
}

STDMETHODIMP HttpHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) return E_INVALIDARG;
  std::string n = Utf8(name), v = Utf8(value);
  // A line break would let one value start another header. The check comes before the removal, so
  // a refused call leaves the list as it was.
  if (n.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
  // Drops every entry of that name; the new one goes to the end of the list, not to the old place.
  RemoveHeader(name);
  headers_.emplace_back(n, v);
  return S_OK;
}

STDMETHODIMP HttpHeaders::RemoveHeader(LPCWSTR name) {
  if (!name) return E_INVALIDARG;
  std::string n = Utf8(name);
  std::erase_if(headers_, [&](auto& h) { return SameName(h.first, n); });
  return S_OK;
}

STDMETHODIMP HttpHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) {
  if (!iterator) return E_POINTER;
  *iterator = HeaderIterator::Make(headers_).Detach();
  return S_OK;
}

// Keeps entries of the same name, so the list may then hold several.
STDMETHODIMP HttpHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) return E_INVALIDARG;
  std::string n = Utf8(name), v = Utf8(value);
  if (n.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
  headers_.emplace_back(n, v);
  return S_OK;
}

}  // namespace lumiq::runtime
