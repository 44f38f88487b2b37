// An environment, controller and web view of the runtime on a fresh user data folder, and a log
// of the web view's navigation events as short texts, for tests that compare event sequences.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EventCallback.h"
#include "engine/WebView2.h"
#include "runtime/environment.h"
#include "tests/runtime/runtime_fixture.h"

namespace lumiq::test {

// Takes ownership of a string handed out by a getter and frees it when the function returns, so s
// must come from the COM task allocator and must not be used or passed here again.
inline std::string Text(LPWSTR s) {
  CoTaskMemString owned = CoTaskMemString::Adopt(s);
  return Utf16ToUtf8(owned.View());
}

// Members are destroyed in reverse order, so the interface pointers are released before folder
// goes. The callbacks below store this, so an Engine must not be moved while a creation is under
// way.
struct Engine {
  TempFolder folder;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2_2> webView;
  // E_PENDING marks a result that has not arrived yet; the waits below end as soon as the handler
  // overwrites it.
  HRESULT environmentResult = E_PENDING;
  HRESULT controllerResult = E_PENDING;
  static constexpr HRESULT E_PENDING = HR(0x8000000A);

  HRESULT CreateEnvironment(runtime::EnvironmentRequest request = {}) {
    // A caller that sets its own folder keeps it, which allows two engines to be given the same
    // one.
    if (request.userDataFolder.empty()) request.userDataFolder = folder.Path();
    HRESULT hr = runtime::CreateEnvironment(
        request, Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                     [this](HRESULT result, ICoreWebView2Environment* env) {
                       environmentResult = result;
                       environment = env;
                     })
                     .Get());
    // A request refused at once is returned directly, without waiting for the handler.
    if (FAILED(hr)) return hr;
    EXPECT_TRUE(WaitFor([&] { return environmentResult != E_PENDING; }));
    // If the wait gives up, this is still E_PENDING. That is a failure code, so Create stops there
    // and does not use an environment that never came.
    return environmentResult;
  }

  // Runs the whole chain from environment to controller to view, waiting after each asynchronous
  // step, and returns the first failure. The members are ready for use only after S_OK.
  HRESULT Create(runtime::EnvironmentRequest request = {}) {
    if (HRESULT hr = CreateEnvironment(request); FAILED(hr)) return hr;
    // The null argument is the parent window: the tests run the controller without one.
    HRESULT hr = environment->CreateCoreWebView2Controller(
        nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                     [this](HRESULT result, ICoreWebView2Controller* c) {
                       controllerResult = result;
                       controller = c;
                     })
                     .Get());
    if (FAILED(hr)) return hr;
    EXPECT_TRUE(WaitFor([&] { return controllerResult != E_PENDING; }));
    if (FAILED(controllerResult)) return controllerResult;
    ComPtr<ICoreWebView2> view;
    controller->get_CoreWebView2(view.put());
    // The controller hands out the first version of the interface, while the tests need the
    // second. If the query fails, webView stays empty and the caller gets E_NOINTERFACE.
    view.As(&webView);
    return webView ? S_OK : E_NOINTERFACE;
  }

  ~Engine() {
    // Tests may already have closed the controller themselves, so Close is then called a second
    // time here. The check covers an engine whose creation failed before there was a controller.
    if (controller) controller->Close();
  }
};

// Records the navigation events of a web view as "Starting <uri> #<id>", "ContentLoading #<id>",
// "SourceChanged new", "HistoryChanged", "DOMContentLoaded #<id>", "Completed ok|<status> #<id>".
struct NavigationLog {
  std::vector<std::string> events;
  // Cancels the next navigation only; the starting handler resets it as it uses it.
  bool cancelNext = false;
  // Counts completions of any outcome, so a waiter can tell a new one from those before it.
  int completed = 0;
  UINT64 lastId = 0;
  COREWEBVIEW2_WEB_ERROR_STATUS lastStatus = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  bool lastSuccess = false;

