/*
 * Walks an engine header iterator from its current position to its end, collects the readable name
 * and value pairs in a list, and turns that list into JSON text. HeadersAsJsonObject drives the
 * walk through the three small members, and HeadersJsonText does the formatting without touching
 * the engine. The position lives in the engine's iterator, so a walk uses it up.
 */
#include "automation/LumiqHttpHeadersCollectionIterator.h"

#include "automation/ClassRegistry.h"

namespace lumiq {

namespace {

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqHttpHeadersCollectionIterator, "LumiqHttpHeadersCollectionIterator",
                            &CreateForFactory<TLumiqHttpHeadersCollectionIterator>);

void AppendJsonString(std::u16string& out, std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  out += u'"';
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\b': out += u"\\b"; break;
      case u'\f': out += u"\\f"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20) {
          out += u"\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += u'"';
}

}  // namespace

std::u16string HeadersJsonText(const THeaderList& headers) {
  if (headers.empty()) return {};
  std::u16string out = u"{\"headers\":[";
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i) out += u',';
    out += u"{\"name\":";
    AppendJsonString(out, headers[i].Name);
    out += u",\"value\":";
    AppendJsonString(out, headers[i].Value);
    out += u'}';
  }
  out += u"]}";
  return out;
}

ComPtr<TLumiqHttpHeadersCollectionIterator> TLumiqHttpHeadersCollectionIterator::Create(
    ICoreWebView2HttpHeadersCollectionIterator* iterator) {
  return Make(iterator);
}

TLumiqHttpHeadersCollectionIterator::TLumiqHttpHeadersCollectionIterator(
    ICoreWebView2HttpHeadersCollectionIterator* iterator)
    : EngineWrapper(iterator) {}

bool TLumiqHttpHeadersCollectionIterator::HasCurrentHeader() {
  BOOL has = FALSE;
  return FArgsInterface && SUCCEEDED(FArgsInterface->get_HasCurrentHeader(&has)) && has;
}

// Despite its name this moves the iterator, so an extra call would skip a header.
bool TLumiqHttpHeadersCollectionIterator::HasNext() {
  BOOL hasNext = FALSE;
  return FArgsInterface && SUCCEEDED(FArgsInterface->MoveNext(&hasNext)) && hasNext;
}

bool TLumiqHttpHeadersCollectionIterator::CurrentHeader(std::u16string& Name, std::u16string& Value) {
  Name.clear();
  Value.clear();
  if (!FArgsInterface) return false;
  CoTaskMemString name, value;
  if (FAILED(FArgsInterface->GetCurrentHeader(name.put(), value.put())) || !name.Get() || !value.Get()) return false;
  Name = name.Str();
  Value = value.Str();
  return true;
}

// The record can be reused because CurrentHeader clears both strings first and push_back stores a
// copy. Nothing rewinds the iterator, so a second call starts where this one stopped.
std::u16string TLumiqHttpHeadersCollectionIterator::HeadersAsJsonObject() {
  THeaderList list;
  THeaderRecord record;
  // A first header that cannot be read ends the walk before it starts; later unreadable ones are
  // skipped.
  if (HasCurrentHeader() && CurrentHeader(record.Name, record.Value)) {
    list.push_back(record);
    while (HasNext())
      if (HasCurrentHeader() && CurrentHeader(record.Name, record.Value)) list.push_back(record);
  }
  return HeadersJsonText(list);
}

}  // namespace lumiq
