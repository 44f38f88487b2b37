// The test engine behaves as the engine does where the component relies on it: creation and events
// arrive through the queue, scripted refusals and missing versions answer as a failing engine would,
// and its library loads by file name as a loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>

#include "engine/EventCallback.h"
#include "platform/ole.h"
#include "platform/queue.h"
#include "tests/support/testengine/script.h"

// Drives the test engine directly through its COM interfaces, with no component in between, so a
// failure here points at the engine itself. Tests enter through the creation function declared
// here, and handlers run only when Pump drains the queue. CreateController chains the two
// asynchronous steps, environment and then controller, after which the web view is reachable
// through Script(). Script() is one shared object holding both the scripted answers and the record
// of what happened, so the fixture resets it around each test and a test sets it before the call
// it should affect.
extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(LPCWSTR, LPCWSTR, ICoreWebView2EnvironmentOptions*,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

namespace {

using lumiq::Callback;
using lumiq::testengine::Fire;
using lumiq::testengine::Script;

// Runs queued tasks until none is left, including those that running tasks post.
void Pump() {
  // The loop ends only after a pass that dispatched nothing, so a task that always posts a
  // successor would keep it here.
  while (lumiq::DispatchPendingMessages() > 0) {
  }
}

class TestEngine : public ::testing::Test {
 protected:
  void SetUp() override { Script().Reset(); }
  void TearDown() override {
    // Tasks still queued run before the script is cleared, so none is left over for the next test.
    Pump();
    Script().Reset();
  }

  // Requests an environment; the completion's error code once it arrived.
  HRESULT RequestEnvironment(std::optional<HRESULT>& completion, ComPtr<ICoreWebView2Environment>& environment) {
    // The return value is the immediate answer to the request, while completion and environment
    // are filled later from the queue. The handler captures both by reference, so the caller has
    // to keep them alive until it has pumped.
    return CreateCoreWebView2EnvironmentWithOptions(
        u"", u"/tmp/udf", nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT code, ICoreWebView2Environment* result) {
              completion = code;
              // Assigning to the ComPtr takes a reference of its own, which keeps the environment
              // alive after the handler returns.
              environment = result;
            })
            .Get());
  }

  // Returns an empty pointer when either step yields nothing. It uses EXPECT checks and an
  // explicit return because GoogleTest's ASSERT macros can't be used in a function that returns a
  // value.
  ComPtr<ICoreWebView2Controller> CreateController() {
    std::optional<HRESULT> completion;
    ComPtr<ICoreWebView2Environment> environment;
    EXPECT_EQ(RequestEnvironment(completion, environment), S_OK);
    // The environment exists only after this pump, and the controller request needs it. The
    // controller's own completion then takes a second pump.
    Pump();
    ComPtr<ICoreWebView2Controller> controller;
    EXPECT_TRUE(environment);
    if (!environment) return controller;
    environment->CreateCoreWebView2Controller(
        nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                     [&](HRESULT, ICoreWebView2Controller* result) { controller = result; })
                     .Get());
    Pump();
    return controller;
  }
};

