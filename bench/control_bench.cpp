// The control's synchronous members, timed as a host sees them (wall time of the call), with the
// control loaded the way hosts load it:
//   - CreateWebViewSync with the real engine: cold (a browser of its own per round) and warm (the
//     browser already runs for the same user data folder, a new page per control);
//   - NavigateSync to a page of a local HTTP server;
//   - NavigateSync with the scripted test engine, whose completion is queued at once: what the
//     control's own wait costs on top of the engine.
// The engine's loader library is loaded once per process, so the scripted part runs in a second
// process of this program (argument --scripted). Prints medians.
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
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/queue.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// The host's event sink: the control wants one before it creates its engine; events are ignored.
class Sink : public ComObject<Sink, IDispatch> {
 public:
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
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "control_bench: %s\n", what);
  std::exit(1);
}

// Times `once` warmUp + rounds times; milliseconds of the measured rounds. A failed round ends the
// program: a figure from failed calls means nothing.
std::vector<double> Measure(int warmUp, int rounds, const std::function<bool()>& once) {
  std::vector<double> samples;
  for (int i = 0; i < warmUp + rounds; ++i) {
    const auto t0 = Clock::now();
    if (!once()) Fail("a round failed");
    const auto t1 = Clock::now();
    if (i >= warmUp) samples.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return samples;
}

void Report(const char* what, const std::vector<double>& samples) {
  auto sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%-52s median %9.3f ms  (min %9.3f, max %9.3f, %zu rounds)\n", what, Median(samples),
              sorted.empty() ? 0 : sorted.front(), sorted.empty() ? 0 : sorted.back(), samples.size());
}

// One process's control library and the controls it makes.
class Host {
 public:
  explicit Host(const fs::path& loaderFolder) : loaderFolder_(loaderFolder) {
    library_ = dlopen((ExecutablePath().parent_path() / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) Fail(dlerror());
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(library_, "DllGetClassObject"));
    if (!getClassObject_) Fail("no DllGetClassObject");
  }

  // A control with its sink connected and the engine not created yet.
  ComPtr<ILumiq> NewControl(const fs::path& userDataFolder) {
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject_(CLSID_Lumiq, IID_OF(IClassFactory), factory.put_void()))) Fail("no class factory");
    ComPtr<ILumiq> control;
    factory->CreateInstance(nullptr, IID_OF(ILumiq), control.put_void());
    if (!control) Fail("no control");
    control->put_WebView2LoaderPath(Bstr(loaderFolder_.u16string()).Get());
    control->put_UserDataFolder(Bstr(userDataFolder.u16string()).Get());
    control->put_SynchronousTimeOut(900000);
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    control->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    container->FindConnectionPoint(DIID_ILumiqEvents, point.put());
    if (FAILED(point->Advise(sink_.Get(), &cookie))) Fail("no connection");
    return control;
  }

 private:
  fs::path loaderFolder_;
  void* library_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  ComPtr<Sink> sink_ = Sink::Make();
};

bool CreateWebView(ILumiq* control) {
  LONG hr = -1, error = -1;
  return SUCCEEDED(control->CreateWebViewSync(&hr, &error)) && error == 0 && hr == S_OK;
}

bool Navigate(ILumiq* control, const std::string& url) {
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  LONG error = -1;
  return SUCCEEDED(control->NavigateSync(Bstr::FromUtf8(url).Get(), &success, &status, &error)) && error == 0 &&
         success == VARIANT_TRUE;
}

void Drain() {
  while (DispatchPendingMessages() > 0) {
  }
}

int RunBrowser(const fs::path& root) {
  Host host(fs::path(LUMIQ_RUNTIME_LIBRARY).parent_path());

  // Cold: each round starts a browser for a user data folder of its own, and ends it afterwards.
  std::vector<double> cold;
  for (int i = 0; i < 3; ++i) {
    ComPtr<ILumiq> control = host.NewControl(root / ("cold" + std::to_string(i)));
    const auto t0 = Clock::now();
    if (!CreateWebView(control.Get())) Fail("no cold web view");
    cold.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    control->CloseBrowserProcess();
    control = nullptr;
    Drain();
  }

  // Warm: one control keeps the browser of the shared folder running; each round makes a control
  // of its own whose creation only opens a page.
  ComPtr<ILumiq> keeper = host.NewControl(root / "warm");
  if (!CreateWebView(keeper.Get())) Fail("no web view");
  std::vector<double> warm;
  for (int i = 0; i < 12; ++i) {
    ComPtr<ILumiq> control = host.NewControl(root / "warm");
    const auto t0 = Clock::now();
    if (!CreateWebView(control.Get())) Fail("no warm web view");
    const auto t1 = Clock::now();
    if (i >= 2) warm.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    control = nullptr;
    Drain();
  }

  test::HttpServer server;
  server.Serve("/page.html",
               "<!DOCTYPE html><html><head><title>bench</title></head><body><p>a small local page</p></body></html>");
  int n = 0;
  const auto navigate =
      Measure(5, 50, [&] { return Navigate(keeper.Get(), server.Url("/page.html") + "?n=" + std::to_string(++n)); });

  Report("CreateWebViewSync, cold (browser start included)", cold);
  Report("CreateWebViewSync, warm (browser running)", warm);
  Report("NavigateSync to a local page", navigate);
  keeper->CloseBrowserProcess();
  keeper = nullptr;
  Drain();
  return 0;
}

int RunScripted(const fs::path& root) {
  const fs::path loader = root / "loader";
  fs::create_directories(loader);
  fs::create_symlink(LUMIQ_TEST_ENGINE_FILE, loader / "WebView2Loader.so");
  Host host(loader);
  ComPtr<ILumiq> control = host.NewControl(root / "scripted");
  if (!CreateWebView(control.Get())) Fail("no scripted web view");
  int n = 0;
  const auto samples = Measure(100, 2000, [&] {
    return Navigate(control.Get(), "https://example.test/" + std::to_string(++n));
  });
  Report("NavigateSync, completion queued at once", samples);
  control = nullptr;
  Drain();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool scripted = argc > 1 && std::string(argv[1]) == "--scripted";
  std::string pattern = (fs::temp_directory_path() / "lumiq-control-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("no temporary folder");
  const fs::path root = pattern;
  fs::create_directories(root / "temp");
  setenv("TMPDIR", (root / "temp").c_str(), 1);
  // No registry file: the log stays off, as on a machine without the setting.
  setenv("LUMIQ_REGISTRY", (root / "registry.reg").c_str(), 1);
  int result = scripted ? RunScripted(root) : RunBrowser(root);
  if (!scripted && result == 0) {
    std::fflush(stdout);
    result = std::system((std::string("'") + argv[0] + "' --scripted").c_str()) == 0 ? 0 : 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return result;
}
