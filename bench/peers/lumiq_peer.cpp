// Lumiq's side of the peer comparison, driven the way a host drives the control: the control
// library is loaded with dlopen, the control and its document are made through the library's class
// factory, the engine runtime next to it is the loader, and completions arrive as events on a sink.
// Synchronous members wait by pumping this thread's queue, as they do in any host.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "LumiqAx2_TLB.h"
#include "bench/peers/peer_common.h"
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/queue.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

using namespace lumiq;
using namespace lumiq::bench;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kWait(60);
constexpr LONG kSyncTimeOutMs = 60000;
// The paper, margins and scale every peer prints with, so that all do the same work.
constexpr char16_t kPaper[] =
    uR"({"pageWidth":8.5,"pageHeight":11,"scale":1,"marginTop":0.4,"marginBottom":0.4,"marginLeft":0.4,"marginRight":0.4})";

// Counts the control's events by dispatch id; nothing else is needed to see a completion arrive.
class EventCounter : public ComObject<EventCounter, IDispatch> {
 public:
  std::map<DISPID, int> counts;
  LONG lastResult = 0;
  std::string lastText;  // the last text argument, the result of ExecuteScript among others

  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    ++counts[id];
    // The first argument of the output completions is their result code (arguments arrive reversed).
    if (params && params->cArgs > 0) {
      const VARIANT& first = params->rgvarg[params->cArgs - 1];
      lastResult = first.vt == VT_I4 ? first.lVal : 0;
      const VARIANT& last = params->rgvarg[0];
      if (last.vt == VT_BSTR) lastText = Utf16ToUtf8(std::u16string_view(last.bstrVal, SysStringLen(last.bstrVal)));
    }
    return S_OK;
  }
};

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

void Fail(const std::string& what) {
  std::fprintf(stderr, "lumiq peer: %s\n", what.c_str());
  std::exit(1);
}

class Host {
 public:
  Host() {
    fs::path bin = ExecutablePath().parent_path();
    library_ = dlopen((bin / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) Fail(dlerror());
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(library_, "DllGetClassObject"));
    if (!getClassObject_) Fail("no DllGetClassObject");
    loaderFolder_ = bin.u16string();
  }

  template <class I>
  ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject_(clsid, IID_OF(IClassFactory), factory.put_void()))) Fail("no class factory");
    ComPtr<I> object;
    if (FAILED(factory->CreateInstance(nullptr, IID_OF(I), object.put_void()))) Fail("CreateInstance failed");
    return object;
  }

  struct Control {
    ComPtr<ILumiq> control;
    ComPtr<EventCounter> events;
    ComPtr<ILumiqDocument> document;
  };

  // A control with its engine created on a profile folder: the host's whole start-up.
  Control CreateControl(const fs::path& profile) {
    Control c;
    c.control = Create<ILumiq>(CLSID_Lumiq);
    c.control->put_WebView2LoaderPath(Bstr(loaderFolder_).Get());
    c.control->put_UserDataFolder(Bstr(profile.u16string()).Get());
    c.control->put_SynchronousTimeOut(kSyncTimeOutMs);
    c.events = EventCounter::Make();
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (FAILED(c.control->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
        FAILED(container->FindConnectionPoint(DIID_ILumiqEvents, point.put())) ||
        FAILED(point->Advise(c.events.Get(), &cookie)))
      Fail("cannot connect the event sink");
    LONG hr = -1, error = -1;
    c.control->CreateWebViewSync(&hr, &error);
    if (error != 0 || hr != S_OK)
      Fail("CreateWebViewSync: error " + std::to_string(error) + ", hr " + std::to_string(hr));
    return c;
  }

  void MakeDocument(Control& c) {
    c.document = Create<ILumiqDocument>(CLSID_LumiqDocument);
    ComPtr<IDispatch> browser;
    c.control->QueryInterface(IID_IDispatch, browser.put_void());
    if (FAILED(c.document->BrowserDispatch(browser.Get()))) Fail("BrowserDispatch failed");
    c.document->put_SynchronousTimeOut(kSyncTimeOutMs);
  }

  static void Navigate(Control& c, const std::string& url) {
    VARIANT_BOOL success = VARIANT_FALSE;
    TxWebErrorStatus status{};
    LONG error = -1;
    c.control->NavigateSync(Bstr::FromUtf8(url).Get(), &success, &status, &error);
    if (error != 0 || success != VARIANT_TRUE) Fail("NavigateSync " + url + ": error " + std::to_string(error));
  }

  // Starts an asynchronous member and pumps until its completion event has been raised.
  template <class Start>
  static void Complete(Control& c, DISPID completion, Start start) {
    int before = c.events->counts[completion];
    if (FAILED(start())) Fail("call refused");
    if (!PumpUntil([&] { return c.events->counts[completion] > before; }, kWait)) Fail("no completion event");
  }

  static void Close(Control& c) {
    c.control->CloseBrowserProcess();
    c.document = nullptr;
    c.control = nullptr;
    c.events = nullptr;
    while (DispatchPendingMessages() > 0) {
    }
  }

 private:
  void* library_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  std::u16string loaderFolder_;
};

void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

