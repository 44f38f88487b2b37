// A Windows host of the control for the Wine tests: it creates the registered control through COM,
// connects an event sink through the control's connection point, creates the web view on the
// engine the system search finds (the test engine, WebView2Loader.dll next to this program), and
// navigates. It prints one "ok:" or "FAIL:" line per check and exits with 1 when any check failed.
//
// Checked: the creation event with its result; a navigation's events in the order the engine
// raises them; a synchronous member called from inside an event handler refused with the in-event
// code, and the same member running normally outside any event; and that a control no container
// has sited shows no window of its own, even with its web view created.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "platform/connection.h"
#include "platform/ole.h"
#include "platform/queue.h"
#include "platform/unknown.h"

namespace {

using namespace lumiq;
namespace Id = ILumiqEventsDispId;

// The code a synchronous member answers while one of the host's event handlers is running.
constexpr LONG kCalledFromEvent = 25;
constexpr auto kEventTimeout = std::chrono::seconds(20);

int gFailures = 0;

void Check(bool passed, const std::string& what) {
  std::printf("%s: %s\n", passed ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!passed) ++gFailures;
}

// Records the id and arguments (in declared order) of every event, and runs the handler the host
// set for an event while that event is being raised.
class Sink : public ComObject<Sink, IDispatch> {
 public:
  struct Event {
    DISPID id;
    std::vector<Variant> args;
  };
  std::vector<Event> events;
  std::map<DISPID, std::function<void()>> handlers;

  bool Arrived(DISPID id) const { return Find(id) != nullptr; }
  const Event* Find(DISPID id) const {
    for (const Event& e : events)
      if (e.id == id) return &e;
    return nullptr;
  }
  std::vector<DISPID> Ids() const {
    std::vector<DISPID> ids;
    for (const Event& e : events) ids.push_back(e.id);
    return ids;
  }

  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    Event e{id, {}};
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) e.args.emplace_back(params->rgvarg[i - 1]);
    events.push_back(std::move(e));
    if (auto h = handlers.find(id); h != handlers.end()) h->second();
    return S_OK;
  }
};

std::string Hex(LONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

std::string Names(const std::vector<DISPID>& ids) {
  std::string text;
  for (DISPID id : ids) text += (text.empty() ? "" : " ") + Hex(id);
  return text;
}

bool WaitFor(const Sink& sink, DISPID id) {
  return PumpUntil([&] { return sink.Arrived(id); }, kEventTimeout);
}

void Run() {
  ComPtr<ILumiq> control;
  const HRESULT created =
      CoCreateInstance(CLSID_Lumiq, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ILumiq), control.put_void());
  Check(SUCCEEDED(created) && control, "control created through COM by its class id (" + Hex(created) + ")");
  if (!control) return;

  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  auto sink = Sink::Make();
  const bool advised = SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
                       SUCCEEDED(container->FindConnectionPoint(DIID_ILumiqEvents, point.put())) &&
                       SUCCEEDED(point->Advise(sink.Get(), &cookie));
  Check(advised, "event sink advised through the connection point");
  if (!advised) return;

  // Creation: the synchronous member waits for the engine, the creation event reports its result.
  LONG createResult = -1, createError = -1;
  const HRESULT hr = control->CreateWebViewSync(&createResult, &createError);
  Check(hr == S_OK && createResult == S_OK && createError == 0, "web view created on the test engine (" + Hex(hr) +
                                                                    ", " + Hex(createResult) + ", error " +
                                                                    std::to_string(createError) + ")");
  WaitFor(*sink, Id::OnCreateWebviewCompleted);
  const Sink::Event* creation = sink->Find(Id::OnCreateWebviewCompleted);
  Check(creation && creation->args.size() == 1 && creation->args[0].Get().vt == VT_I4 &&
            creation->args[0].Get().lVal == S_OK,
        "creation event raised with S_OK");

  // No container sited the control: nothing of it may appear on the screen or in the task bar.
  int visible = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM count) {
        if (IsWindowVisible(window)) ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&visible));
  Check(visible == 0, "no visible top-level window while unsited (" + std::to_string(visible) + ")");

  // A navigation's events, in the order the engine raises them.
  sink->events.clear();
  Check(control->Navigate(Bstr(u"https://example.test/first").Get()) == S_OK, "Navigate accepted");
  WaitFor(*sink, Id::OnNavigationCompleted);
  const std::vector<DISPID> expected = {Id::OnNavigationStarting, Id::OnSourceChanged,    Id::OnContentLoading,
                                        Id::OnHistoryChanged,     Id::OnDOMContentLoaded, Id::OnNavigationCompleted};
  Check(sink->Ids() == expected, "navigation events in order: " + Names(sink->Ids()));
  const Sink::Event* completed = sink->Find(Id::OnNavigationCompleted);
  Check(completed && !completed->args.empty() && completed->args[0].Get().vt == VT_BOOL &&
            completed->args[0].Get().boolVal == VARIANT_TRUE,
        "navigation completed successfully");

  // A synchronous navigation from inside the host's handler is refused with the in-event code.
  sink->events.clear();
  LONG inEventError = -1;
  ILumiq* raw = control.Get();
  sink->handlers[Id::OnSourceChanged] = [&] {
    VARIANT_BOOL success = VARIANT_FALSE;
    TxWebErrorStatus status{};
    raw->NavigateSync(Bstr(u"https://example.test/inside").Get(), &success, &status, &inEventError);
  };
  control->Navigate(Bstr(u"https://example.test/second").Get());
  WaitFor(*sink, Id::OnNavigationCompleted);
  sink->handlers.clear();
  Check(inEventError == kCalledFromEvent,
        "synchronous call inside an event refused with " + std::to_string(inEventError));

  // Outside any event the same member navigates and waits for the result.
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  LONG outsideError = -1;
  const HRESULT syncHr =
      control->NavigateSync(Bstr(u"https://example.test/outside").Get(), &success, &status, &outsideError);
  Check(syncHr == S_OK && outsideError == 0 && success == VARIANT_TRUE,
        "synchronous call outside events runs (error " + std::to_string(outsideError) + ")");

  Check(SUCCEEDED(point->Unadvise(cookie)), "event sink unadvised");
  point = nullptr;
  container = nullptr;
  control = nullptr;
  DispatchPendingMessages();
}

}  // namespace

int main() {
  if (FAILED(OleInitialize(nullptr))) {
    std::printf("FAIL: OleInitialize\n");
    return 1;
  }
  Run();
  DispatchPendingMessages();
  OleUninitialize();
  std::printf("%s\n", gFailures == 0 ? "PASS" : "FAILED");
  return gFailures == 0 ? 0 : 1;
}
