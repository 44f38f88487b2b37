/*
 * Drives the engine through its WebView2 interfaces and checks what a host sees: script results,
 * messages, settings, process failures, permissions, muting and keys. Handlers write into locals
 * of the test, and WaitFor pumps the thread's queue until they hold what is expected, so handlers
 * are added before the action that triggers them. WebViewTest gives each of its tests an Engine of
 * its own. The unnamed namespace is reopened several times but stays the same one within the file,
 * so later tests still see that class.
 */
#include <signal.h>

#include "runtime/versions.h"
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

TEST(WebViewCreation, EnvironmentReportsTheBrowserVersion) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  LPWSTR version = nullptr;
  ASSERT_EQ(engine.environment->get_BrowserVersionString(&version), S_OK);
  // The expected version is read from the executable, so the test holds for whichever browser is
  // installed.
  std::string expected;
  ASSERT_EQ(runtime::ReadBrowserVersion(runtime::kDefaultBrowserExecutable, &expected), S_OK);
  EXPECT_EQ(Text(version), expected);
}

// The first case points at a folder without a browser; the second leaves the folder empty and asks
// for version 9999, above the installed one. Both must give the same error and leave no
// environment behind.
TEST(WebViewCreation, FailsForAMissingBrowserOrOneOlderThanRequired) {
  TempFolder emptyFolder;
  struct Case {
    runtime::EnvironmentRequest request;
    HRESULT expected;
  } cases[] = {
      {{emptyFolder.Path(), "", "", "", ""}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {{"", "", "", "", "9999.0.0.0"}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  for (auto& c : cases) {
    Engine engine;
    EXPECT_EQ(engine.CreateEnvironment(c.request), c.expected) << c.request.targetVersion;
    EXPECT_FALSE(engine.environment);
  }
}

class WebViewTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so tests can use the engine without
  // checking it.
  void SetUp() override { ASSERT_EQ(engine.Create(), S_OK); }
  Engine engine;
};

// The answer is JSON text: a string keeps its quotes, and undefined becomes null. A promise is not
// awaited, so Promise.resolve(5) gives {} and not 5. Code that needs a promise's value has to post
// it as a message.
TEST_F(WebViewTest, ExecuteScriptAnswersJsonText) {
  struct Case {
    const char* script;
    const char* json;
  } cases[] = {
      {"1 + 1", "2"},
      {"'text'", "\"text\""},
      {"undefined", "null"},
      {"({b: 1, a: [true, null, 'x']})", "{\"b\":1,\"a\":[true,null,\"x\"]}"},
      {"Promise.resolve(5)", "{}"},
      // Values whose text is copied from the answer and values the answer is parsed for read alike.
      {"0.5", "0.5"},
      {"-0", "null"},
      {"[-12, 'a\"b\\\\c\\n\\u00e9']", "[-12,\"a\\\"b\\\\c\\n\xc3\xa9\"]"},
  };
  for (auto& c : cases) {
    ScriptResult r = RunScript(engine.webView.Get(), c.script);
    EXPECT_EQ(r.hr, S_OK) << c.script;
    EXPECT_EQ(r.json, c.json) << c.script;
  }
}

// Two ways to fail: a script that throws is accepted and fails through its result, while a null
// script is refused by the call itself.
TEST_F(WebViewTest, ThrowingScriptFailsWithNull) {
  ScriptResult r = RunScript(engine.webView.Get(), "throw new Error('boom')");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(engine.webView->ExecuteScript(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(WebViewTest, WebMessagesTravelBothWays) {
  // Pairs of the source address and the message as JSON text.
  std::vector<std::pair<std::string, std::string>> received;
  EventRegistrationToken token;
  engine.webView->add_WebMessageReceived(
      Callback<ICoreWebView2WebMessageReceivedEventHandler>([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr, json = nullptr;
        args->get_Source(&source);
        args->get_WebMessageAsJson(&json);
        received.emplace_back(Text(source), Text(json));
      }).Get(),
      &token);
  HttpServer server;
  // The page adds its listener before it posts 'ready', so once the host has that message its own
  // posts will find the listener.
  server.Serve("/echo", R"(<script>
    chrome.webview.addEventListener('message', e => chrome.webview.postMessage({echo: e.data}));
    chrome.webview.postMessage('ready');
  </script>)");
  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/echo")));
  ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], std::make_pair(server.Url("/echo"), std::string("\"ready\"")));

  // A string post reaches the page as a string, so its quotes come back escaped inside the echo.
  // The JSON post below reaches it as an object, and its echo holds an object.
  ASSERT_EQ(engine.webView->PostWebMessageAsString(u"hi \"there\""), S_OK);
  ASSERT_EQ(engine.webView->PostWebMessageAsJson(u"{\"n\":[1,2]}"), S_OK);
  ASSERT_TRUE(WaitFor([&] { return received.size() == 3; }));
  EXPECT_EQ(received[1].second, R"({"echo":"hi \"there\""})");
  EXPECT_EQ(received[2].second, R"({"echo":{"n":[1,2]}})");
  // Broken JSON is refused at once and not sent to the page.
  EXPECT_EQ(engine.webView->PostWebMessageAsJson(u"{not json"), E_INVALIDARG);
}

TEST_F(WebViewTest, DevToolsMethodsAndEventsPassThrough) {
  std::string answer;
  HRESULT answerHr = Engine::E_PENDING;
  // Makes an asynchronous call look like a plain one. A call that is refused returns its error
  // without waiting for the handler; otherwise the handler's result is returned. Resetting
  // answerHr first keeps an earlier result from ending the wait.
  auto call = [&](const char16_t* method, const char16_t* params) {
    answerHr = Engine::E_PENDING;
    HRESULT hr = engine.webView->CallDevToolsProtocolMethod(
        method, params, Callback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([&](HRESULT e, LPCWSTR json) {
                          answerHr = e;
                          answer = Utf16ToUtf8(json);
                        }).Get());
    if (FAILED(hr)) return hr;
    EXPECT_TRUE(WaitFor([&] { return answerHr != Engine::E_PENDING; }));
    return answerHr;
  };
  ASSERT_EQ(call(u"Runtime.evaluate", u"{\"expression\":\"3*3\",\"returnByValue\":true}"), S_OK);
  EXPECT_NE(answer.find("\"value\":9"), std::string::npos) << answer;
  // The parameters are valid JSON, so the unknown method is for the browser to reject; its error
  // text arrives in the answer.
  EXPECT_TRUE(FAILED(call(u"No.suchMethod", u"{}")));
  EXPECT_NE(answer.find("message"), std::string::npos);
  EXPECT_EQ(call(u"Runtime.evaluate", u"{broken"), E_INVALIDARG);

  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  // A receiver stands for one event name. The test sends no Runtime.enable itself, so the event
  // has to arrive without the host asking for it.
  ASSERT_EQ(engine.webView->GetDevToolsProtocolEventReceiver(u"Runtime.consoleAPICalled", receiver.put()), S_OK);
  std::string event;
  EventRegistrationToken token;
  receiver->add_DevToolsProtocolEventReceived(
      Callback<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
            LPWSTR json = nullptr;
            args->get_ParameterObjectAsJson(&json);
            event = Text(json);
          })
          .Get(),
      &token);
  RunScript(engine.webView.Get(), "console.log('from the page')");
  ASSERT_TRUE(WaitFor([&] { return !event.empty(); }));
  EXPECT_NE(event.find("from the page"), std::string::npos);
}

