// The control end to end as a host drives it: created through the library's class factory with the
// real engine runtime as its loader, on pages from a local HTTP server shown by Chromium.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

namespace lumiq {
namespace {

namespace fs = std::filesystem;
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
constexpr std::chrono::seconds kWait(60);

// Records the dispatch ids of the control's events, with their arguments in declared order.
class EventLog : public ComObject<EventLog, IDispatch> {
 public:
  struct Event {
    DISPID id;
    std::vector<Variant> args;
  };
  std::vector<Event> events;

  const Event* Find(DISPID id) const {
    for (const Event& e : events)
      if (e.id == id) return &e;
    return nullptr;
  }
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
    Event e{id, {}};
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) e.args.emplace_back(params->rgvarg[i - 1]);
    events.push_back(std::move(e));
    return S_OK;
  }
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr char kPage[] =
    "<!DOCTYPE html><html><head><title>End to end</title></head><body>"
    "<h1 id=\"heading\">Lumiq end to end</h1>"
    "<input id=\"name\" type=\"text\" value=\"initial value\">"
    "<textarea id=\"notes\">first notes</textarea>"
    "</body></html>";

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
    std::string pattern = (fs::temp_directory_path() / "lumiq-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "temp");
    fs::create_directories(root_ / "profile");
    fs::create_directories(root_ / "out");
    setenv("TMPDIR", (root_ / "temp").c_str(), 1);
    setenv("LUMIQ_REGISTRY", (root_ / "registry.reg").c_str(), 1);
    std::ofstream(root_ / "registry.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n\"LogMode\"=dword:00000002\r\n";
    server_.Serve("/page.html", std::string(kPage));

    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    ASSERT_NE(getClassObject_, nullptr);
    control_ = CreateObject<ILumiq>(CLSID_Lumiq);
    ASSERT_TRUE(control_);
    const fs::path loaderFolder = fs::path(LUMIQ_RUNTIME_LIBRARY).parent_path();
    ASSERT_EQ(control_->put_WebView2LoaderPath(Bstr(loaderFolder.u16string()).Get()), S_OK);
    ASSERT_EQ(control_->put_UserDataFolder(Bstr((root_ / "profile").u16string()).Get()), S_OK);

    log_ = EventLog::Make();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ILumiqEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(log_.Get(), &cookie), S_OK);

    LONG hr = -1, error = -1;
    ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
    ASSERT_EQ(error, 0) << Log();
    ASSERT_EQ(hr, S_OK) << Log();
  }

  void TearDown() override {
    document_ = nullptr;
    control_ = nullptr;
    log_ = nullptr;
    Pump();
    RestoreEnv("TMPDIR", savedTmp_);
    RestoreEnv("LUMIQ_REGISTRY", savedRegistry_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  template <class I>
  ComPtr<I> CreateObject(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject_(clsid, IID_OF(IClassFactory), factory.put_void()))) return nullptr;
    ComPtr<I> object;
    factory->CreateInstance(nullptr, IID_OF(I), object.put_void());
    return object;
  }

  // Navigates to the test page and waits until the sink has seen its completion.
  void NavigateToPage() {
    log_->events.clear();
    VARIANT_BOOL success = VARIANT_FALSE;
    TxWebErrorStatus status = static_cast<TxWebErrorStatus>(-1);
    LONG error = -1;
    ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(server_.Url("/page.html")).Get(), &success, &status, &error), S_OK);
    ASSERT_EQ(error, 0) << Log();
    ASSERT_EQ(success, VARIANT_TRUE) << Log();
    ASSERT_TRUE(PumpUntil([&] { return log_->Find(ILumiqEventsDispId::OnNavigationCompleted) != nullptr; }, kWait))
        << Log();
  }

  // A document bound to the control, as a host makes one.
  void MakeDocument() {
    document_ = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    ASSERT_TRUE(document_);
    ComPtr<IDispatch> browser;
    ASSERT_EQ(control_->QueryInterface(IID_IDispatch, browser.put_void()), S_OK);
    ASSERT_EQ(document_->BrowserDispatch(browser.Get()), S_OK);
  }

  static void Pump() {
    while (DispatchPendingMessages() > 0) {
    }
  }

  std::string Log() const { return ReadAll(root_ / "temp" / "Lumiq" / "Lumiq2.log"); }

  static void* handle_;
  std::optional<std::string> savedTmp_, savedRegistry_;
  test::HttpServer server_;
  GetClassObjectFn getClassObject_ = nullptr;
  fs::path root_;
  ComPtr<ILumiq> control_;
  ComPtr<EventLog> log_;
  ComPtr<ILumiqDocument> document_;
};

