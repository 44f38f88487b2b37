// Helpers of the wrapper tests: the log switched on into a folder of the test, and a host sink
// that records every event it receives.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/errorinfo.h"
#include "platform/ole.h"
#include "support/SupportLog.h"

namespace lumiq::test {

// Logging on at level 2 into a fresh folder; Text() is what the log holds.
class WrapperLog {
 public:
  WrapperLog() {
    folder_ = std::filesystem::temp_directory_path() / ("lumiq_cookies_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    LogEnabled = true;
    LogLevel = 2;
    LogFolder = folder_.string() + "/";
  }
  ~WrapperLog() {
    LogEnabled = false;
    LogFolder.clear();
    std::filesystem::remove_all(folder_);
  }
  std::string Text() const {
    // As bytes: a text-mode read on Windows would turn the log's "\r\n" line ends into "\n".
    std::ifstream in(folder_ / std::string(kLogFileName), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Has(std::string_view line) const { return Text().find(std::string(line) + "\r\n") != std::string::npos; }

 private:
  std::filesystem::path folder_;
};

struct RecordedEvent {
  DISPID id;
  std::vector<Variant> args;  // in the event's declared order
};

// A sink for one event interface; Invoke fails on purpose, as an event's result must not matter.
class RecordingSink : public ComObject<RecordingSink, IDispatch> {
 public:
  explicit RecordingSink(REFIID events) : events_(events) {}
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != events_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    RecordedEvent e{id, {}};
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) e.args.emplace_back(params->rgvarg[i]);
    events.push_back(std::move(e));
    if (onEvent) onEvent(id);
    return E_FAIL;
  }
  int Count(DISPID id) const {
    int n = 0;
    for (const auto& e : events) n += e.id == id;
    return n;
  }
  std::vector<RecordedEvent> events;
  std::function<void(DISPID)> onEvent;

 private:
  IID events_;
};

// Connects sink to the single connection point of object for events.
template <class Object>
void Connect(Object* object, REFIID events, RecordingSink* sink) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(container.put())), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(events, point.put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink), &cookie), S_OK);
}

// The description of the error information the last failing call left behind.
inline std::u16string LastErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
  Bstr text;
  info->GetDescription(text.ReleaseAndGetAddressOf());
  return text.Get() ? std::u16string(AsU16(text.Get())) : std::u16string();
}

}  // namespace lumiq::test
