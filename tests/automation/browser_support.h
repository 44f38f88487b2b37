// Helpers of the automation objects' browser tests: sinks on the objects' own event interfaces,
// the cookie list of a GetCookies completion, and the support log read line by line.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "tests/support/controlhost/control_host.h"

namespace lumiq::test {

// A recording sink connected to object's connection point for the event interface iid.
inline ComPtr<EventLog> Listen(IUnknown* object, REFIID iid) {
  ComPtr<EventLog> sink = EventLog::Make();
  sink->eventInterface = iid;
  EXPECT_EQ(AdviseSink(object, iid, sink.Get()), S_OK);
  return sink;
}

inline bool WaitFor(const EventLog& sink, DISPID id, size_t count = 1) {
  return PumpUntil([&] { return sink.Count(id) >= count; }, kBrowserWait);
}

// The interface I of an object passed by an event or recorded by a sink.
template <class I>
ComPtr<I> ObjectAs(const VARIANT& v) {
  ComPtr<I> object;
  IUnknown* unknown = v.vt == VT_DISPATCH ? v.pdispVal : v.vt == VT_UNKNOWN ? v.punkVal : nullptr;
  if (unknown) unknown->QueryInterface(IID_OF(I), object.put_void());
  return object;
}

// True when a line of the log reads exactly text after its timestamp.
inline bool HasLogLine(const std::string& log, std::string_view text) {
  constexpr size_t kTimestamp = 25;  // " YYYY-MM-DD HH:MM:SS.mmm "
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    if (line.size() == kTimestamp + text.size() && line.substr(kTimestamp) == text) return true;
    start = end + 2;
  }
  return false;
}

// Reads a string member: Text(object, &ILumiqCookie::get_Name).
template <class I, class Getter>
std::string Text(I* object, Getter get) {
  Bstr value;
  EXPECT_EQ((object->*get)(value.ReleaseAndGetAddressOf()), S_OK);
  return value.Utf8();
}

// Asks manager for the cookies of uri and waits for its OnGetCookieList on sink; the cookies by name.
inline std::map<std::string, ComPtr<ILumiqCookie>> CookiesOf(ILumiqCookieManager* manager, EventLog& sink,
                                                             const std::string& uri) {
  std::map<std::string, ComPtr<ILumiqCookie>> cookies;
  sink.events.clear();
  EXPECT_EQ(manager->GetCookies(Bstr::FromUtf8(uri).Get()), S_OK);
  if (!WaitFor(sink, ILumiqCookieManagerEventsDispId::OnGetCookieList)) {
    ADD_FAILURE() << "no OnGetCookieList";
    return cookies;
  }
  const EventLog::Event& done = *sink.Find(ILumiqCookieManagerEventsDispId::OnGetCookieList);
  EXPECT_EQ(done.args.at(0).Get().lVal, S_OK);
  ComPtr<ILumiqCookieList> list = ObjectAs<ILumiqCookieList>(done.args.at(1).Get());
  if (!list) {
    ADD_FAILURE() << "no cookie list";
    return cookies;
  }
  LONG count = -1;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILumiqCookie> cookie;
    EXPECT_EQ(list->ValueAtIndex(i, cookie.put()), S_OK);
    if (cookie) cookies[Text(cookie.Get(), &ILumiqCookie::get_Name)] = cookie;
  }
  return cookies;
}

}  // namespace lumiq::test