void* EndToEnd::handle_ = nullptr;

TEST_F(EndToEnd, NavigateSyncSucceedsAndRaisesTheNavigationEventsInOrder) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  const std::vector<std::pair<DISPID, std::string>> named = {
      {ILumiqEventsDispId::OnNavigationStarting, "NavigationStarting"},
      {ILumiqEventsDispId::OnContentLoading, "ContentLoading"},
      {ILumiqEventsDispId::OnSourceChanged, "SourceChanged"},
      {ILumiqEventsDispId::OnDOMContentLoaded, "DOMContentLoaded"},
      {ILumiqEventsDispId::OnNavigationCompleted, "NavigationCompleted"},
  };
  std::vector<std::string> order;
  for (const EventLog::Event& e : log_->events)
    for (const auto& [id, name] : named)
      if (e.id == id) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"NavigationStarting", "ContentLoading", "SourceChanged",
                                             "DOMContentLoaded", "NavigationCompleted"}));
  const EventLog::Event* completed = log_->Find(ILumiqEventsDispId::OnNavigationCompleted);
  ASSERT_TRUE(completed);
  ASSERT_EQ(completed->args.size(), 3u);
  EXPECT_EQ(completed->args[0].Get().vt, VT_BOOL);
  EXPECT_EQ(completed->args[0].Get().boolVal, VARIANT_TRUE);

  Bstr source;
  ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source.Utf8(), server_.Url("/page.html"));
}

TEST_F(EndToEnd, DocumentReadsWritesAndRereadsElementValues) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());

  Bstr value;
  LONG error = -1;
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"name").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), u"initial value");

  ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(u"name").Get(), Bstr(u"plain 'text' é").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"name").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), u"plain 'text' é");

  // A text field drops line breaks by itself; a text area keeps every character.
  std::u16string tricky = u"quote \" backslash \\ line\nbreak nul ";
  tricky.push_back(u'\0');
  tricky += u" end </script>";
  ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(u"notes").Get(), Bstr(tricky).Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"notes").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), tricky);

  VARIANT_BOOL exists = VARIANT_TRUE;
  error = -1;
  ASSERT_EQ(document_->RequestElementExistsByIdSync(Bstr(u"no-such-element").Get(), &exists, &error), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(error, 1);
  ASSERT_EQ(document_->RequestElementExistsByIdSync(Bstr(u"heading").Get(), &exists, &error), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
  EXPECT_EQ(error, 0);
}

TEST_F(EndToEnd, DocumentReturnsTheCurrentHtml) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  Bstr html;
  LONG error = -1;
  ASSERT_EQ(document_->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  const std::string text = html.Utf8();
  EXPECT_NE(text.find("<title>End to end</title>"), std::string::npos) << text;
  EXPECT_NE(text.find("<h1 id=\"heading\">Lumiq end to end</h1>"), std::string::npos) << text;
  EXPECT_NE(text.find("<textarea id=\"notes\">first notes</textarea>"), std::string::npos) << text;
}

TEST_F(EndToEnd, PrintToPdfWritesAPdfFile) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  const fs::path file = root_ / "out" / "page.pdf";
  ASSERT_EQ(control_->PrintToPdf(Bstr(file.u16string()).Get(), Bstr(u"").Get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return log_->Find(ILumiqEventsDispId::OnPrintToPdfCompleted) != nullptr; }, kWait))
      << Log();
  const EventLog::Event& done = *log_->Find(ILumiqEventsDispId::OnPrintToPdfCompleted);
  ASSERT_EQ(done.args.size(), 2u);
  EXPECT_EQ(done.args[0].Get().lVal, S_OK);
  EXPECT_EQ(done.args[1].Get().boolVal, VARIANT_TRUE);
  EXPECT_EQ(ReadAll(file).substr(0, 4), "%PDF");
}

TEST_F(EndToEnd, CapturePreviewWritesAPng) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  const fs::path file = root_ / "out" / "preview.png";
  ASSERT_EQ(control_->CapturePreview(Bstr(file.u16string()).Get(), static_cast<TxCapturePreviewImageFormat>(0)), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return log_->Find(ILumiqEventsDispId::OnCapturePreviewCompleted) != nullptr; }, kWait))
      << Log();
  EXPECT_EQ(log_->Find(ILumiqEventsDispId::OnCapturePreviewCompleted)->args.at(0).Get().lVal, S_OK);
  EXPECT_EQ(ReadAll(file).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace lumiq
