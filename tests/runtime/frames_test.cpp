/*
 * Checks that the host sees an iframe as a frame object with its own scripts, messages and end of
 * life. The test loads a parent page that holds a child page, catches the frame when it is created
 * and attaches its handlers there. It then runs a script in the child, sends it a message that the
 * child echoes, and navigates the top page away until the frame is reported destroyed. The
 * handlers write into locals of the test, and WaitFor watches those locals between the steps.
 */
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// Runs a script in the frame's own document and waits for the result. If the call itself fails,
// its HRESULT is returned at once, without waiting for the callback.
ScriptResult RunInFrame(ICoreWebView2Frame2* frame, const std::string& script) {
  ScriptResult r;
  HRESULT hr = frame->ExecuteScript(Utf8ToUtf16(script).c_str(),
                                    Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT e, LPCWSTR json) {
                                      r.done = true;
                                      r.hr = e;
                                      r.json = Utf16ToUtf8(json);
                                    }).Get());
  if (FAILED(hr)) {
    r.hr = hr;
    return r;
  }
  EXPECT_TRUE(WaitFor([&] { return r.done; })) << script;
  return r;
}

TEST(Frames, IframesAreFramesWithTheirOwnScriptsMessagesAndEnd) {
  HttpServer server;
  server.Serve("/parent", "<title>parent</title><iframe name='child' src='/child'></iframe>");
  server.Serve("/child", R"(<body>child body<script>
    chrome.webview.addEventListener('message', e => chrome.webview.postMessage({got: e.data}));
  </script></body>)");
  server.Serve("/elsewhere", "<title>elsewhere</title>");
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  ComPtr<ICoreWebView2_4> view4;
  ASSERT_EQ(engine.webView.As(&view4), S_OK);

  ComPtr<ICoreWebView2Frame2> frame;
  bool frameLoaded = false, destroyed = false;
  std::vector<std::string> frameMessages, topMessages;
  // One token serves all the registrations, because no handler is removed again.
  EventRegistrationToken token;
  // Registered before the navigation, since the frame is created while the parent loads. The
  // frame's own handlers are added inside this callback, so that they are in place before the
  // child's load completes.
  view4->add_FrameCreated(Callback<ICoreWebView2FrameCreatedEventHandler>([&](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                            ComPtr<ICoreWebView2Frame> created;
                            args->get_Frame(created.put());
                            created.As(&frame);
                            frame->add_NavigationCompleted(
                                Callback<ICoreWebView2FrameNavigationCompletedEventHandler>(
                                    [&](ICoreWebView2Frame*, ICoreWebView2NavigationCompletedEventArgs*) { frameLoaded = true; })
                                    .Get(),
                                &token);
                            frame->add_Destroyed(
                                Callback<ICoreWebView2FrameDestroyedEventHandler>([&](ICoreWebView2Frame*, IUnknown*) { destroyed = true; }).Get(),
                                &token);
                            frame->add_WebMessageReceived(
                                Callback<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                                    [&](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                                      LPWSTR json = nullptr;
                                      a->get_WebMessageAsJson(&json);
                                      frameMessages.push_back(Text(json));
                                    })
                                    .Get(),
                                &token);
                          }).Get(),
                          &token);
  engine.webView->add_WebMessageReceived(
      Callback<ICoreWebView2WebMessageReceivedEventHandler>([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
        LPWSTR json = nullptr;
        a->get_WebMessageAsJson(&json);
        topMessages.push_back(Text(json));
      }).Get(),
      &token);

  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/parent")));
  // NavigateAndWait follows the top page; the child's creation and load arrive as events of their
  // own.
  ASSERT_TRUE(WaitFor([&] { return frame && frameLoaded; }));
  LPWSTR name = nullptr;
  frame->get_Name(&name);
  EXPECT_EQ(Text(name), "child");
  // The child's body starts with a text node ahead of its script element; in the parent the first
  // child would be the iframe.
  EXPECT_EQ(RunInFrame(frame.Get(), "document.body.firstChild.textContent.trim()").json, "\"child body\"");

  ASSERT_EQ(frame->PostWebMessageAsString(u"hello"), S_OK);
  ASSERT_TRUE(WaitFor([&] { return !frameMessages.empty(); }));
  EXPECT_EQ(frameMessages[0], R"({"got":"hello"})");
  // The echo must reach the frame's handler alone, not the handler of the top page as well.
  EXPECT_TRUE(topMessages.empty());

  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/elsewhere")));
  ASSERT_TRUE(WaitFor([&] { return destroyed; }));
  BOOL isDestroyed = FALSE;
  // The held reference outlives the iframe: the object still answers IsDestroyed, and it refuses a
  // new script at the call itself.
  frame->IsDestroyed(&isDestroyed);
  EXPECT_TRUE(isDestroyed);
  EXPECT_EQ(frame->ExecuteScript(u"1", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

}  // namespace
