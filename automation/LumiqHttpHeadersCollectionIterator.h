// The internal walker over a header collection that the two header objects use to produce the
// headers JSON text, {"headers":[{"name":…,"value":…}]}. Hosts never see its members: its
// automation interface is hidden and empty.
#pragma once

#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "automation/LumiqWrapper.h"

namespace lumiq {

struct THeaderRecord {
  std::u16string Name;
  std::u16string Value;
};
using THeaderList = std::vector<THeaderRecord>;

// The compact headers JSON text of headers, in list order; the empty string for an empty list.
std::u16string HeadersJsonText(const THeaderList& headers);

class TLumiqHttpHeadersCollectionIterator
    : public EngineWrapper<TLumiqHttpHeadersCollectionIterator, ILumiqHttpHeadersCollectionIterator,
                           ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  static ComPtr<TLumiqHttpHeadersCollectionIterator> Create(ICoreWebView2HttpHeadersCollectionIterator* iterator);

  // False when not initialized or when the engine cannot say.
  bool HasCurrentHeader();
  // Advances; true only when the engine reports a further header.
  bool HasNext();
  // The current pair; false (both cleared) when the engine fails or gives a null name or value.
  bool CurrentHeader(std::u16string& Name, std::u16string& Value);
  // The headers JSON text of what the iterator still walks over; empty when nothing was collected.
  std::u16string HeadersAsJsonObject();

 protected:
  explicit TLumiqHttpHeadersCollectionIterator(ICoreWebView2HttpHeadersCollectionIterator* iterator);
  friend ComBase;
};

// The headers JSON text of a collection: asks the engine for an iterator once; empty when it gives
// none. Collection is ICoreWebView2HttpRequestHeaders or ICoreWebView2HttpResponseHeaders.
template <class Collection>
HRESULT HeadersJsonOf(Collection* headers, BSTR* out) {
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  HRESULT hr = headers->GetIterator(iterator.put());
  if (SUCCEEDED(hr) && iterator)
    *out = Bstr(TLumiqHttpHeadersCollectionIterator::Create(iterator.Get())->HeadersAsJsonObject()).Detach();
  return hr;
}

}  // namespace lumiq
