// Small pieces every engine object of the runtime uses: the JSON type of the protocol, engine
// string conversion, the list of subscribed handlers behind each add_/remove_ pair, and the
// QueryInterface walk over an interface's older versions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/WebView2.h"
#include "platform/ole.h"
#include "platform/strings.h"
#include "platform/unknown.h"

namespace lumiq::runtime {

// Ordered, so that objects keep the property order the page gave them.
using Json = nlohmann::ordered_json;

inline std::string Utf8(LPCWSTR text) { return text ? Utf16ToUtf8(text) : std::string(); }

// Hands a text to the caller as an engine string (CoTaskMemAlloc, caller frees).
inline HRESULT OutString(std::string_view utf8, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = CoTaskMemString::From(Utf8ToUtf16(utf8)).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT OutValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

template <class I>
HRESULT OutObject(const ComPtr<I>& object, I** out) {
  if (!out) return E_POINTER;
  return object.CopyTo(out);
}

// Serialises protocol JSON as UTF-8 without failing on broken text from a page.
inline std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Field readers that never throw: protocol traffic is not trusted to have the expected shape.
inline std::string JsonString(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
inline double JsonNumber(const Json& object, const char* key, double fallback = 0) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}
inline bool JsonBool(const Json& object, const char* key, bool fallback = false) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
inline const Json& JsonMember(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it != object.end() ? *it : kNull;
}

std::string Base64Encode(std::string_view data);
// False on malformed input.
bool Base64Decode(std::string_view text, std::string* out);

// Handlers behind one add_/remove_ pair. Raise walks a snapshot, so a handler may add or remove
// subscriptions (its own too) while it runs; a removed handler is not called afterwards.
template <class Handler>
class EventList {
 public:
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = next_++;
    handlers_.emplace(token->value, ComPtr<Handler>(handler));
    return S_OK;
  }
  HRESULT Remove(EventRegistrationToken token) {
    handlers_.erase(token.value);
    return S_OK;
  }
  bool Empty() const { return handlers_.empty(); }
  void Clear() { handlers_.clear(); }
  template <class... Args>
  void Raise(Args... args) {
    std::vector<std::pair<INT64, ComPtr<Handler>>> snapshot(handlers_.begin(), handlers_.end());
    for (auto& [token, handler] : snapshot)
      if (handlers_.count(token)) handler->Invoke(args...);
  }

 private:
  INT64 next_ = 1;
  std::map<INT64, ComPtr<Handler>> handlers_;
};

// For ComObject::QueryOther: answers the older versions an interface derives from.
template <class Self, class... Older>
bool QueryOlder(Self* self, REFIID riid, void** ppv) {
  return ((riid == IID_OF(Older) && (*ppv = static_cast<Older*>(self), true)) || ...);
}

// A COM object that carries no data: the args of events that have none.
class EmptyArgs : public ComObject<EmptyArgs, IUnknown> {};

}  // namespace lumiq::runtime

// add_<Name>/remove_<Name> backed by an EventList member <Name>_.
#define LUMIQ_RUNTIME_EVENT(Name, Handler)                                               \
  STDMETHODIMP add_##Name(Handler* handler, EventRegistrationToken* token) override {   \
    return Name##_.Add(handler, token);                                                  \
  }                                                                                      \
  STDMETHODIMP remove_##Name(EventRegistrationToken token) override { return Name##_.Remove(token); } \
  ::lumiq::runtime::EventList<Handler> Name##_
