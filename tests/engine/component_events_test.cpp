// Engine events raised as component events, the developer-protocol subscriptions by name, focus
// hand-over, and closing: events stop, closing twice, ending the browser process.
#include <signal.h>

#include "tests/engine/component_fixture.h"

namespace lumiq::test {
namespace {

using testengine::Fire;
using testengine::Script;

// Plays the engine's side against a browser component: a test typically builds one with
// MakeBrowser, brings its engine up with Create, fires named events at the scripted web view or
// controller, and pumps the queue. Results are read from variables the handlers fill, from the
// engine's record of calls and from the log. The script is shared by the whole process, so what it
// should hide is set before the engine is created. Where only later effects count, the record or
// the log is emptied first.
class ComponentEvents : public ComponentFixture {};

TEST_F(ComponentEvents, EngineEventsArriveWithTheirValues) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  std::vector<std::string> seen;
  // The values are flattened into text so that one vector checks both contents and order. For the
  // event fired below, FALSE, the timeout status and id 77 become "completed 0 7 77".
  browser->OnNavigationCompleted = [&](EdgeSender s, bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
    EXPECT_EQ(s, browser.get());
    seen.push_back("completed " + std::to_string(ok) + " " + std::to_string(status) + " " + std::to_string(id));
  };
  browser->OnContentLoading = [&](EdgeSender, bool error, UINT64 id) {
    seen.push_back("loading " + std::to_string(error) + " " + std::to_string(id));
  };
  browser->OnDOMContentLoaded = [&](EdgeSender, UINT64 id) { seen.push_back("dom " + std::to_string(id)); };
  browser->OnNavigationStarting = [&](EdgeSender, TNavigationStartingEventArgs* args) {
    // Cancelling goes through the component's wrapper, yet the check at the end reads the engine's
    // own object, so the wrapper has to pass the value on.
    args->ArgsInterface()->put_Cancel(TRUE);
    seen.push_back("starting");
  };
  const auto starting = testengine::MakeNavigationStartingArgs({});
  Fire(Script().webView.Get(), "NavigationStarting", starting.Get());
  Fire(Script().webView.Get(), "NavigationCompleted",
       testengine::MakeNavigationCompletedArgs({FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 77}).Get());
  Fire(Script().webView.Get(), "ContentLoading", testengine::MakeContentLoadingArgs(TRUE, 78).Get());
  Fire(Script().webView.Get(), "DOMContentLoaded", testengine::MakeDOMContentLoadedArgs(79).Get());
  Pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"starting", "completed 0 7 77", "loading 1 78", "dom 79"}));
  BOOL cancel = FALSE;
  starting->get_Cancel(&cancel);
  EXPECT_TRUE(cancel);
}

TEST_F(ComponentEvents, NoEventFiresAfterClose) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  int events = 0;
  browser->OnNavigationCompleted = [&](EdgeSender, bool, COREWEBVIEW2_WEB_ERROR_STATUS, UINT64) { ++events; };
  browser->OnFrameNavigationCompleted = [&](EdgeSender, bool, COREWEBVIEW2_WEB_ERROR_STATUS, UINT64) { ++events; };
  browser->OnClientCertificateRequested = [&](EdgeSender, TClientCertificateRequestedEventArgs*) { ++events; };
  browser->OnZoomFactorChanged = [&](EdgeSender, double) { ++events; };
  // References of the test's own keep both objects alive past CloseWebView, so the second round
  // still has something to fire at.
  const ComPtr<ICoreWebView2> webView = Script().webView;
  const ComPtr<ICoreWebView2Controller> controller = Script().controller;
  auto fireAll = [&] {
    Fire(webView.Get(), "NavigationCompleted", testengine::MakeNavigationCompletedArgs({}).Get());
    Fire(webView.Get(), "FrameNavigationCompleted", testengine::MakeNavigationCompletedArgs({}).Get());
    Fire(webView.Get(), "ClientCertificateRequested", testengine::MakeClientCertificateRequestedArgs({}).Get());
    Fire(controller.Get(), "ZoomFactorChanged");
    Pump();
  };
  // The first round shows that the handlers are connected, one count for each event fired; without
  // it, a zero after closing would prove nothing.
  fireAll();
  EXPECT_EQ(events, 4);
  browser->CloseWebView();
  events = 0;
  fireAll();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(browser->BrowserControlState(), TBrowserControlState::None);
  EXPECT_FALSE(browser->WebViewCreated());
}