TEST_F(WebViewTest, SettingsReachThePage) {
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(engine.webView->get_Settings(settings.put()), S_OK);
  ComPtr<ICoreWebView2Settings2> settings2;
  ASSERT_EQ(settings.As(&settings2), S_OK);
  ASSERT_EQ(settings2->put_UserAgent(u"LumiqTestAgent/1.0"), S_OK);
  // Turns off the page's own scripts but not the host's. The title therefore stays static although
  // the page tries to change it, and RunScript can still read it.
  ASSERT_EQ(settings->put_IsScriptEnabled(FALSE), S_OK);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  // The wait below looks for a completion beyond this count, so one that was logged earlier does
  // not end it.
  int before = log.completed;
  engine.webView->NavigateToString(u"<title>static</title><script>document.title = 'scripted'</script>");
  ASSERT_TRUE(WaitFor([&] { return log.completed > before; }));
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.title").json, "\"static\"");
  EXPECT_EQ(RunScript(engine.webView.Get(), "navigator.userAgent").json, "\"LumiqTestAgent/1.0\"");
}

TEST_F(WebViewTest, ZoomFactorChangesAreReportedAndBoundsSizeThePage) {
  int changes = 0;
  EventRegistrationToken token;
  engine.controller->add_ZoomFactorChanged(
      Callback<ICoreWebView2ZoomFactorChangedEventHandler>([&](ICoreWebView2Controller*, IUnknown*) { ++changes; }).Get(), &token);
  ASSERT_EQ(engine.controller->put_ZoomFactor(2.0), S_OK);
  // The change is reported from the queue and not inside the setter, so a host is not called back
  // in the middle of its own call.
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
  EXPECT_EQ(engine.controller->put_ZoomFactor(-1), E_INVALIDARG);

  ASSERT_EQ(engine.controller->put_Bounds(RECT{0, 0, 640, 480}), S_OK);
  // 1280 means an innerWidth of 640, the width of the bounds, with the zoom factor still at 2. The
  // script is run again on each try, since the new size may reach the page after put_Bounds
  // returns.
  ASSERT_TRUE(WaitFor([&] { return RunScript(engine.webView.Get(), "innerWidth * 2").json == "1280"; }));
}

