// The document object's synchronous calls against the browser's own floor, in one run on one
// browser: RequestElementValueByIdSync on a loaded page against a direct DevTools Runtime.evaluate
// of the same expression on the same page, and RequestCurrentHtmlSync on pages of 1 MB and 10 MB
// against a direct evaluation of the page's outer HTML. The control is loaded the way hosts load
// it; pages come from a local HTTP server. Prints the median of each after a warm-up.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "engine/EventCallback.h"
#include "engine/WebView2.h"
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/queue.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/support/httpserver/httpserver.h"

// Under callgrind (LUMIQ_BENCH_CALLGRIND, see main) only the synchronous calls' rounds are counted.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

using namespace lumiq;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr auto kWait = std::chrono::seconds(120);
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// The host's event sink: the control wants one before it creates its engine; events are ignored.
class Sink : public ComObject<Sink, IDispatch> {
 public:
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Times `once` (which returns false on a failed round) warmUp + rounds times; microseconds.
std::vector<double> Measure(int warmUp, int rounds, const std::function<bool()>& once) {
  std::vector<double> samples;
  for (int i = 0; i < warmUp + rounds; ++i) {
    const auto t0 = Clock::now();
    if (!once()) {
      std::fprintf(stderr, "a round failed\n");
      std::exit(1);
    }
    const auto t1 = Clock::now();
    if (i >= warmUp) samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return samples;
}

// A page of about `bytes` bytes of HTML: numbered paragraphs.
std::string BigPage(std::size_t bytes) {
  std::string html = "<!DOCTYPE html><html><head><title>big</title></head><body>";
  const std::string filler(80, 'x');
  for (int n = 0; html.size() < bytes; ++n) html += "<p id=\"p" + std::to_string(n) + "\">" + filler + "</p>";
  return html + "</body></html>";
}

template <class I>
ComPtr<I> Create(GetClassObjectFn getClassObject, REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  if (FAILED(getClassObject(clsid, IID_OF(IClassFactory), factory.put_void()))) return nullptr;
  ComPtr<I> object;
  factory->CreateInstance(nullptr, IID_OF(I), object.put_void());
  return object;
}

bool Navigate(ILumiq* control, const std::string& url) {
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  LONG error = -1;
  HRESULT hr = control->NavigateSync(Bstr::FromUtf8(url).Get(), &success, &status, &error);
  if (SUCCEEDED(hr) && error == 0 && success == VARIANT_TRUE) return true;
  std::printf("navigation to %s failed: hr %08x, error %ld, success %d, status %d\n", url.c_str(),
              static_cast<unsigned>(hr), static_cast<long>(error), success, static_cast<int>(status));
  return false;
}

// One Runtime.evaluate of expression straight on the engine's web view, by value.
bool Evaluate(ICoreWebView2* view, std::u16string_view expression, std::size_t* resultSize = nullptr) {
  bool done = false;
  HRESULT result = E_FAIL;
  std::u16string params = u"{\"expression\":\"" + std::u16string(expression) + u"\",\"returnByValue\":true}";
  HRESULT hr = view->CallDevToolsProtocolMethod(
      u"Runtime.evaluate", params.c_str(),
      Callback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([&](HRESULT r, LPCWSTR json) {
        result = r;
        if (resultSize) *resultSize = json ? std::char_traits<char16_t>::length(json) : 0;
        done = true;
      }).Get());
  return SUCCEEDED(hr) && PumpUntil([&] { return done; }, kWait) && SUCCEEDED(result);
}

void Report(const char* what, const std::vector<double>& samples) {
  std::printf("%-58s median %10.1f us  (%zu rounds)\n", what, Median(samples), samples.size());
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "lumiq-scripting-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::puts("no temporary folder"), 1;
  const fs::path root = pattern;
  fs::create_directories(root / "temp");
  setenv("TMPDIR", (root / "temp").c_str(), 1);
  // No registry file: the log stays off, as on a machine without the setting.
  setenv("LUMIQ_REGISTRY", (root / "registry.reg").c_str(), 1);

  test::HttpServer server;
  server.Serve("/page.html", "<!DOCTYPE html><html><body><input id=\"user\" value=\"abc\"></body></html>");
  server.Serve("/1mb.html", BigPage(1 << 20));
  server.Serve("/10mb.html", BigPage(10 << 20));

  void* library = dlopen((ExecutablePath().parent_path() / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::printf("%s\n", dlerror()), 1;
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(library, "DllGetClassObject"));
  {
    ComPtr<ILumiq> control = Create<ILumiq>(getClassObject, CLSID_Lumiq);
    if (!control) return std::puts("no control"), 1;
    control->put_WebView2LoaderPath(Bstr(fs::path(LUMIQ_RUNTIME_LIBRARY).parent_path().u16string()).Get());
    control->put_UserDataFolder(Bstr((root / "profile").u16string()).Get());
    // A 10 MB page takes longer to load than the default wait of the control's synchronous members.
    control->put_SynchronousTimeOut(900000);
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ComPtr<Sink> sink = Sink::Make();
    control->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    container->FindConnectionPoint(DIID_ILumiqEvents, point.put());
    point->Advise(sink.Get(), &cookie);
    LONG hr = -1, error = -1;
    control->CreateWebViewSync(&hr, &error);
    if (hr != S_OK || error != 0) return std::printf("no web view (%ld, %ld)\n", static_cast<long>(hr), static_cast<long>(error)), 1;

    ComPtr<IUnknown> unknown;
    ComPtr<ICoreWebView2> view;
    control->get_DefaultInterface(unknown.put());
    if (unknown) unknown->QueryInterface(IID_OF(ICoreWebView2), view.put_void());
    ComPtr<ILumiqDocument> document = Create<ILumiqDocument>(getClassObject, CLSID_LumiqDocument);
    ComPtr<IDispatch> browser;
    control->QueryInterface(IID_IDispatch, browser.put_void());
    if (!view || !document || FAILED(document->BrowserDispatch(browser.Get()))) return std::puts("no document"), 1;
    document->put_SynchronousTimeOut(900000);

    if (!Navigate(control.Get(), server.Url("/page.html"))) return 1;
    const Bstr id(u"user");
    auto sync = [&] {
      Bstr value;
      LONG e = -1;
      return SUCCEEDED(document->RequestElementValueByIdSync(id.Get(), value.ReleaseAndGetAddressOf(), &e)) && e == 0 &&
             value.View() == u"abc";
    };
    auto direct = [&] { return Evaluate(view.Get(), u"document.getElementById('user').value"); };
    // LUMIQ_BENCH_CALLGRIND=N: N synchronous reads, then N synchronous writes of the same value,
    // each counted on its own (valgrind --tool=callgrind --collect-atstart=no writes one file per
    // member), and nothing else; the instruction counts do not depend on the machine's load.
    if (const char* counted = getenv("LUMIQ_BENCH_CALLGRIND")) {
      const Bstr same(u"abc");
      auto write = [&] {
        LONG e = -1;
        return SUCCEEDED(document->SetElementValueByIdSync(id.Get(), same.Get(), &e)) && e == 0;
      };
      const int n = std::atoi(counted);
      for (const auto& [name, once] : {std::pair<const char*, std::function<bool()>>{"read", sync}, {"write", write}}) {
        for (int i = 0; i < 20; ++i)
          if (!once()) return std::puts("a warm-up round failed"), 1;
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < n; ++i)
          if (!once()) return std::puts("a round failed"), 1;
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(name);
      }
    } else {
      // Alternating blocks, so that both see the same machine load.
      std::vector<double> syncSamples, directSamples;
      for (int block = 0; block < 4; ++block) {
        auto a = Measure(block == 0 ? 50 : 5, 100, sync);
        auto b = Measure(block == 0 ? 50 : 5, 100, direct);
        syncSamples.insert(syncSamples.end(), a.begin(), a.end());
        directSamples.insert(directSamples.end(), b.begin(), b.end());
      }
      Report("RequestElementValueByIdSync", syncSamples);
      Report("direct Runtime.evaluate of the same expression", directSamples);

      for (const auto& [path, label] :
           {std::pair<const char*, const char*>{"/1mb.html", "1 MB"}, {"/10mb.html", "10 MB"}}) {
        if (!Navigate(control.Get(), server.Url(path))) return 1;
        std::size_t htmlSize = 0;
        auto html = [&] {
          Bstr text;
          LONG e = -1;
          bool ok = SUCCEEDED(document->RequestCurrentHtmlSync(text.ReleaseAndGetAddressOf(), &e)) && e == 0;
          htmlSize = text.Length();
          return ok;
        };
        auto outer = [&] { return Evaluate(view.Get(), u"document.documentElement.outerHTML"); };
        const int rounds = std::string(path) == "/10mb.html" ? 5 : 15;
        auto htmlSamples = Measure(1, rounds, html);
        auto outerSamples = Measure(1, rounds, outer);
        std::printf("%s page, outer HTML of %zu characters\n", label, htmlSize);
        Report((std::string("  RequestCurrentHtmlSync, ") + label).c_str(), htmlSamples);
        Report((std::string("  direct Runtime.evaluate of outerHTML, ") + label).c_str(), outerSamples);
      }
    }
    document = nullptr;
    view = nullptr;
    unknown = nullptr;
    point->Unadvise(cookie);
    control = nullptr;
    while (DispatchPendingMessages() > 0) {
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
