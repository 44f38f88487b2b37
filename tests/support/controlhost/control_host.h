// A host of the control for browser tests: loads the control library the way hosts do, creates the
// control through its class factory with the real engine runtime as its loader, listens to its
// events, and serves pages from a local HTTP server. Each test gets its own temporary folder with
// its own registry file, profile and log.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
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

namespace lumiq::test {

namespace hostfs = std::filesystem;
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
inline constexpr std::chrono::seconds kBrowserWait(60);

// Records the dispatch ids of an event interface's calls, with their arguments in declared order.
// By-reference arguments are recorded as the references; `onEvent` may write through them.
class EventLog : public ComObject<EventLog, IDispatch> {
 public:
  struct Event {
    DISPID id;
    std::vector<Variant> args;
  };
  std::vector<Event> events;
  IID eventInterface = DIID_ILumiqEvents;
  std::function<void(DISPID, DISPPARAMS*)> onEvent;
  // When set and false for an id, that event is recorded without its arguments, so the log holds
  // no reference to the objects it carried (a test can then see them go when the event returns).
  std::function<bool(DISPID)> keepArgs;

  const Event* Find(DISPID id) const {
    for (const Event& e : events)
      if (e.id == id) return &e;
    return nullptr;
  }
  size_t Count(DISPID id) const {
    size_t n = 0;
    for (const Event& e : events) n += e.id == id ? 1 : 0;
    return n;
  }
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != eventInterface) return false;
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
    if (onEvent) onEvent(id, params);
    Event e{id, {}};
    const bool keep = !keepArgs || keepArgs(id);
    for (UINT i = keep && params ? params->cArgs : 0; i > 0; --i) e.args.emplace_back(params->rgvarg[i - 1]);
    events.push_back(std::move(e));
    return S_OK;
  }
};

inline std::string ReadFileText(const hostfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Connects `sink` to `source`'s connection point for `iid`.
inline HRESULT AdviseSink(IUnknown* source, REFIID iid, IDispatch* sink) {
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(iid, point.put());
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  return point->Advise(sink, &cookie);
}

inline void PumpPending() {
  while (DispatchPendingMessages() > 0) {
  }
}

// The fixture. Derived fixtures may set `createOnSetUp_ = false` in their constructor to create the
// web view themselves (after changing settings, say).
class ControlHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!handle_)
      handle_ = dlopen((ExecutablePath().parent_path() / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }

  static void RestoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  void SetUp() override {
    ASSERT_NE(handle_, nullptr);
    savedTmp_ = GetEnvironmentVariable("TMPDIR");
    savedRegistry_ = GetEnvironmentVariable("LUMIQ_REGISTRY");
    std::string pattern = (hostfs::temp_directory_path() / "lumiq-host-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    hostfs::create_directories(root_ / "temp");
    hostfs::create_directories(root_ / "profile");
    hostfs::create_directories(root_ / "out");
    setenv("TMPDIR", (root_ / "temp").c_str(), 1);
    setenv("LUMIQ_REGISTRY", (root_ / "registry.reg").c_str(), 1);
    std::ofstream(root_ / "registry.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n\"LogMode\"=dword:00000002\r\n";

    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    ASSERT_NE(getClassObject_, nullptr);
    control_ = CreateObject<ILumiq>(CLSID_Lumiq);
    ASSERT_TRUE(control_);
    const hostfs::path loaderFolder = LoaderFolder();
    ASSERT_EQ(control_->put_WebView2LoaderPath(Bstr(loaderFolder.u16string()).Get()), S_OK);
    ASSERT_EQ(control_->put_UserDataFolder(Bstr((root_ / "profile").u16string()).Get()), S_OK);

    log_ = EventLog::Make();
    ASSERT_EQ(AdviseSink(control_.Get(), DIID_ILumiqEvents, log_.Get()), S_OK);
    // A loaded test machine may need far longer than the default five seconds to start a browser
    // or answer; tests of the time-out itself set their own value. Set after connecting the sink,
    // which applies the global defaults.
    ASSERT_EQ(control_->put_SynchronousTimeOut(60000), S_OK);
    if (createOnSetUp_) {
      ASSERT_NO_FATAL_FAILURE(CreateWebView());
    }
  }

  void TearDown() override {
    document_ = nullptr;
    control_ = nullptr;
    log_ = nullptr;
    PumpPending();
    RestoreEnv("TMPDIR", savedTmp_);
    RestoreEnv("LUMIQ_REGISTRY", savedRegistry_);
    std::error_code ec;
    hostfs::remove_all(root_, ec);
  }

  void CreateWebView() {
    LONG hr = -1, error = -1;
    ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
    ASSERT_EQ(error, 0) << Log();
    ASSERT_EQ(hr, S_OK) << Log();
  }

  // The folder the control loads its engine from: the real engine runtime, unless a derived fixture
  // hands it another loader (the test engine, say). Called in SetUp once root_ exists.
  virtual hostfs::path LoaderFolder() { return hostfs::path(LUMIQ_RUNTIME_LIBRARY).parent_path(); }

  template <class I>
  ComPtr<I> CreateObject(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject_(clsid, IID_OF(IClassFactory), factory.put_void()))) return nullptr;
    ComPtr<I> object;
    factory->CreateInstance(nullptr, IID_OF(I), object.put_void());
    return object;
  }

  // Navigates with NavigateSync and waits until the sink has seen the completion.
  void NavigateTo(const std::string& url) {
    log_->events.clear();
    VARIANT_BOOL success = VARIANT_FALSE;
    TxWebErrorStatus status = static_cast<TxWebErrorStatus>(-1);
    LONG error = -1;
    ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(url).Get(), &success, &status, &error), S_OK);
    ASSERT_EQ(error, 0) << Log();
    ASSERT_EQ(success, VARIANT_TRUE) << Log();
    ASSERT_TRUE(WaitForEvent(ILumiqEventsDispId::OnNavigationCompleted)) << Log();
  }

  // Serves `html` at `path` and navigates there.
  void ShowPage(const std::string& path, const std::string& html) {
    server_.Serve(path, html);
    NavigateTo(server_.Url(path));
  }

  bool WaitForEvent(DISPID id, std::chrono::milliseconds limit = kBrowserWait) {
    return PumpUntil([&] { return log_->Find(id) != nullptr; }, limit);
  }

  // A document bound to the control, as a host makes one.
  void MakeDocument() {
    document_ = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    ASSERT_TRUE(document_);
    ComPtr<IDispatch> browser;
    ASSERT_EQ(control_->QueryInterface(IID_IDispatch, browser.put_void()), S_OK);
    ASSERT_EQ(document_->BrowserDispatch(browser.Get()), S_OK);
  }

  std::string Log() const { return ReadFileText(root_ / "temp" / "Lumiq" / "Lumiq2.log"); }

  static inline void* handle_ = nullptr;
  bool createOnSetUp_ = true;
  std::optional<std::string> savedTmp_, savedRegistry_;
  HttpServer server_;
  GetClassObjectFn getClassObject_ = nullptr;
  hostfs::path root_;
  ComPtr<ILumiq> control_;
  ComPtr<EventLog> log_;
  ComPtr<ILumiqDocument> document_;
};

}  // namespace lumiq::test