TEST_F(TestEngine, EnvironmentCreationAnswersAsScripted) {
  struct Case {
    const char* name;
    HRESULT callResult;
    HRESULT completion;
    const char* failingMethod;
    HRESULT expectedReturn;
    // Empty means that no completion may arrive at all, which differs from one that arrives with a
    // failure code.
    std::optional<HRESULT> expectedCompletion;
  };
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // A refusal shows in the return value and has no completion. A failed completion follows a
  // request that returned S_OK, here with 0x80070002 for the missing file. The last row scripts a
  // failure without naming a code, which gives E_FAIL.
  const Case cases[] = {
      {"completes", S_OK, S_OK, nullptr, S_OK, S_OK},
      {"refused", E_ACCESSDENIED, S_OK, nullptr, E_ACCESSDENIED, std::nullopt},
      {"failed completion", S_OK, notFound, nullptr, S_OK, notFound},
      {"single call failure", S_OK, S_OK, "CreateCoreWebView2EnvironmentWithOptions", E_FAIL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script().Reset();
    Script().environmentCallResult = c.callResult;
    Script().environmentCompletion = c.completion;
    if (c.failingMethod) Script().Fail(c.failingMethod);

    std::optional<HRESULT> completion;
    ComPtr<ICoreWebView2Environment> environment;
    EXPECT_EQ(RequestEnvironment(completion, environment), c.expectedReturn);
    EXPECT_FALSE(completion.has_value()) << "a completion must never arrive during the request";
    Pump();
    // For the refused rows both sides are empty, so this also catches a completion that comes
    // late.
    EXPECT_EQ(completion, c.expectedCompletion);
    EXPECT_EQ(static_cast<bool>(environment), c.expectedCompletion == S_OK);
  }
}

TEST_F(TestEngine, CreationRecordsWhatTheEngineWasHanded) {
  ComPtr<ICoreWebView2Controller> controller = CreateController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(Script().creation.userDataFolder, u"/tmp/udf");
  // False because RequestEnvironment passes a null options pointer.
  EXPECT_FALSE(Script().creation.hadOptions);
  ComPtr<ICoreWebView2> webView;
  ASSERT_EQ(controller->get_CoreWebView2(webView.put()), S_OK);
  // The controller must hand out the very object the script exposes, since other tests reach the
  // web view through Script().
  EXPECT_EQ(webView, Script().webView);
  ComPtr<ICoreWebView2Settings> settings;
  EXPECT_EQ(webView->get_Settings(settings.put()), S_OK);
  EXPECT_TRUE(settings);
}

TEST_F(TestEngine, MissingVersionsAnswerNoInterface) {
  // Versions are marked one at a time. ICoreWebView2_13 derives from ICoreWebView2_12 and is still
  // answered below while 12 is hidden, so hiding a version doesn't cut off the later ones.
  Script().Hide<ICoreWebView2_12>();
  Script().Hide<ICoreWebView2Settings4>();
  ComPtr<ICoreWebView2Controller> controller = CreateController();
  ASSERT_TRUE(Script().webView);
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(Script().webView->get_Settings(settings.put()), S_OK);

  ComPtr<IUnknown> unknown;
  EXPECT_EQ(Script().webView->QueryInterface(IID_OF(ICoreWebView2_12), unknown.put_void()), E_NOINTERFACE);
  // COM requires a failed QueryInterface to leave the output pointer null, and callers may test
  // the pointer instead of the result.
  EXPECT_FALSE(unknown);
  EXPECT_FALSE(settings.try_query<ICoreWebView2Settings4>());
  // Versions not marked stay, older and newer alike.
  EXPECT_TRUE(Script().webView.try_query<ICoreWebView2_2>());
  EXPECT_TRUE(Script().webView.try_query<ICoreWebView2_13>());
  EXPECT_TRUE(settings.try_query<ICoreWebView2Settings3>());
}

TEST_F(TestEngine, DocumentScriptsAreListedUnderFreshIdentifiers) {
  ComPtr<ICoreWebView2Controller> controller = CreateController();
  ASSERT_TRUE(Script().webView);
  std::vector<std::u16string> ids;
  auto add = [&](const char16_t* source) {
    return Script().webView->AddScriptToExecuteOnDocumentCreated(
        source, Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&](HRESULT hr, LPCWSTR id) {
                  EXPECT_EQ(hr, S_OK);
                  // Stored as a string of its own, because the identifier's pointer is only good
                  // for the duration of the handler.
                  ids.emplace_back(id);
                }).Get());
  };
  ASSERT_EQ(add(u"first"), S_OK);
  ASSERT_EQ(add(u"second"), S_OK);
  // Both registrations complete here. The S_OK results above say only that the requests were
  // accepted, so ids is still empty until now.
  Pump();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  ASSERT_EQ(Script().webView->RemoveScriptToExecuteOnDocumentCreated(ids[0].c_str()), S_OK);
  ASSERT_EQ(Script().documentScripts.size(), 1u);
  // Removing the first identifier moves the second script to the front, which shows that the right
  // entry went.
  EXPECT_EQ(Script().documentScripts[0].second, u"second");
  // A null source is refused in the return value itself.
  EXPECT_EQ(add(nullptr), E_INVALIDARG);
}