// Waits (bounded) until no browser process of this host is left. A closed control's browser ends
// in the background, writing its profile; like Playwright's awaited close, this keeps that work out
// of the rounds that follow.
void WaitForBrowserExit() {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!Descendants(static_cast<int>(getpid())).empty() && Clock::now() < deadline)
    PumpFor(std::chrono::milliseconds(20));
}

void RunTiming(Host& host, const Options& o, Results& results) {
  auto rounds = Rounds(o.scale);
  int profiles = 0;
  auto freshProfile = [&] { return fs::path(o.work) / ("profile-" + std::to_string(profiles++)); };

  // Cold start to a usable page on a fresh profile; closing the browser is not measured.
  for (int i = 0; i < 1 + rounds["create"]; ++i) {
    auto start = Clock::now();
    Host::Control c = host.CreateControl(freshProfile());
    double ms = MillisecondsSince(start);
    if (i > 0) results.Add("create", ms);
    Host::Close(c);
    WaitForBrowserExit();
  }

  Host::Control c = host.CreateControl(freshProfile());
  host.MakeDocument(c);
  Host::Complete(c, ILumiqEventsDispId::OnExecuteScript,
                 [&] { return c.control->ExecuteScript(Bstr(u"innerWidth + 'x' + innerHeight").Get()); });
  results.Info("viewport", nlohmann::json::parse(c.events->lastText, nullptr, false));
  Measure(results, "navigate", 3, rounds["navigate"], [&](int i) { Host::Navigate(c, PageUrl(o, i)); });

  Measure(results, "script", 20, rounds["script"], [&](int) {
    Host::Complete(c, ILumiqEventsDispId::OnExecuteScript, [&] { return c.control->ExecuteScript(Bstr(u"1").Get()); });
  });

  Bstr value;
  LONG error = -1;
  Measure(results, "dom_read", 20, rounds["dom_read"], [&](int) {
    c.document->RequestElementValueByIdSync(Bstr(u"name").Get(), value.ReleaseAndGetAddressOf(), &error);
    if (error != 0) Fail("RequestElementValueByIdSync: error " + std::to_string(error));
  });
  Measure(results, "dom_write", 20, rounds["dom_write"], [&](int i) {
    c.document->SetElementValueByIdSync(Bstr(u"name").Get(), Bstr::FromUtf8("value " + std::to_string(i)).Get(),
                                        &error);
    if (error != 0) Fail("SetElementValueByIdSync: error " + std::to_string(error));
  });
  c.document->RequestElementValueByIdSync(Bstr(u"name").Get(), value.ReleaseAndGetAddressOf(), &error);
  results.Info("dom_value", value.Utf8());

  const fs::path pdf = fs::path(o.work) / "lumiq.pdf", png = fs::path(o.work) / "lumiq.png";
  Measure(results, "pdf", 1, rounds["pdf"], [&](int) {
    Host::Complete(c, ILumiqEventsDispId::OnPrintToPdfCompleted,
                   [&] { return c.control->PrintToPdf(Bstr(pdf.u16string()).Get(), Bstr(kPaper).Get()); });
    if (c.events->lastResult != S_OK) Fail("PrintToPdf failed");
  });
  results.Info("pdf_bytes", fs::file_size(pdf));
  Measure(results, "screenshot", 2, rounds["screenshot"], [&](int) {
    Host::Complete(c, ILumiqEventsDispId::OnCapturePreviewCompleted, [&] {
      return c.control->CapturePreview(Bstr(png.u16string()).Get(), static_cast<TxCapturePreviewImageFormat>(0));
    });
    if (c.events->lastResult != S_OK) Fail("CapturePreview failed");
  });
  results.Info("png_bytes", fs::file_size(png));

  for (int megabytes : {1, 10}) {
    Host::Navigate(c, BigPageUrl(o, megabytes));
    const std::string figure = "html_" + std::to_string(megabytes) + "mb";
    Bstr html;
    Measure(results, figure, 1, rounds[figure], [&](int) {
      c.document->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error);
      if (error != 0) Fail("RequestCurrentHtmlSync: error " + std::to_string(error));
    });
    results.Info(figure + "_chars", html.Length());
  }
  Host::Close(c);
}

void RunMemory(Host& host, const Options& o, Results& results) {
  // Every control of a host shares one profile folder and so one browser, as hosts usually do.
  const fs::path profile = fs::path(o.work) / "profile-memory";
  std::vector<Host::Control> controls;
  for (int count : {1, 10}) {
    while (static_cast<int>(controls.size()) < count) {
      controls.push_back(host.CreateControl(profile));
      Host::Navigate(controls.back(), PageUrl(o, static_cast<int>(controls.size())));
    }
    PumpFor(std::chrono::seconds(2));
    RecordMemory(results, std::to_string(count));
  }
  for (auto& c : controls) Host::Close(c);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  // The control reads its machine settings from a registry file of this run only, logging off.
  fs::create_directories(fs::path(o.work) / "temp");
  const fs::path registry = fs::path(o.work) / "registry.reg";
  std::ofstream(registry, std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n\"LogMode\"=dword:00000000\r\n";
  setenv("LUMIQ_REGISTRY", registry.c_str(), 1);
  setenv("TMPDIR", (fs::path(o.work) / "temp").c_str(), 1);

  Host host;
  Results results("lumiq");
  if (o.mode == "memory")
    RunMemory(host, o, results);
  else
    RunTiming(host, o, results);
  results.Write(o.out);
  return 0;
}