TEST_F(ComponentEvents, CloseTwiceClosesOnce) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  browser->CloseWebView();
  EXPECT_TRUE(Script().Called("Close"));
  // Drops the traces of the first close, so a log line or engine call found afterwards can only
  // come from the second.
  ClearLog();
  Script().calls.clear();
  browser->CloseWebView();
  EXPECT_EQ(Log().find("CloseWebView"), std::string::npos);
  EXPECT_TRUE(Script().calls.empty());
}

TEST_F(ComponentEvents, CloseReleasesEvenWhenRemovalsFail) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  // One removal belongs to the web view, the other to the controller. They are made to fail after
  // creation, when the events are already subscribed, and the close must still release both
  // interfaces.
  Script().Fail("remove_NavigationStarting");
  Script().Fail("remove_GotFocus");
  browser->CloseWebView();
  EXPECT_EQ(browser->DefaultInterface(), nullptr);
  EXPECT_EQ(browser->ControllerInterface(), nullptr);
  EXPECT_TRUE(Script().Called("Close"));
}

TEST_F(ComponentEvents, EngineWithoutNewerVersionsSkipsTheirEvents) {
  // Must come before Create, because the component asks for the newer interfaces and subscribes to
  // their events while the engine is being created.
  Script().Hide<ICoreWebView2_12>();
  Script().Hide<ICoreWebView2_10>();
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  EXPECT_TRUE(LogHasInOrder({"Engine does not offer ICoreWebView2_10, not subscribed: BasicAuthenticationRequested",
                             "Engine does not offer ICoreWebView2_12, not subscribed: StatusBarTextChanged"}));
  int titles = 0;
  browser->OnDocumentTitleChanged = [&](EdgeSender, const std::u16string&) { ++titles; };
  Fire(Script().webView.Get(), "DocumentTitleChanged");
  Pump();
  EXPECT_EQ(titles, 1);
  browser->CloseWebView();
  EXPECT_TRUE(Script().Called("Close"));
}

TEST_F(ComponentEvents, DevToolsSubscriptionIsReplacedAndRemovedByName) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  std::vector<std::u16string> received;
  browser->OnDevToolsProtocolEventReceived = [&](EdgeSender, const std::u16string& name, const std::u16string& json) {
    received.push_back(name + u" " + json);
  };
  // The second call for the same name must take the place of the first: were both kept, one fired
  // event would put two entries into received and the comparison would fail.
  browser->AddDevToolsProtocolEventReceived(u"Network.requestWillBeSent");
  browser->AddDevToolsProtocolEventReceived(u"Network.requestWillBeSent");
  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  ASSERT_EQ(Script().webView->GetDevToolsProtocolEventReceiver(u"Network.requestWillBeSent", receiver.put()), S_OK);
  Fire(receiver.Get(), "DevToolsProtocolEventReceived", testengine::MakeDevToolsProtocolEventArgs(u"{\"a\":1}").Get());
  Pump();
  EXPECT_EQ(received, (std::vector<std::u16string>{u"Network.requestWillBeSent {\"a\":1}"}));

  browser->RemoveDevToolsProtocolEventReceived(u"Network.requestWillBeSent");
  Fire(receiver.Get(), "DevToolsProtocolEventReceived", testengine::MakeDevToolsProtocolEventArgs(u"{}").Get());
  Pump();
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(ComponentEvents, UnassignedEventLeavesTheArgumentsAlone) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  // No handler is assigned to this event, so the dialog must stay undecided. The first check reads
  // the arguments, the second looks for an Accept call in the engine's record.
  const auto args = testengine::MakeScriptDialogOpeningArgs({});
  Fire(Script().webView.Get(), "ScriptDialogOpening", args.Get());
  Pump();
  EXPECT_FALSE(testengine::DialogAccepted(args.Get()));
  EXPECT_FALSE(Script().Called("Accept"));
}