TEST_F(TestEngine, ScriptedCallFailureAnswersItsResult) {
  // Set before creation, which still succeeds: a scripted failure concerns the named method only,
  // as the get_IsVisible call at the end confirms.
  Script().Fail("get_Settings", E_OUTOFMEMORY);
  ComPtr<ICoreWebView2Controller> controller = CreateController();
  ASSERT_TRUE(Script().webView);
  ComPtr<ICoreWebView2Settings> settings;
  EXPECT_EQ(Script().webView->get_Settings(settings.put()), E_OUTOFMEMORY);
  BOOL visible = FALSE;
  EXPECT_EQ(controller->get_IsVisible(&visible), S_OK);
}

TEST_F(TestEngine, FiredEventReachesSubscribersUntilRemoved) {
  ComPtr<ICoreWebView2Controller> controller = CreateController();
  ASSERT_TRUE(Script().webView);
  // Optional, so that an event that was never raised can be told apart from one with navigation id
  // 0.
  std::optional<UINT64> seen;
  EventRegistrationToken token{};
  ASSERT_EQ(Script().webView->add_NavigationCompleted(
                Callback<ICoreWebView2NavigationCompletedEventHandler>(
                    [&](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
                      EXPECT_EQ(sender, Script().webView.Get());
                      UINT64 id = 0;
                      args->get_NavigationId(&id);
                      seen = id;
                    })
                    .Get(),
                &token),
            S_OK);

  // The same argument object serves both firings, so the only difference between them is the
  // removed subscription.
  auto args = lumiq::testengine::MakeNavigationCompletedArgs({.navigationId = 26});
  ASSERT_TRUE(Fire(Script().webView.Get(), "NavigationCompleted", args.Get()));
  EXPECT_FALSE(seen.has_value()) << "fired events arrive through the queue";
  Pump();
  EXPECT_EQ(seen, 26u);

  // Cleared because the 26 from the first firing would otherwise look like a second delivery.
  seen.reset();
  ASSERT_EQ(Script().webView->remove_NavigationCompleted(token), S_OK);
  Fire(Script().webView.Get(), "NavigationCompleted", args.Get());
  Pump();
  EXPECT_FALSE(seen.has_value());
}

