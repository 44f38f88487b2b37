// The runtime reached the way the control reaches it: the library loaded by file name and its four
// entry points resolved by their published names.
#include <dlfcn.h>

#include "tests/runtime/engine_fixture.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// Opens the library as it is constructed and never closes it. That is why a test can write
// Loader().Get(...): the temporary is gone by the next line, yet the function pointer it returned
// still points into a loaded library.
struct Loader {
  void* module = dlopen(LUMIQ_RUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F Get(const char* name) {
    // A failed load and a missing symbol both come back as null, so callers assert the pointer
    // before calling through it.
    return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
  }
};

TEST(Loader, ExportsTheFourEntryPointsAndNothingOfItsInsides) {
  Loader loader;
  ASSERT_TRUE(loader.module) << dlerror();
  for (const char* name : {kCreateCoreWebView2EnvironmentWithOptionsName, kCreateCoreWebView2EnvironmentName,
                           kGetAvailableCoreWebView2BrowserVersionStringName, kCompareBrowserVersionsName})
    EXPECT_TRUE(dlsym(loader.module, name)) << name;
  // The mangled name of an internal C++ function. Finding it would mean that the library exports
  // more than its published entry points.
  EXPECT_FALSE(dlsym(loader.module, "_ZN5lumiq7runtime17CreateEnvironmentERKNS0_18EnvironmentRequestEP58ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler"));
}

TEST(Loader, ComparesVersionsNumerically) {
  auto compare = Loader().Get<PFN_CompareBrowserVersions>(kCompareBrowserVersionsName);
  ASSERT_TRUE(compare);
  // The first pair tells numeric order from text order: as text "95" sorts after "156", as numbers
  // 95 < 156 gives -1. The last pair shows that missing parts count as zero, so 100 equals
  // 100.0.0.0.
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  } cases[] = {
      {u"95.0.1020.44", u"156.0.8078.149", -1},
      {u"156.0.8078.149", u"156.0.8078.149", 0},
      {u"156.1", u"156.0.9999.9", 1},
      {u"100", u"100.0.0.0", 0},
  };
  for (auto& c : cases) {
    // 7 is no valid outcome, so a call that returns S_OK without writing its result fails the
    // check below.
    int result = 7;
    EXPECT_EQ(compare(c.a, c.b, &result), S_OK);
    EXPECT_EQ(result, c.expected) << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b);
  }
  int result = 0;
  // A part that is not a number, or a null version, is an error and not a comparison result.
  EXPECT_EQ(compare(u"1.x", u"1.0", &result), E_INVALIDARG);
  EXPECT_EQ(compare(nullptr, u"1.0", &result), E_INVALIDARG);
}

TEST(Loader, ReportsTheInstalledBrowserVersionOrItsAbsence) {
  auto version = Loader().Get<PFN_GetAvailableCoreWebView2BrowserVersionString>(kGetAvailableCoreWebView2BrowserVersionStringName);
  ASSERT_TRUE(version);
  LPWSTR text = nullptr;
  ASSERT_EQ(version(nullptr, &text), S_OK);
  // rfind with position 0 can match only at the start, so this is a prefix test on the major
  // version. It needs a browser of major version 156 installed.
  EXPECT_EQ(Text(text).rfind("156.", 0), 0u);
  TempFolder empty;
  // An explicit folder is looked at by itself: an empty one gives "not found", even though the
  // call above has just found an installed browser.
  EXPECT_EQ(version(Utf8ToUtf16(empty.Path()).c_str(), &text), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(Loader, CreatesAWorkingWebViewThroughTheEntryPoint) {
  auto create = Loader().Get<PFN_CreateCoreWebView2EnvironmentWithOptions>(kCreateCoreWebView2EnvironmentWithOptionsName);
  ASSERT_TRUE(create);
  TempFolder folder;
  // E_PENDING marks "the handler has not run yet"; the wait below ends when the handler overwrites
  // it.
  HRESULT envResult = Engine::E_PENDING;
  ComPtr<ICoreWebView2Environment> environment;
  bool calledInside = true;
  ASSERT_EQ(create(nullptr, Utf8ToUtf16(folder.Path()).c_str(), nullptr,
                   Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>([&](HRESULT hr, ICoreWebView2Environment* env) {
                     envResult = hr;
                     environment = env;
                   }).Get()),
            S_OK);
  // Sampled before anything waits: the handler must not run inside the create call, but only
  // later, while WaitFor is running.
  calledInside = envResult != Engine::E_PENDING;
  EXPECT_FALSE(calledInside);
  ASSERT_TRUE(WaitFor([&] { return envResult != Engine::E_PENDING; }));
  ASSERT_EQ(envResult, S_OK);

  HRESULT controllerResult = Engine::E_PENDING;
  ComPtr<ICoreWebView2Controller> controller;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(
                nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([&](HRESULT hr, ICoreWebView2Controller* c) {
                           controllerResult = hr;
                           controller = c;
                         }).Get()),
            S_OK);
  ASSERT_TRUE(WaitFor([&] { return controllerResult != Engine::E_PENDING; }));
  ASSERT_EQ(controllerResult, S_OK);
  ComPtr<ICoreWebView2> view;
  ASSERT_EQ(controller->get_CoreWebView2(view.put()), S_OK);
  ComPtr<ICoreWebView2_13> newest;
  EXPECT_EQ(view.As(&newest), S_OK);
  // Script results arrive as JSON, so the quotes are part of the expected text. "function" shows
  // that the page has the messaging object.
  EXPECT_EQ(RunScript(view.Get(), "typeof chrome.webview.postMessage").json, "\"function\"");
  controller->Close();
}

}  // namespace