TEST_F(WebViewTest, BrowserDeathFailsCallsAndRaisesProcessFailed) {
  // Starts as a kind other than the expected one, so the check below proves that the handler
  // stored it.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  bool failed = false;
  EventRegistrationToken token;
  engine.webView->add_ProcessFailed(
      Callback<ICoreWebView2ProcessFailedEventHandler>([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        args->get_ProcessFailedKind(&kind);
        failed = true;
      }).Get(),
      &token);
  ScriptResult pending;
  // A script that never ends: its call cannot be answered before the browser dies (a promise is
  // answered at once, as an object, and could win the race against the kill).
  engine.webView->ExecuteScript(u"for (;;) {}", Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT e, LPCWSTR json) {
                                                              pending.done = true;
                                                              pending.hr = e;
                                                              pending.json = Utf16ToUtf8(json);
                                                            }).Get());
  UINT32 pid = 0;
  ASSERT_EQ(engine.webView->get_BrowserProcessId(&pid), S_OK);
  // Killed from outside, so the runtime has to notice the death by itself.
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return failed; }));
  EXPECT_EQ(kind, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  // A separate wait: the test assumes no order between the failure event and the failed script
  // call.
  ASSERT_TRUE(WaitFor([&] { return pending.done; }));
  EXPECT_TRUE(FAILED(pending.hr));
  // A call made after the death must also come back with an error; one that got no answer would
  // leave the host waiting.
  EXPECT_TRUE(FAILED(RunScript(engine.webView.Get(), "1").hr));
}