TEST_F(TestEngine, ClosedControllerSilencesItsWebView) {
  ComPtr<ICoreWebView2Controller> controller = CreateController();
  ASSERT_TRUE(Script().webView);
  int raised = 0;
  EventRegistrationToken token{};
  Script().webView->add_HistoryChanged(
      Callback<ICoreWebView2HistoryChangedEventHandler>([&](ICoreWebView2*, IUnknown*) { ++raised; }).Get(), &token);
  // The handler stays subscribed, so the silence that follows comes from closing the controller
  // and not from a removal.
  ASSERT_EQ(controller->Close(), S_OK);
  Fire(Script().webView.Get(), "HistoryChanged");
  Pump();
  EXPECT_EQ(raised, 0);
  // Calls fail as well as events: the result is the Win32 invalid state error wrapped as an
  // HRESULT, 0x8007139F.
  EXPECT_EQ(Script().webView->Navigate(u"https://example.test/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

TEST_F(TestEngine, NavigateRaisesTheNavigationSequence) {
  struct Case {
    bool cancel;
    std::vector<std::string> events;
    BOOL isSuccess;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
  };
  // Cancelling in NavigationStarting skips the four events in between, but NavigationCompleted
  // still ends the sequence and carries the failure.
  const Case cases[] = {
      {false,
       {"NavigationStarting", "SourceChanged", "ContentLoading", "HistoryChanged", "DOMContentLoaded",
        "NavigationCompleted"},
       TRUE,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {true, {"NavigationStarting", "NavigationCompleted"}, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel ? "cancelled" : "completed");
    Script().Reset();
    ComPtr<ICoreWebView2Controller> controller = CreateController();
    // DOMContentLoaded was added with ICoreWebView2_2, so the base interface isn't enough for the
    // subscriptions below.
    ComPtr<ICoreWebView2_2> webView = Script().webView.try_query<ICoreWebView2_2>();
    ASSERT_TRUE(webView);
    std::vector<std::string> events;
    // Neither TRUE nor FALSE, so the later comparison holds only if the completion handler has
    // written the value.
    BOOL isSuccess = -1;
    COREWEBVIEW2_WEB_ERROR_STATUS status{};
    // One token is overwritten by each subscription, which is enough because none of them is
    // removed.
    EventRegistrationToken t{};
    webView->add_NavigationStarting(Callback<ICoreWebView2NavigationStartingEventHandler>(
                                        [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                          events.push_back("NavigationStarting");
                                          args->put_Cancel(c.cancel);
                                        })
                                        .Get(),
                                    &t);
    // The generic parameters let one lambda fit handlers with different argument types. The name
    // is captured by value because the parameter is gone once record returns, while events is
    // captured by reference and must outlive the pump.
    auto record = [&](const char* name) { return [&events, name](auto*, auto*) { events.push_back(name); }; };
    webView->add_SourceChanged(Callback<ICoreWebView2SourceChangedEventHandler>(record("SourceChanged")).Get(), &t);
    webView->add_ContentLoading(Callback<ICoreWebView2ContentLoadingEventHandler>(record("ContentLoading")).Get(), &t);
    webView->add_HistoryChanged(Callback<ICoreWebView2HistoryChangedEventHandler>(record("HistoryChanged")).Get(), &t);
    webView->add_DOMContentLoaded(
        Callback<ICoreWebView2DOMContentLoadedEventHandler>(record("DOMContentLoaded")).Get(), &t);
    webView->add_NavigationCompleted(Callback<ICoreWebView2NavigationCompletedEventHandler>(
                                         [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                           events.push_back("NavigationCompleted");
                                           args->get_IsSuccess(&isSuccess);
                                           args->get_WebErrorStatus(&status);
                                         })
                                         .Get(),
                                     &t);

    ASSERT_EQ(webView->Navigate(u"https://example.test/page"), S_OK);
    // Navigate only queues its work, so not even NavigationStarting has been raised yet.
    EXPECT_TRUE(events.empty());
    Pump();
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(isSuccess, c.isSuccess);
    EXPECT_EQ(status, c.status);
  }
}

std::string BinFolder() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  // readlink writes no terminating zero, so its result gives the length. On failure the text is
  // empty, and so is the folder returned.
  std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
  // Cuts at the last slash: "/out/bin/tests" becomes "/out/bin".
  return exe.substr(0, exe.rfind('/'));
}

TEST_F(TestEngine, LoadsByFileNameAsLoaderLibrary) {
  const char* names[] = {kCreateCoreWebView2EnvironmentWithOptionsName, kCreateCoreWebView2EnvironmentName,
                         kGetAvailableCoreWebView2BrowserVersionStringName, kCompareBrowserVersionsName};
  struct Case {
    const char* folder;
    // Runs parallel to names, so entry i tells whether names[i] must be found. Reordering one
    // means reordering the other.
    bool exported[4];
  };
  // The partial library has the two creation functions but neither version function, which gives
  // the component a loader with missing procedures.
  const Case cases[] = {
      {"testengine", {true, true, true, true}},
      {"testloader_partial", {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string path = BinFolder() + "/" + c.folder + "/WebView2Loader.dll";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlsym(library, names[i]) != nullptr, c.exported[i]) << names[i];
    dlclose(library);
  }

  // The library found by path is the one this test links: the script it answers from is this one.
  void* library = dlopen((BinFolder() + "/testengine/WebView2Loader.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto version = reinterpret_cast<PFN_GetAvailableCoreWebView2BrowserVersionString>(
      dlsym(library, kGetAvailableCoreWebView2BrowserVersionStringName));
  // Written through the linked Script() and read back through the function pointer from dlsym. A
  // second copy of the library would have a script of its own and answer with another version.
  Script().browserVersion = u"1.2.3.4";
  LPWSTR text = nullptr;
  ASSERT_EQ(version(nullptr, &text), S_OK);
  // The caller owns the returned string, and Adopt takes it over so that it is freed with the
  // temporary.
  EXPECT_EQ(lumiq::CoTaskMemString::Adopt(text).Str(), u"1.2.3.4");
  dlclose(library);
}

}  // namespace