TEST_F(ComponentEvents, FocusRequestHandsOverAndIsAlwaysHandled) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  const HWND next = CreateVirtualWindow(parent_, RECT{0, 0, 10, 10},
                                        [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); },
                                        nullptr, true);
  struct Case {
    COREWEBVIEW2_MOVE_FOCUS_REASON reason;
    HWND nextHandle;
    HWND focused;
  };
  // Of the three cases only the last moves the focus: NEXT without a window and PROGRAMMATIC with
  // one both leave it empty, NEXT with one focuses that window. Handled must be set each time,
  // even when nothing was focused.
  for (const Case& c : {Case{COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, nullptr, nullptr},
                        Case{COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, next, nullptr},
                        Case{COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, next, next}}) {
    ::SetFocus(nullptr);
    browser->SetNextFocusWindowHandle(c.nextHandle);
    const auto args = testengine::MakeMoveFocusRequestedArgs(c.reason);
    Fire(Script().controller.Get(), "MoveFocusRequested", args.Get());
    Pump();
    BOOL handled = FALSE;
    args->get_Handled(&handled);
    EXPECT_TRUE(handled) << c.reason;
    EXPECT_EQ(GetFocus(), c.focused) << c.reason;
  }
  DestroyWindow(next);
}

TEST_F(ComponentEvents, EngineFocusRaisesEnterOnceWithoutSendingFocusBack) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  int enters = 0;
  browser->OnEnter = [&](EdgeSender) { ++enters; };
  // Forgets calls made during creation, so that a MoveFocus found below could only be the
  // component's answer to GotFocus.
  Script().calls.clear();
  Fire(Script().controller.Get(), "GotFocus");
  Pump();
  EXPECT_EQ(enters, 1);
  EXPECT_FALSE(Script().Called("MoveFocus"));
}

TEST_F(ComponentEvents, CloseBrowserProcessWithoutAWebView) {
  auto browser = MakeBrowser();
  browser->CloseBrowserProcess();
  // The process id is read before and after the attempt, so the message about the missing object
  // appears twice. With id 0 there is no process to end, hence no termination line.
  EXPECT_TRUE(LogHasInOrder({"BrowserProcessID The CoreWebView2 object is not instantiated.",
                             "Initializing CloseBrowserProcess, PID is 0",
                             "BrowserProcessID The CoreWebView2 object is not instantiated.",
                             "Post CloseBrowserProcess, PID is 0"}));
  EXPECT_EQ(Log().find("Terminating process."), std::string::npos);
}

TEST_F(ComponentEvents, CloseBrowserProcessEndsAProcessThatOutlivesTheWait) {
  const pid_t child = fork();
  // The child stands in for the browser process: it sleeps until a signal arrives, so closing the
  // web view alone does not end it. _exit keeps it out of the remaining tests should pause return.
  if (child == 0) {
    pause();
    _exit(0);
  }
  // Also guards the kill below: a failed fork gives -1, and kill with -1 signals every process the
  // user may signal.
  ASSERT_GT(child, 0);
  Script().browserProcessId = static_cast<UINT32>(child);
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  browser->CloseBrowserProcess();
  const bool terminated = Log().find("Terminating process.") != std::string::npos;
  if (!terminated) kill(child, SIGKILL);  // never leave the child behind
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(LogHasInOrder({"Initializing CloseBrowserProcess, PID is " + std::to_string(child), "CloseWebView $",
                             "Terminating process.", "Post CloseBrowserProcess, PID is 0"}));
  EXPECT_FALSE(browser->WebViewCreated());
}

}  // namespace
}  // namespace lumiq::test

namespace lumiq::test {
namespace {

TEST_F(ComponentEvents, CapturePreviewWritesIntoAFileAndReportsTheResult) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  struct Case {
    HRESULT engineResult;
  };
  for (const Case& c : {Case{S_OK}, Case{E_ACCESSDENIED}}) {
    testengine::Script().capturePreviewResult = c.engineResult;
    // Empty until the handler runs, so a completion that never came cannot be mistaken for S_OK.
    std::optional<HRESULT> result;
    browser->OnCapturePreviewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
    const std::filesystem::path file = root_ / "capture.png";
    browser->CapturePreview(file.u16string(), TCapturePreviewFormat::PNG);
    Pump();
    EXPECT_EQ(result, c.engineResult);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  // A file that cannot be created is recorded and nothing is asked of the engine.
  testengine::Script().calls.clear();
  // The folder is never created under root_, so opening the file fails. The error is readable
  // straight after the call, without pumping.
  browser->CapturePreview((root_ / "missing" / "x.png").u16string(), TCapturePreviewFormat::JPEG);
  EXPECT_TRUE(FAILED(browser->LastErrorCode()));
  EXPECT_FALSE(testengine::Script().Called("CapturePreview"));
}

}  // namespace
}  // namespace lumiq::test