// The host's reference keeps the view object valid after Close, so calls on it are still allowed
// and answer with an error. The script is valid and only its handler is null, so the closed state
// is what refuses it.
TEST_F(WebViewTest, ClosedControllerRefusesEveryCall) {
  ASSERT_EQ(engine.controller->Close(), S_OK);
  LPWSTR source = nullptr;
  EXPECT_EQ(engine.webView->get_Source(&source), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(engine.webView->Navigate(u"about:blank"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(engine.webView->ExecuteScript(u"1", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

}  // namespace

namespace {

TEST_F(WebViewTest, RendererCrashIsReportedAsProcessFailure) {
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> kinds;
  EventRegistrationToken token;
  engine.webView->add_ProcessFailed(
      Callback<ICoreWebView2ProcessFailedEventHandler>([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        args->get_ProcessFailedKind(&kind);
        kinds.push_back(kind);
      }).Get(),
      &token);
  // No handler is passed: the test goes by the failure event and not by an answer from the page
  // that is crashing.
  engine.webView->CallDevToolsProtocolMethod(u"Page.crash", u"{}", nullptr);
  ASSERT_TRUE(WaitFor([&] { return !kinds.empty(); }));
  // Comparing the whole list also catches a second report. The kind must name the renderer, since
  // the browser process itself has not ended.
  EXPECT_EQ(kinds, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED});
}

}  // namespace

namespace {

TEST_F(WebViewTest, StatusBarTextFollowsTheLinkUnderThePointer) {
  ComPtr<ICoreWebView2_12> view12;
  ASSERT_EQ(engine.webView.As(&view12), S_OK);
  std::vector<std::string> texts;
  EventRegistrationToken token;
  view12->add_StatusBarTextChanged(Callback<ICoreWebView2StatusBarTextChangedEventHandler>([&](ICoreWebView2*, IUnknown*) {
                                     LPWSTR text = nullptr;
                                     // The event carries no text of its own, so the handler asks
                                     // the view for the current one.
                                     view12->get_StatusBarText(&text);
                                     texts.push_back(Text(text));
                                   }).Get(),
                                   &token);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  engine.webView->NavigateToString(
      u"<a href='https://example.com/target' style='position:absolute;left:0;top:0;width:100px;height:100px;display:block'>x</a>");
  ASSERT_TRUE(WaitFor([&] { return log.completed > 0; }));
  // Moves the pointer through the browser's input commands, in page coordinates. The link covers 0
  // to 100 both ways, so (50, 50) is on it and (300, 300) is off it.
  auto move = [&](int x, int y) {
    std::string params = "{\"type\":\"mouseMoved\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
    engine.webView->CallDevToolsProtocolMethod(u"Input.dispatchMouseEvent", Utf8ToUtf16(params).c_str(), nullptr);
  };
  move(50, 50);
  ASSERT_TRUE(WaitFor([&] { return texts.size() == 1; }));
  EXPECT_EQ(texts[0], "https://example.com/target");
  move(300, 300);
  ASSERT_TRUE(WaitFor([&] { return texts.size() == 2; }));
  // Leaving the link is reported too, as an empty text, so a host can clear its status bar.
  EXPECT_EQ(texts[1], "");
}

}  // namespace

namespace {

TEST_F(WebViewTest, PermissionRequestsWaitForTheHostsAnswer) {
  HttpServer server;
  server.Serve("/page", "<title>permissions</title>");
  // The handler captures this by reference, so each request gets the answer of the case that is
  // running. The first case replaces the starting value before anything is asked.
  COREWEBVIEW2_PERMISSION_STATE answer = COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  std::vector<COREWEBVIEW2_PERMISSION_KIND> asked;
  std::vector<std::string> results;
  EventRegistrationToken token;
  engine.webView->add_PermissionRequested(
      Callback<ICoreWebView2PermissionRequestedEventHandler>([&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        COREWEBVIEW2_PERMISSION_KIND kind;
        args->get_PermissionKind(&kind);
        asked.push_back(kind);
        args->put_State(answer);
      }).Get(),
      &token);
  engine.webView->add_WebMessageReceived(
      Callback<ICoreWebView2WebMessageReceivedEventHandler>([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR json = nullptr;
        args->get_WebMessageAsJson(&json);
        results.push_back(Text(json));
      }).Get(),
      &token);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/page")));
  struct Case {
    COREWEBVIEW2_PERMISSION_STATE answer;
    const char* result;
  } cases[] = {{COREWEBVIEW2_PERMISSION_STATE_DENY, "\"denied\""}, {COREWEBVIEW2_PERMISSION_STATE_ALLOW, "\"granted\""}};
  // The denial comes first on purpose: the second request must reach the host again and can then
  // be granted. If the denial were remembered, the host would be asked once and the second result
  // would be wrong.
  for (auto& c : cases) {
    answer = c.answer;
    results.clear();
    // The promise's result comes back as a web message. The closing 1 gives the script a plain
    // value, so it answers without waiting for the permission.
    RunScript(engine.webView.Get(), "Notification.requestPermission().then(r => chrome.webview.postMessage(r)); 1");
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results[0], c.result);
  }
  EXPECT_EQ(asked, std::vector<COREWEBVIEW2_PERMISSION_KIND>(2, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS));
}

}  // namespace

namespace {

TEST_F(WebViewTest, MutingCoversTheMediaOfEveryDocumentAndGivesBackThePagesOwnState) {
  ComPtr<ICoreWebView2_8> view8;
  ASSERT_EQ(engine.webView.As(&view8), S_OK);
  int changes = 0;
  EventRegistrationToken token;
  view8->add_IsMutedChanged(Callback<ICoreWebView2IsMutedChangedEventHandler>([&](ICoreWebView2*, IUnknown*) { ++changes; }).Get(),
                            &token);
  HttpServer server;
  // The two elements start in different states, a audible and v muted, so giving back the page's
  // own state can be told from simply unmuting everything.
  server.Serve("/media", "<title>media</title><audio id=a></audio><video id=v muted></video>");
  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/media")));
  auto state = [&] {
    return RunScript(engine.webView.Get(), "[...document.querySelectorAll('audio,video')].map(m => m.id + ':' + m.muted).join()").json;
  };
  auto isMuted = [&] {
    // Starts as -1, which counts as true, so the check for not muted fails if the getter wrote
    // nothing.
    BOOL muted = -1;
    view8->get_IsMuted(&muted);
    return muted;
  };
  EXPECT_EQ(state(), "\"a:false,v:true\"");
  EXPECT_FALSE(isMuted());

  ASSERT_EQ(view8->put_IsMuted(TRUE), S_OK);
  EXPECT_EQ(changes, 0);  // raised from message dispatch, never inside the call
  ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
  EXPECT_TRUE(isMuted());
  EXPECT_EQ(state(), "\"a:true,v:true\"");
  // An element added later is muted too; the page unmuting one is remembered, not heard.
  RunScript(engine.webView.Get(),
            "const n = document.createElement('audio'); n.id = 'n'; document.body.appendChild(n); "
            "document.getElementById('v').muted = false; 1");
  // Polled, because the new element may be muted a moment after the script that adds it has
  // answered.
  ASSERT_TRUE(WaitFor([&] { return state() == "\"a:true,v:true,n:true\""; })) << state();
  // Muting again changes nothing and must raise no event: the count goes from 1 to 2 with the
  // unmuting below, not to 3.
  ASSERT_EQ(view8->put_IsMuted(TRUE), S_OK);
  ASSERT_EQ(view8->put_IsMuted(FALSE), S_OK);
  ASSERT_TRUE(WaitFor([&] { return changes == 2; }));
  // The page set v to unmuted while the host's mute was on, so v comes back as false and not as
  // the true it started with.
  EXPECT_EQ(state(), "\"a:false,v:false,n:false\"");

  // A document loaded while muted starts muted.
  ASSERT_EQ(view8->put_IsMuted(TRUE), S_OK);
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/media")));
  // Read without a wait: the media must already be muted when the navigation is reported complete.
  // The page's own state is fresh again, so v returns to true after the unmuting below.
  EXPECT_EQ(state(), "\"a:true,v:true\"");
  ASSERT_EQ(view8->put_IsMuted(FALSE), S_OK);
  ASSERT_TRUE(WaitFor([&] { return state() == "\"a:false,v:true\""; })) << state();
  // Two mutings and two unmutings make four. Neither the repeated call nor the navigation adds
  // one.
  EXPECT_EQ(changes, 4);
}

}  // namespace

namespace {

TEST_F(WebViewTest, AcceleratorKeysAndTabbingOutReachTheHost) {
  std::vector<std::string> keys;
  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> moves;
  EventRegistrationToken token;
  engine.controller->add_AcceleratorKeyPressed(
      Callback<ICoreWebView2AcceleratorKeyPressedEventHandler>([&](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind;
        UINT key = 0;
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        args->get_KeyEventKind(&kind);
        args->get_VirtualKey(&key);
        args->get_PhysicalKeyStatus(&status);
        // Writes an event as key code, direction and event kind: releasing S gives "83 up 1",
        // where kind 0 is a key down and 1 a key up.
        keys.push_back(std::to_string(key) + (status.IsKeyReleased ? " up " : " down ") + std::to_string(static_cast<int>(kind)));
      }).Get(),
      &token);
  engine.controller->add_MoveFocusRequested(
      Callback<ICoreWebView2MoveFocusRequestedEventHandler>([&](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
        COREWEBVIEW2_MOVE_FOCUS_REASON reason;
        args->get_Reason(&reason);
        moves.push_back(reason);
      }).Get(),
      &token);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  engine.webView->NavigateToString(u"<title>keys</title><input id=first><input id=last>");
  ASSERT_TRUE(WaitFor([&] { return log.completed > 0; }));
  // Key presses as the browser's input would deliver them: modifiers 2 is Ctrl, 8 is Shift.
  auto press = [&](const char* key, int virtualKey, int modifiers, const char* text) {
    // A press is a down and an up. A down with text goes out as keyDown and types it; one without
    // goes out as rawKeyDown, so Ctrl+S becomes rawKeyDown and then keyUp.
    for (const char* type : {"keyDown", "keyUp"}) {
      nlohmann::json params = {{"type", type}, {"key", key}, {"windowsVirtualKeyCode", virtualKey}, {"modifiers", modifiers}};
      if (std::string(type) == "keyDown" && *text) params["text"] = text;
      if (std::string(type) == "keyDown" && !*text) params["type"] = "rawKeyDown";
      engine.webView->CallDevToolsProtocolMethod(u"Input.dispatchKeyEvent", Utf8ToUtf16(params.dump()).c_str(), nullptr);
    }
    RunScript(engine.webView.Get(), "1");  // the page's reports are on their way once this answers
  };
  auto focused = [&] { return RunScript(engine.webView.Get(), "document.activeElement.id").json; };
  RunScript(engine.webView.Get(), "document.getElementById('first').focus()");
  press("a", 65, 0, "a");   // types a character: not an accelerator
  press("s", 83, 2, "");    // Ctrl+S
  press("F5", 116, 0, "");  // types nothing
  // Waits for at least four, so extra reports show up in the comparison. Had the plain a been
  // reported, 65 would come first in the list.
  ASSERT_TRUE(WaitFor([&] { return keys.size() >= 4; })) << ::testing::PrintToString(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"83 down 0", "83 up 1", "116 down 0", "116 up 1"}));

  press("Tab", 9, 0, "");  // first -> last: stays in the page
  EXPECT_EQ(focused(), "\"last\"");
  EXPECT_TRUE(moves.empty());
  // There is nothing left to tab to, so the host is asked to take the focus. It does not act here,
  // and the focus stays on the last field.
  press("Tab", 9, 0, "");  // past the last
  ASSERT_TRUE(WaitFor([&] { return moves.size() == 1; }));
  EXPECT_EQ(focused(), "\"last\"");
  // Back to the first field, so a single Shift+Tab is enough to leave the page at its start and
  // give the reason PREVIOUS.
  RunScript(engine.webView.Get(), "document.getElementById('first').focus()");
  press("Tab", 9, 8, "");  // Shift+Tab before the first
  ASSERT_TRUE(WaitFor([&] { return moves.size() == 2; }));
  EXPECT_EQ(moves, (std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON>{COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS}));
}

}  // namespace