  // Every handler keeps a pointer to this log, and the token is overwritten by each registration
  // and then dropped, so the handlers are never removed. The log therefore has to stay in place
  // while the view can still raise events. Attaching it twice to one view would record each event
  // twice.
  void Attach(ICoreWebView2_2* view) {
    EventRegistrationToken token;
    view->add_NavigationStarting(Callback<ICoreWebView2NavigationStartingEventHandler>(
                                     [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                       LPWSTR uri = nullptr;
                                       UINT64 id = 0;
                                       args->get_Uri(&uri);
                                       args->get_NavigationId(&id);
                                       events.push_back("Starting " + Text(uri) + " #" + std::to_string(id));
                                       if (cancelNext) {
                                         // Reset before the cancel, so a navigation started later
                                         // runs through normally.
                                         cancelNext = false;
                                         args->put_Cancel(TRUE);
                                       }
                                     })
                                     .Get(),
                                 &token);
    view->add_ContentLoading(Callback<ICoreWebView2ContentLoadingEventHandler>(
                                 [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                   UINT64 id = 0;
                                   BOOL error = FALSE;
                                   args->get_NavigationId(&id);
                                   args->get_IsErrorPage(&error);
                                   // An error page gets a text of its own, so a sequence shows
                                   // whether the requested content or a replacement for it was
                                   // loaded.
                                   events.push_back(std::string(error ? "ErrorPageLoading" : "ContentLoading") + " #" +
                                                    std::to_string(id));
                                 })
                                 .Get(),
                             &token);
    view->add_SourceChanged(Callback<ICoreWebView2SourceChangedEventHandler>(
                                [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
                                  BOOL isNew = FALSE;
                                  args->get_IsNewDocument(&isNew);
                                  events.push_back(isNew ? "SourceChanged new" : "SourceChanged same");
                                })
                                .Get(),
                            &token);
    view->add_HistoryChanged(
        Callback<ICoreWebView2HistoryChangedEventHandler>([this](ICoreWebView2*, IUnknown*) { events.push_back("HistoryChanged"); })
            .Get(),
        &token);
    view->add_DOMContentLoaded(Callback<ICoreWebView2DOMContentLoadedEventHandler>(
                                   [this](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs* args) {
                                     UINT64 id = 0;
                                     args->get_NavigationId(&id);
                                     events.push_back("DOMContentLoaded #" + std::to_string(id));
                                   })
                                   .Get(),
                               &token);
    view->add_NavigationCompleted(Callback<ICoreWebView2NavigationCompletedEventHandler>(
                                      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                        BOOL ok = FALSE;
                                        args->get_IsSuccess(&ok);
                                        args->get_NavigationId(&lastId);
                                        args->get_WebErrorStatus(&lastStatus);
                                        lastSuccess = ok;
                                        // A failed navigation is written with the number of its
                                        // error status in place of ok, for example "Completed 9
                                        // #4" for status 9 and navigation 4.
                                        events.push_back(std::string("Completed ") +
                                                         (ok ? "ok" : std::to_string(static_cast<int>(lastStatus))) + " #" +
                                                         std::to_string(lastId));
                                        // Raised last, after the other fields are filled in,
                                        // because NavigateAndWait watches this counter and its
                                        // callers then read those fields.
                                        ++completed;
                                      })
                                      .Get(),
                                  &token);
  }

  // Navigates and waits for the navigation's completion.
  bool NavigateAndWait(ICoreWebView2* view, const std::string& url) {
    // Taken before Navigate, so completions from earlier navigations do not end the wait. Clearing
    // events leaves just what is recorded from this call on.
    int before = completed;
    events.clear();
    if (FAILED(view->Navigate(Utf8ToUtf16(url).c_str()))) return false;
    // True means that a navigation completed, not that it succeeded; a caller who cares has to
    // look at lastSuccess or lastStatus.
    return WaitFor([&] { return completed > before; });
  }
};

struct ScriptResult {
  // Stays false when the call is refused at once, which tells that case from an error reported by
  // the handler.
  bool done = false;
  HRESULT hr = S_OK;
  std::string json;
};

// Runs a script and waits for its answer. The json field holds the encoded value, so the string b
// arrives with its quotes and a number without them.
inline ScriptResult RunScript(ICoreWebView2* view, const std::string& script) {
  ScriptResult r;
  HRESULT hr = view->ExecuteScript(Utf8ToUtf16(script).c_str(),
                                   Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT e, LPCWSTR json) {
                                     r.done = true;
                                     r.hr = e;
                                     // A missing result gets a text that is not valid JSON, so it
                                     // cannot be confused with a script that returned null.
                                     r.json = json ? Utf16ToUtf8(json) : std::string("<none>");
                                   })
                                       .Get());
  if (FAILED(hr)) {
    r.hr = hr;
    return r;
  }
  // The handler fills r by reference, so the wait has to finish before r is returned. On a timeout
  // the script text is printed with the failure.
  EXPECT_TRUE(WaitFor([&] { return r.done; })) << script;
  return r;
}

}  // namespace lumiq::test
