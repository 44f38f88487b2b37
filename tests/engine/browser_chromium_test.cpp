// The browser component against the real engine runtime and Chromium: creation and its failures,
// settings before and after creation, every operation on a real page with its recorded result, the
// engine events that real pages raise, closing, ending the browser process, and re-creation.
#include <signal.h>

#include <fstream>
#include <iterator>

#include "platform/stream.h"
#include "tests/engine/chromium_host.h"

namespace lumiq::test {
namespace {

namespace fs = std::filesystem;
using T = TCustomLumiqEdgeBrowser;

// Recorded before an operation so that the code read afterwards tells what the operation did: S_OK
// means it recorded its own result, this value means it recorded none. Without it, an S_OK left by
// an earlier step would hide a missing record.
constexpr HRESULT kUntouched = HR(0x80001234);

// The script sends each message from the host back wrapped in an object, so a test can see both
// that a message reached the page and in what form. The link's id and target serve the status text
// check.
constexpr char kPageOne[] =
    "<!DOCTYPE html><html><head><title>One</title></head><body>"
    "<a id=\"link\" href=\"/two.html\">two</a>"
    "<script>chrome.webview.addEventListener('message', e => chrome.webview.postMessage({echo: e.data}));</script>"
    "</body></html>";
constexpr char kPageTwo[] = "<!DOCTYPE html><html><head><title>Two</title></head><body>two</body></html>";
constexpr char kFramesPage[] =
    "<!DOCTYPE html><html><head><title>Frames</title></head><body>"
    "<iframe name=\"inner\" src=\"/two.html\"></iframe></body></html>";

// A file shorter than n bytes gives just the bytes it has, and one that cannot be opened gives an
// empty string, because the text is cut to what was really read. A comparison with a signature
// then fails instead of meeting zero padding.
std::string FileStart(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The process is gone, or is a zombie that no longer runs.
bool ProcessEnded(UINT32 pid) {
  // The line reads like "1234 (name) S 1 ...". The name may itself hold spaces and parentheses, so
  // the last closing parenthesis is the one to search for; the state letter stands two characters
  // after it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Once the process has been reaped its folder under /proc is gone, the stream does not open and
  // the text stays empty.
  if (text.empty()) return true;
  const std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && (text[paren + 2] == 'Z' || text[paren + 2] == 'X');
}

std::string ProcessExecutable(UINT32 pid) {
  // With an error code the call does not throw: for a process that is gone or cannot be read the
  // result is an empty string, and the caller's search in it fails as an ordinary expectation.
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// Puts the three pages on the server before each test and adds the helpers that several tests
// share. A test creates its own component, so it can set it up or attach its event record before
// the engine exists.
class BrowserChromium : public ChromiumComponentFixture {
 protected:
  void SetUp() override {
    ChromiumComponentFixture::SetUp();
    server_.Serve("/one.html", kPageOne);
    server_.Serve("/two.html", kPageTwo);
    server_.Serve("/frames.html", kFramesPage);
  }

  // Runs a script as if the user had acted (popups, permissions and full screen need that), through
  // the component's developer-protocol call.
  static void RunWithGesture(T& b, const std::string& expression) {
    // The expression goes into the JSON text as it is, without escaping, so callers must write it
    // without double quotes and backslashes; they use single quotes for strings in the script.
    const std::string params = "{\"expression\":\"" + expression + "\",\"userGesture\":true}";
    b.CallDevToolsProtocolMethod(u"Runtime.evaluate", Utf8ToUtf16(params));
  }

  // Runs a script and waits for its completion; the result text.
  static std::string Run(T& b, EventRecord& events, const std::string& script) {
    // Counted before the call, so that the completion of an earlier script is not taken for this
    // one's.
    const int before = events.Count("ExecuteScript ");
    b.ExecuteScript(Utf8ToUtf16(script));
    EXPECT_TRUE(Arrives(events, "ExecuteScript ", before)) << script;
    const std::string* last = events.Last("ExecuteScript ");
    const std::string prefix = "ExecuteScript " + HResultText(S_OK) + " ";
    // The result is the engine's JSON text: 1 + 2 gives 3, while a string comes back with its
    // double quotes. "<failed>" is not valid JSON, so no script result can equal it.
    return last && last->rfind(prefix, 0) == 0 ? last->substr(prefix.size()) : "<failed>";
  }

  // Every operation that needs a web view, made without one: the operations of the error-line kind
  // write their line and keep it as the last message; the others do nothing. No engine result is
  // recorded and no creation starts.
  void ExpectErrorLinesWithoutAWebView(T& b) {
    // The helper runs on a component that never had a web view and on one whose web view was
    // closed; whichever state it starts in has to be the same at the end.
    const TBrowserControlState state = b.BrowserControlState();
    // The leading space joins the text to the operation's name, which gives the whole expected
    // line, such as "GoBack" followed by a space and the text.
    const std::string text = std::string(" ") + kNotInstantiatedText;
    struct Case {
      const char* name;
      std::function<void()> op;
    };
    const Case errorLine[] = {
        {"NavigateToString", [&] { EXPECT_FALSE(b.NavigateToString(u"<p>x</p>")); }},
        {"NavigateWithWebResourceRequest", [&] { b.NavigateWithWebResourceRequest(nullptr); }},
        {"GoBack", [&] { b.GoBack(); }},
        {"GoForward", [&] { b.GoForward(); }},
        {"ExecuteScript", [&] { b.ExecuteScript(u"1"); }},
        {"CallDevToolsProtocolMethod", [&] { b.CallDevToolsProtocolMethod(u"Browser.getVersion", u"{}"); }},
        {"PrintToPdfAsync", [&] { b.PrintToPdfAsync((root_ / "x.pdf").u16string(), nullptr); }},
        {"PostWebMessageAsJson", [&] { b.PostWebMessageAsJson(u"{}"); }},
        {"PostWebMessageAsString", [&] { b.PostWebMessageAsString(u"x"); }},
        {"SetVirtualHostNameToFolderMapping",
         [&] {
           b.SetVirtualHostNameToFolderMapping(u"a.test", u"/tmp", COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW);
         }},
        {"ClearVirtualHostNameToFolderMapping", [&] { b.ClearVirtualHostNameToFolderMapping(u"a.test"); }},
        {"OpenDevToolsWindow", [&] { b.OpenDevToolsWindow(); }},
        {"OpenDefaultDownloadDialog", [&] { b.OpenDefaultDownloadDialog(); }},
        {"CloseDefaultDownloadDialog", [&] { b.CloseDefaultDownloadDialog(); }},
        {"OpenTaskManagerWindow", [&] { b.OpenTaskManagerWindow(); }},
        {"GetCookieManager",
         [&] {
           ComPtr<ICoreWebView2CookieManager> c;
           // The pointer starts out empty, so the check after the call shows that no object was
           // handed out. The next two entries work the same way.
           b.GetCookieManager(c);
           EXPECT_FALSE(c);
         }},
        {"GetEnvironment",
         [&] {
           ComPtr<ICoreWebView2Environment> e;
           b.GetEnvironment(e);
           EXPECT_FALSE(e);
         }},
        {"GetProfile",
         [&] {
           ComPtr<ICoreWebView2Profile> p;
           b.GetProfile(p);
           EXPECT_FALSE(p);
         }},
    };
    // Set once ahead of both tables and checked after both: a single operation that recorded any
    // other result would change it.
    b.RecordResult(kUntouched);
    for (const Case& c : errorLine) {
      SCOPED_TRACE(c.name);
      c.op();
      // The last message must be exactly this line, while the log needs only to contain it, since
      // it also holds other text.
      EXPECT_EQ(Utf16ToUtf8(b.LastErrorMessage()), c.name + text);
      EXPECT_NE(Log().find(c.name + text), std::string::npos);
    }
    const Case silent[] = {
        {"Refresh", [&] { b.Refresh(); }},
        {"Stop", [&] { b.Stop(); }},
        {"AddWebResourceRequestedFilter",
         [&] { b.AddWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); }},
        {"RemoveWebResourceRequestedFilter",
         [&] { b.RemoveWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); }},
        {"CapturePreview", [&] { b.CapturePreview((root_ / "never.png").u16string(), TCapturePreviewFormat::PNG); }},
    };
    // Puts a known text in place of the last message the first table left behind. A silent
    // operation that wrote a line would replace it, and the comparison with the marker would fail.
    b.WriteErrorLogLine("marker");
    for (const Case& c : silent) {
      SCOPED_TRACE(c.name);
      c.op();
      EXPECT_EQ(b.LastErrorMessage(), u"marker");
      // The whole log can be searched although the first table wrote to it too, because none of
      // the silent operations' names appears in that table's lines.
      EXPECT_EQ(Log().find(std::string(c.name) + text), std::string::npos);
    }
    // The capture must not even create its target file when there is nothing to capture.
    EXPECT_FALSE(fs::exists(root_ / "never.png"));
    EXPECT_EQ(b.LastErrorCode(), kUntouched);
    EXPECT_EQ(b.BrowserControlState(), state);
  }
};

TEST_F(BrowserChromium, OperationsWithoutAWebViewWriteTheirErrorLines) {
  auto b = MakeBrowser();
  // The component has not been asked to create anything yet. The same helper runs again in the
  // closing test, so both ways of having no web view are held to the same behaviour.
  ExpectErrorLinesWithoutAWebView(*b);
  EXPECT_FALSE(b->WebViewCreated());
}

TEST_F(BrowserChromium, CreationFailuresEndInFailedAndANewAttemptSucceeds) {
  struct Case {
    const char* name;
    std::function<void(T&)> set;
  };
  // Two different causes that end in the same error code: a folder that does not exist, and a
  // minimum version far above that of any installed browser.
  const Case cases[] = {
      {"no browser in the executable folder",
       [&](T& b) { b.SetBrowserExecutableFolder((root_ / "none").u16string()); }},
      {"browser older than the target version", [](T& b) { b.SetTargetCompatibleBrowserVersion(u"9999.0.0.0"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new component for each case, so that the failed state and last error of one case cannot
    // satisfy the checks of the next.
    auto b = MakeBrowser();
    c.set(*b);
    EXPECT_EQ(Create(*b), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(b->BrowserControlState(), TBrowserControlState::Failed);
    EXPECT_FALSE(b->WebViewCreated());
    EXPECT_EQ(b->LastErrorCode(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(LogHasInOrder(
        {"Start async creation of the WebView2 control.",
         "Before adding WebView2 controller failed, error " + HResultText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))}));
    // The next case looks for the same two lines, so those of this case have to go first.
    ClearLog();
  }
  // After a failure, CreateWebView starts a new attempt.
  auto b = MakeBrowser();
  b->SetBrowserExecutableFolder((root_ / "none").u16string());
  ASSERT_EQ(Create(*b), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  b->SetBrowserExecutableFolder(u"");
  // The same component makes both attempts, so a failed state or a stored error that blocked later
  // creation would show here.
  EXPECT_EQ(Create(*b), S_OK);
  EXPECT_EQ(b->BrowserControlState(), TBrowserControlState::Created);
  EXPECT_TRUE(b->WebViewCreated());
  b->CloseBrowserProcess();
}

TEST_F(BrowserChromium, SettingsAreStoredBeforeCreationPushedIntoTheEngineAndReadBackFromIt) {
  // One row per switch: the component's getter and setter as member pointers, the value the
  // component holds before creation, and a reader that asks the engine directly. The loops below
  // run every switch through the same steps.
  struct Setting {
    const char* name;
    bool (T::*get)();
    void (T::*set)(bool);
    bool stored;
    // The value in the engine itself, read past the component.
    std::function<BOOL(T&)> engine;
  };
  auto settings = [](T& b, HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*get)(BOOL*)) {
    // Neither TRUE nor FALSE, so a getter that fails and leaves the variable alone cannot match
    // either expected value.
    BOOL v = 2;
    (b.SettingsInterface()->*get)(&v);
    return v;
  };
  auto settings3 = [](T& b) {
    BOOL v = 2;
    // This switch belongs to a later settings interface, which has to be queried from the base
    // one. The temporary pointers live until the end of the whole expression, long enough for the
    // call.
    ComPtr<ICoreWebView2Settings>(b.SettingsInterface())
        .try_query<ICoreWebView2Settings3>()
        ->get_AreBrowserAcceleratorKeysEnabled(&v);
    return v;
  };
  auto settings4 = [](T& b, HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings4::*get)(BOOL*)) {
    BOOL v = 2;
    (ComPtr<ICoreWebView2Settings>(b.SettingsInterface()).try_query<ICoreWebView2Settings4>().Get()->*get)(&v);
    return v;
  };
  using S = ICoreWebView2Settings;
  // Visibility is the one row read from the controller instead of a settings interface. Password
  // saving is the one switch that starts as false, so the loops work with the opposite of each
  // stored value and not with a fixed one.
  const Setting table[] = {
      {"BuiltInErrorPageEnabled", &T::GetBuiltInErrorPageEnabled, &T::SetBuiltInErrorPageEnabled, true,
       [&](T& b) { return settings(b, &S::get_IsBuiltInErrorPageEnabled); }},
      {"DefaultContextMenusEnabled", &T::GetDefaultContextMenusEnabled, &T::SetDefaultContextMenusEnabled, true,
       [&](T& b) { return settings(b, &S::get_AreDefaultContextMenusEnabled); }},
      {"DefaultScriptDialogsEnabled", &T::GetDefaultScriptDialogsEnabled, &T::SetDefaultScriptDialogsEnabled, true,
       [&](T& b) { return settings(b, &S::get_AreDefaultScriptDialogsEnabled); }},
      {"DevToolsEnabled", &T::GetDevToolsEnabled, &T::SetDevToolsEnabled, true,
       [&](T& b) { return settings(b, &S::get_AreDevToolsEnabled); }},
      {"VisibleEnabled", &T::GetVisibleEnabled, &T::SetVisibleEnabled, true,
       [](T& b) {
         BOOL v = 2;
         b.ControllerInterface()->get_IsVisible(&v);
         return v;
       }},
      {"ScriptEnabled", &T::GetScriptEnabled, &T::SetScriptEnabled, true,
       [&](T& b) { return settings(b, &S::get_IsScriptEnabled); }},
      {"StatusBarEnabled", &T::GetStatusBarEnabled, &T::SetStatusBarEnabled, true,
       [&](T& b) { return settings(b, &S::get_IsStatusBarEnabled); }},
      {"WebMessageEnabled", &T::GetWebMessageEnabled, &T::SetWebMessageEnabled, true,
       [&](T& b) { return settings(b, &S::get_IsWebMessageEnabled); }},
      {"ZoomControlEnabled", &T::GetZoomControlEnabled, &T::SetZoomControlEnabled, true,
       [&](T& b) { return settings(b, &S::get_IsZoomControlEnabled); }},
      {"BrowserAcceleratorKeysEnabled", &T::GetBrowserAcceleratorKeysEnabled, &T::SetBrowserAcceleratorKeysEnabled,
       true, settings3},
      {"GeneralAutofillEnabled", &T::GetGeneralAutofillEnabled, &T::SetGeneralAutofillEnabled, true,
       [&](T& b) { return settings4(b, &ICoreWebView2Settings4::get_IsGeneralAutofillEnabled); }},
      {"PasswordAutosaveEnabled", &T::GetPasswordAutosaveEnabled, &T::SetPasswordAutosaveEnabled, false,
       [&](T& b) { return settings4(b, &ICoreWebView2Settings4::get_IsPasswordAutosaveEnabled); }},
  };

  auto b = MakeBrowser();
  // Before creation: the stored defaults, then the values the owner sets.
  for (const Setting& s : table) EXPECT_EQ(((*b).*s.get)(), s.stored) << s.name;
  EXPECT_FALSE(b->GetMuted());
  EXPECT_EQ(b->GetDefaultDownloadDialogCornerAlignment(),
            COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_RIGHT);
  EXPECT_EQ(b->GetUserAgent(), u"");
  // Every switch is turned to the opposite of its default, for example scripts from true to false
  // and password saving from false to true. A setter that stored nothing then fails in the loop
  // that follows.
  for (const Setting& s : table) ((*b).*s.set)(!s.stored);
  b->SetUserAgent(u"LumiqComponent/2.0");
  for (const Setting& s : table) EXPECT_EQ(((*b).*s.get)(), !s.stored) << s.name;
  // The two lines looked for below must come from the single read that follows, not from the reads
  // and writes above.
  ClearLog();
  // Without a settings object the getter logs that there is none, then still returns the stored
  // value and logs it. That is why the two lines are expected in this order.
  EXPECT_EQ(b->GetUserAgent(), u"LumiqComponent/2.0");
  EXPECT_TRUE(LogHasInOrder(
      {"Get UserAgent The CoreWebView2Settings object is not instantiated.", "UserAgent = LumiqComponent/2.0"}));

  // The version of the installed engine is known before creation and stays the same after it.
  const std::u16string versionBefore = b->BrowserVersionInfo();
  EXPECT_FALSE(versionBefore.empty());

  ASSERT_EQ(Create(*b), S_OK);
  for (const Setting& s : table) {
    // The engine is asked first, past the component, and then the component's own getter. Asking
    // the getter alone would not show whether creation handed the stored value on or the component
    // just repeated it.
    EXPECT_EQ(s.engine(*b), !s.stored ? TRUE : FALSE) << s.name << " in the engine";
    EXPECT_EQ(((*b).*s.get)(), !s.stored) << s.name;
  }
  EXPECT_EQ(b->GetUserAgent(), u"LumiqComponent/2.0");
  EXPECT_EQ(b->BrowserVersionInfo(), versionBefore);
  EXPECT_TRUE(LogHasInOrder({"CreateAsync Success ", "WebView2 version " + Utf16ToUtf8(versionBefore)}));

  // The pushed user agent reaches the server with the page's request.
  EventRecord events;
  events.Attach(*b);
  // Scripts and web messages are switched off at this point, so the check uses only a plain
  // navigation and the server's record of the request.
  ASSERT_TRUE(Open(*b, events, server_.Url("/two.html")));
  ASSERT_FALSE(server_.RequestsFor("/two.html").empty());
  EXPECT_EQ(server_.RequestsFor("/two.html").back().Header("user-agent"), "LumiqComponent/2.0");

  // Writes after creation go into the engine at once.
  for (const Setting& s : table) {
    ((*b).*s.set)(s.stored);
    // Each switch goes back to its default, which is the opposite of what the engine holds now, so
    // a write that stayed in the component would be seen here.
    EXPECT_EQ(s.engine(*b), s.stored ? TRUE : FALSE) << s.name << " in the engine";
    EXPECT_EQ(b->LastErrorCode(), S_OK) << s.name;
  }
  b->CloseBrowserProcess();
}

// The steps build on one another and cannot be reordered freely: the first two pages make the
// history for going back and forward, the echoing page must be open when messages are posted, and
// the folder mapping and the request filter set in the table are used after it.
TEST_F(BrowserChromium, EveryOperationOnARealPageRecordsItsResult) {
  auto b = MakeBrowser();
  EventRecord events;
  // Attached before creation, so that events raised from the very start are recorded.
  events.Attach(*b);
  ASSERT_EQ(Create(*b), S_OK);
  const std::string one = server_.Url("/one.html");
  const std::string two = server_.Url("/two.html");

  // Navigation, history, reload and stop.
  ASSERT_TRUE(Open(*b, events, one));
  EXPECT_EQ(b->LastErrorCode(), S_OK);
  EXPECT_EQ(Utf16ToUtf8(b->LocationURL()), one);
  // The title can follow the end of the navigation, so it is polled instead of read once. The
  // history flags below are treated the same way.
  EXPECT_TRUE(WaitFor([&] { return b->DocumentTitle() == u"One"; }));
  ASSERT_TRUE(Open(*b, events, two));
  EXPECT_TRUE(WaitFor([&] { return b->CanGoBack(); }));
  // Checks the two halves of an operation that navigates: the result recorded by the call itself,
  // read before any waiting, and the completion that arrives later. The count is taken first so
  // that an earlier completion does not end the wait.
  auto completes = [&](const std::function<void()>& op) {
    const int before = events.Count("NavigationCompleted");
    b->RecordResult(kUntouched);
    op();
    EXPECT_EQ(b->LastErrorCode(), S_OK);
    return Arrives(events, "NavigationCompleted", before);
  };
  ASSERT_TRUE(completes([&] { b->GoBack(); }));
  EXPECT_EQ(Utf16ToUtf8(b->LocationURL()), one);
  EXPECT_TRUE(WaitFor([&] { return b->CanGoForward(); }));
  ASSERT_TRUE(completes([&] { b->GoForward(); }));
  EXPECT_EQ(Utf16ToUtf8(b->LocationURL()), two);
  // The page was requested before, so the count is kept and must grow: a reload answered without
  // asking the server would leave it unchanged.
  const std::size_t requests = server_.RequestsFor("/two.html").size();
  ASSERT_TRUE(completes([&] { b->Refresh(); }));
  EXPECT_GT(server_.RequestsFor("/two.html").size(), requests);
  ASSERT_TRUE(completes([&] { EXPECT_TRUE(b->NavigateToString(u"<title>From a string</title><p>text</p>")); }));
  EXPECT_EQ(b->LocationURL(), u"");  // a page from a string is about:blank
  EXPECT_TRUE(WaitFor([&] { return b->DocumentTitle() == u"From a string"; }));

  // A navigation with a request of the host's own.
  server_.Handle("/post", [](const HttpRequest&) {
    return HttpResponse{200, "text/html", "<title>Posted</title>", {}};
  });
  ComPtr<ICoreWebView2Environment> environment;
  b->GetEnvironment(environment);
  ASSERT_TRUE(environment);
  const std::string body = "name=lumiq&value=42";
  // The stream is returned with a reference that already belongs to the caller; AdoptRef takes
  // that one over, so it is released with the pointer and not leaked.
  ComPtr<IStream> postData =
      AdoptRef(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  // Creating a request is a method of this later environment interface, so it has to be queried
  // from the one the component returns.
  const auto environment2 = environment.try_query<ICoreWebView2Environment2>();
  ASSERT_TRUE(environment2);
  ComPtr<ICoreWebView2WebResourceRequest> request;
  ASSERT_EQ(environment2->CreateWebResourceRequest(Utf8ToUtf16(server_.Url("/post")).c_str(), u"POST", postData.Get(),
                                                   u"Content-Type: application/x-www-form-urlencoded", request.put()),
            S_OK);
  ASSERT_TRUE(completes([&] { b->NavigateWithWebResourceRequest(request.Get()); }));
  // Exactly one request: the host's own must be sent once, with its method and body intact.
  ASSERT_EQ(server_.RequestsFor("/post").size(), 1u);
  EXPECT_EQ(server_.RequestsFor("/post")[0].method, "POST");
  EXPECT_EQ(server_.RequestsFor("/post")[0].body, body);
  // Back to the page whose script echoes messages; the two post operations in the table below need
  // it to answer them.
  ASSERT_TRUE(Open(*b, events, one));

  // Operations answered at once: each result is recorded.
  const fs::path mapped = root_ / "mapped";
  fs::create_directories(mapped);
  std::ofstream(mapped / "index.html") << "<title>Mapped</title><p>from a folder</p>";
  // Declared outside the table because the entries fill them and the checks after the loop look at
  // them.
  ComPtr<ICoreWebView2CookieManager> cookies;
  ComPtr<ICoreWebView2Environment> environmentAgain;
  ComPtr<ICoreWebView2Profile> profile;
  struct Case {
    const char* name;
    std::function<void()> op;
  };
  // The order matters in places: the download dialog is opened before it is closed, and the zoom
  // factor is set before the size ratio so that the later read shows whether the ratio disturbed
  // it.
  const Case recorded[] = {
      {"Stop", [&] { b->Stop(); }},
      {"SetVirtualHostNameToFolderMapping",
       [&] {
         b->SetVirtualHostNameToFolderMapping(u"app.lumiq.test", mapped.u16string(),
                                              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW);
       }},
      {"OpenDevToolsWindow", [&] { b->OpenDevToolsWindow(); }},
      {"OpenDefaultDownloadDialog", [&] { b->OpenDefaultDownloadDialog(); }},
      {"CloseDefaultDownloadDialog", [&] { b->CloseDefaultDownloadDialog(); }},
      {"OpenTaskManagerWindow", [&] { b->OpenTaskManagerWindow(); }},
      {"GetCookieManager", [&] { b->GetCookieManager(cookies); }},
      {"GetEnvironment", [&] { b->GetEnvironment(environmentAgain); }},
      {"GetProfile", [&] { b->GetProfile(profile); }},
      {"AddWebResourceRequestedFilter",
       [&] { b->AddWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); }},
      {"PostWebMessageAsString", [&] { b->PostWebMessageAsString(u"ping"); }},
      {"PostWebMessageAsJson", [&] { b->PostWebMessageAsJson(u"{\"n\":1}"); }},
      {"ZoomFactor", [&] { b->SetZoomFactor(1.5); }},
      {"SizeRatio", [&] { b->SetSizeRatio(0.5); }},
  };
  for (const Case& c : recorded) {
    // Reset for each entry, since the S_OK of the entry before would otherwise pass for this
    // one's.
    b->RecordResult(kUntouched);
    c.op();
    EXPECT_EQ(b->LastErrorCode(), S_OK) << c.name;
  }
  EXPECT_TRUE(cookies);
  EXPECT_TRUE(environmentAgain);
  EXPECT_TRUE(profile);
  EXPECT_DOUBLE_EQ(b->GetZoomFactor(), 1.5);
  // A size ratio of 0.5 must not shrink the controller's area: it is 400 by 300, not 200 by 150.
  // Comparing the four edges as one list shows them all when the check fails.
  RECT bounds{};
  ASSERT_EQ(b->ControllerInterface()->get_Bounds(&bounds), S_OK);
  EXPECT_EQ(std::vector<LONG>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
            std::vector<LONG>({0, 0, 400, 300}));

  // What those operations did in the page.
  EXPECT_TRUE(Arrives(events, "WebMessageReceived {\"echo\":\"ping\"}"));
  EXPECT_TRUE(Arrives(events, "WebMessageReceived {\"echo\":{\"n\":1}}"));
  // The filter was added when this page was already loaded, so the page has to be requested again
  // for the event to be raised.
  ASSERT_TRUE(Open(*b, events, one));
  EXPECT_TRUE(events.Has("WebResourceRequested " + one));
  b->RecordResult(kUntouched);
  b->RemoveWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_EQ(b->LastErrorCode(), S_OK);
  // A different page, because the record still holds the event for the first one. The second page
  // was last opened before the filter was added, so it has no entry from then.
  ASSERT_TRUE(Open(*b, events, two));
  EXPECT_FALSE(events.Has("WebResourceRequested " + two));
  // The test server does not know this host name; the title can only come from the file in the
  // mapped folder.
  ASSERT_TRUE(Open(*b, events, "https://app.lumiq.test/index.html"));
  EXPECT_TRUE(WaitFor([&] { return b->DocumentTitle() == u"Mapped"; }));
  b->RecordResult(kUntouched);
  b->ClearVirtualHostNameToFolderMapping(u"app.lumiq.test");
  EXPECT_EQ(b->LastErrorCode(), S_OK);

  // Operations that complete later raise their completion events.
  EXPECT_EQ(Run(*b, events, "1 + 2"), "3");
  b->CallDevToolsProtocolMethod(u"Runtime.evaluate", u"{\"expression\":\"6 * 7\",\"returnByValue\":true}");
  ASSERT_TRUE(Arrives(events, "CallDevToolsProtocolMethod "));
  // The request holds only the expression 6 * 7, so finding 42 in the answer shows that the page
  // really evaluated it.
  EXPECT_NE(events.Last("CallDevToolsProtocolMethod ")->find("42"), std::string::npos);
  EXPECT_EQ(events.Last("CallDevToolsProtocolMethod ")->rfind("CallDevToolsProtocolMethod " + HResultText(S_OK), 0),
            0u);

  const fs::path pdf = root_ / "page.pdf";
  b->PrintToPdfAsync(pdf.u16string(), nullptr);
  ASSERT_TRUE(Arrives(events, "PrintToPdfCompleted "));
  EXPECT_EQ(*events.Last("PrintToPdfCompleted "), "PrintToPdfCompleted " + HResultText(S_OK) + " 1");
  // The completion event alone would not show that a document was written, so the file itself must
  // begin with the signature of a PDF.
  EXPECT_EQ(FileStart(pdf, 5), "%PDF-");

  struct Capture {
    TCapturePreviewFormat format;
    const char* file;
    std::string magic;
  };
  // Each format is checked by the first bytes of its file, so a capture saved in the wrong format
  // fails even though its completion reports success.
  for (const Capture& c : {Capture{TCapturePreviewFormat::PNG, "page.png", "\x89PNG"},
                           Capture{TCapturePreviewFormat::JPEG, "page.jpg", "\xFF\xD8\xFF"}}) {
    const int before = events.Count("CapturePreviewCompleted");
    b->CapturePreview((root_ / c.file).u16string(), c.format);
    ASSERT_TRUE(Arrives(events, "CapturePreviewCompleted", before)) << c.file;
    EXPECT_EQ(*events.Last("CapturePreviewCompleted"), "CapturePreviewCompleted " + HResultText(S_OK));
    EXPECT_EQ(FileStart(root_ / c.file, c.magic.size()), c.magic) << c.file;
  }
  // Into a stream of the host, from its start whatever its position was.
  ComPtr<IStream> stream = CreateMemoryStream();
  ULONG written = 0;
  // Leaves the stream's position at 14. An image written from there would leave "left" as the
  // first four bytes, and the signature check below would fail.
  stream->Write("leftover bytes", 14, &written);
  const int captures = events.Count("CapturePreviewCompleted");
  b->CapturePreview(stream.Get(), TCapturePreviewFormat::PNG);
  ASSERT_TRUE(Arrives(events, "CapturePreviewCompleted", captures));
  const std::vector<BYTE> image = MemoryStreamBytes(stream.Get());
  // Guards the range of four bytes taken on the next line, which would run past the end of a
  // shorter image.
  ASSERT_GE(image.size(), 4u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "\x89PNG");

  // Read-only state of a real page.
  const UINT32 pid = b->BrowserProcessID();
  EXPECT_GT(pid, 0u);
  // The shared beginning of "chrome" and "chromium", so the check holds for either name of the
  // executable.
  EXPECT_NE(ProcessExecutable(pid).find("chrom"), std::string::npos) << ProcessExecutable(pid);
  EXPECT_FALSE(b->IsSuspended());
  EXPECT_FALSE(b->ContainsFullScreenElement());
  EXPECT_FALSE(b->IsDocumentPlayingAudio());
  EXPECT_FALSE(b->IsDefaultDownloadDialogOpen());
  b->CloseBrowserProcess();
}

TEST_F(BrowserChromium, RealPagesRaiseTheSubscribedEvents) {
  // The attachment header makes the engine treat the answer as a download instead of showing it.
  server_.Serve("/file.bin", HttpResponse{200,
                                          "application/octet-stream",
                                          std::string(4096, 'x'),
                                          {{"Content-Disposition", "attachment; filename=\"file.bin\""}}});
  server_.Serve("/secret.html", "<title>Secret</title>");
  server_.RequireBasicAuth("/secret.html", "lumiq", "secret");
  auto b = MakeBrowser();
  EventRecord events;
  events.Attach(*b);
  ASSERT_EQ(Create(*b), S_OK);
  EXPECT_EQ(events.Count("CreateWebViewCompleted " + HResultText(S_OK)), 1);

  // The navigation family, one navigation id throughout.
  const std::string one = server_.Url("/one.html");
  ASSERT_TRUE(Open(*b, events, one));
  const std::string* starting = events.Last("NavigationStarting " + one);
  ASSERT_TRUE(starting);
  // The entry ends in a space and the id, so one that ends in " #7" gives "#7". The later events
  // of the same navigation are expected to carry exactly this text.
  const std::string id = starting->substr(starting->find(" #") + 1);
  std::vector<std::string> order;
  // Picks the five expected entries out of the record in the order they arrived and ignores
  // everything between them. An event that is missing, repeated, out of order or tagged with
  // another navigation's id makes the list differ.
  for (const std::string& e : events.seen)
    for (const std::string& want :
         {"NavigationStarting " + one + " " + id, "ContentLoading page " + id, std::string("SourceChanged new"),
          "DOMContentLoaded " + id, "NavigationCompleted ok " + id})
      if (e == want) order.push_back(e);
  EXPECT_EQ(order,
            (std::vector<std::string>{"NavigationStarting " + one + " " + id, "ContentLoading page " + id,
                                      "SourceChanged new", "DOMContentLoaded " + id, "NavigationCompleted ok " + id}));
  EXPECT_TRUE(events.Has("HistoryChanged"));
  EXPECT_TRUE(Arrives(events, "DocumentTitleChanged One"));
  EXPECT_TRUE(events.Has("WebResourceResponseReceived " + one));

  // The page's own messages, title, status text and close request.
  EXPECT_EQ(Run(*b, events, "chrome.webview.postMessage({hello: 'world'}); 1"), "1");
  EXPECT_TRUE(Arrives(events, "WebMessageReceived {\"hello\":\"world\"}"));
  // The link's address is relative, but the status text is expected to be the full address on the
  // test server.
  Run(*b, events, "document.getElementById('link').dispatchEvent(new MouseEvent('mouseover', {bubbles: true})); 1");
  EXPECT_TRUE(Arrives(events, "StatusBarTextChanged"));
  EXPECT_EQ(Utf16ToUtf8(b->StatusBarText()), server_.Url("/two.html"));
  // The page's request to close raises the event and nothing more: the following steps go on using
  // the same web view.
  Run(*b, events, "window.close(); 1");
  EXPECT_TRUE(Arrives(events, "WindowCloseRequested"));

  // Script dialogs reach the component once the engine's own dialogs are off; without a handler
  // the engine answers the dialog itself and the script goes on.
  b->SetDefaultScriptDialogsEnabled(false);
  // An alert holds its script until it is answered. Once the result has come back the dialog is
  // already over, so its event can be looked up without waiting.
  EXPECT_EQ(Run(*b, events, "alert('lumiq dialog'); 2"), "2");
  EXPECT_TRUE(events.Has("ScriptDialogOpening lumiq dialog"));
  // Kept so that the handler can be put back after the step without one; the record would
  // otherwise miss any later dialog.
  const TScriptDialogOpeningEvent dialogs = b->OnScriptDialogOpening;
  b->OnScriptDialogOpening = nullptr;
  EXPECT_EQ(Run(*b, events, "alert('unanswered'); 'went on'"), "\"went on\"");
  b->OnScriptDialogOpening = dialogs;
  b->SetDefaultScriptDialogsEnabled(true);

  // Windows, permissions and full screen need the user's gesture.
  RunWithGesture(*b, "window.open('/two.html')");
  EXPECT_TRUE(Arrives(events, "NewWindowRequested " + server_.Url("/two.html")));
  RunWithGesture(*b, "Notification.requestPermission()");
  EXPECT_TRUE(Arrives(events, "PermissionRequested " + std::to_string(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)));
  RunWithGesture(*b, "document.documentElement.requestFullscreen()");
  EXPECT_TRUE(Arrives(events, "ContainsFullScreenElementChanged true"));

  // A download, cancelled by the handler.
  Run(*b, events,
      "const a = document.createElement('a'); a.href = '/file.bin'; a.download = 'file.bin';"
      " document.body.appendChild(a); a.click(); 1");
  EXPECT_TRUE(Arrives(events, "DownloadStarting"));

  // Frames of a page (the engine learns a frame's name only after it was created).
  ASSERT_TRUE(Open(*b, events, server_.Url("/frames.html")));
  EXPECT_TRUE(Arrives(events, "FrameCreated"));

  // Basic authentication answered by the handler.
  ASSERT_TRUE(Open(*b, events, server_.Url("/secret.html")));
  EXPECT_TRUE(events.Has("BasicAuthenticationRequested"));
  EXPECT_TRUE(WaitFor([&] { return b->DocumentTitle() == u"Secret"; }));
  // The browser first asks without credentials and repeats the request after the server's
  // challenge, so the last request is the one that carries the header. This check keeps back()
  // from being called on an empty list.
  ASSERT_FALSE(server_.RequestsFor("/secret.html").empty());
  EXPECT_EQ(server_.RequestsFor("/secret.html").back().Header("authorization"),
            "Basic " + Base64Encode("lumiq:secret"));

  // The controller's events: zoom and focus. Focus entering from the engine raises OnEnter once
  // and is not sent back into the engine.
  b->SetZoomFactor(2.0);
  EXPECT_TRUE(Arrives(events, "ZoomFactorChanged 2.000000"));
  b->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  EXPECT_TRUE(Arrives(events, "Enter"));
  // A further script round trip gives a second focus event time to arrive before the count is
  // checked.
  Run(*b, events, "1");
  EXPECT_EQ(events.Count("Enter"), 1);

  // Developer-protocol events by name: subscribing twice leaves one subscription, removing ends it.
  b->CallDevToolsProtocolMethod(u"Runtime.enable", u"{}");
  b->AddDevToolsProtocolEventReceived(u"Runtime.consoleAPICalled");
  b->AddDevToolsProtocolEventReceived(u"Runtime.consoleAPICalled");
  EXPECT_TRUE(b->HasDevToolsProtocolSubscription(u"Runtime.consoleAPICalled"));
  Run(*b, events, "console.log('lumiq-console-1'); 1");
  EXPECT_TRUE(Arrives(events, "DevToolsProtocolEventReceived Runtime.consoleAPICalled"));
  // Waiting for another script lets a second delivery of the same message come in; counting right
  // after the first arrival could miss it.
  Run(*b, events, "2");
  int first = 0;
  // Adds one for each entry that contains the text, so a doubled subscription would give 2.
  for (const std::string& e : events.seen) first += e.find("lumiq-console-1") != std::string::npos;
  EXPECT_EQ(first, 1);
  b->RemoveDevToolsProtocolEventReceived(u"Runtime.consoleAPICalled");
  // The message is followed by another completed script, so an event that was still delivered
  // would be in the record when it is searched.
  Run(*b, events, "console.log('lumiq-console-2'); 3");
  Run(*b, events, "4");
  for (const std::string& e : events.seen) EXPECT_EQ(e.find("lumiq-console-2"), std::string::npos);

  // No event without a cause: the pages asked for no client certificate and no process failed.
  EXPECT_FALSE(events.Has("ClientCertificateRequested"));
  EXPECT_FALSE(events.Has("ProcessFailed"));
  b->CloseBrowserProcess();
}

TEST_F(BrowserChromium, CloseStopsEventsTwiceIsOnceAndCloseBrowserProcessEndsTheBrowser) {
  auto b = MakeBrowser();
  // Without a web view there is no process to end.
  b->CloseBrowserProcess();
  // The id is read through the component, which logs that there is no web view and yields 0; both
  // lines of the closing operation then show that 0.
  EXPECT_TRUE(LogHasInOrder({"BrowserProcessID The CoreWebView2 object is not instantiated.",
                             "Initializing CloseBrowserProcess, PID is 0", "Post CloseBrowserProcess, PID is 0"}));
  EXPECT_EQ(Log().find("Terminating process."), std::string::npos);

  EventRecord events;
  events.Attach(*b);
  ASSERT_EQ(Create(*b), S_OK);
  ASSERT_TRUE(Open(*b, events, server_.Url("/one.html")));
  // Gives the web view the focus, so that closing it has a focus to lose and could raise an event.
  b->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  ASSERT_TRUE(Arrives(events, "Enter"));
  // This reference keeps the engine's object alive after the component lets go of it, so the test
  // can still call it and see that it was closed and not merely released.
  const ComPtr<ICoreWebView2> webView(b->DefaultInterface());
  const std::size_t before = events.seen.size();
  ClearLog();

  b->CloseWebView();
  b->CloseWebView();
  const std::string log = Log();
  const std::size_t first = log.find("CloseWebView $");
  ASSERT_NE(first, std::string::npos);
  // The log was cleared just before, so it holds a single entry for both calls: the second close
  // finds nothing to do and writes nothing.
  EXPECT_EQ(log.find("CloseWebView", first + 1), std::string::npos);
  EXPECT_EQ(b->BrowserControlState(), TBrowserControlState::None);
  EXPECT_FALSE(b->WebViewCreated());
  EXPECT_FALSE(b->DefaultInterface());
  EXPECT_FALSE(b->ControllerInterface());
  // The engine's close lost the focus and ends the page, but the component heard none of it.
  EXPECT_TRUE(FAILED(webView->Navigate(Utf8ToUtf16(server_.Url("/two.html")).c_str())));
  // The condition is never met, so messages are pumped for the full 300 milliseconds and late
  // events get their chance to be recorded.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  // The record holds at least the focus event awaited above, so reading its last entry for the
  // failure text is valid.
  EXPECT_EQ(events.seen.size(), before) << events.seen.back();
  ExpectErrorLinesWithoutAWebView(*b);

  // A new engine, then its browser process ended with it: asked to close, the browser writes the
  // cookie a page set just before, and the next browser has it.
  ASSERT_EQ(Create(*b), S_OK);
  ASSERT_TRUE(Open(*b, events, server_.Url("/one.html")));
  // The value of an assignment is the assigned text, so the whole string comes back here, while
  // reading the cookies later gives just the name and value. The max-age makes the cookie a
  // lasting one; a session cookie would end with the browser.
  EXPECT_EQ(Run(*b, events, "document.cookie = 'kept=1; max-age=3600'"), "\"kept=1; max-age=3600\"");
  // Has to be read before closing, because afterwards the component reports 0.
  const UINT32 pid = b->BrowserProcessID();
  ASSERT_GT(pid, 0u);
  ClearLog();
  b->CloseBrowserProcess();
  // The order shows how the operation works: it notes the process id, closes the web view, and by
  // the end no id is left to report.
  EXPECT_TRUE(LogHasInOrder({"Initializing CloseBrowserProcess, PID is " + std::to_string(pid), "CloseWebView $",
                             "Post CloseBrowserProcess, PID is 0"}));
  EXPECT_FALSE(b->WebViewCreated());
  // The process may take a while to exit after the call has returned, so its end is polled.
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); })) << "browser process " << pid << " still runs";
  ASSERT_EQ(Create(*b), S_OK);
  EXPECT_NE(b->BrowserProcessID(), pid);
  // Another page of the same server: a cookie set from a page at the top level applies to the
  // whole host, so it is visible here too.
  ASSERT_TRUE(Open(*b, events, server_.Url("/two.html")));
  EXPECT_EQ(Run(*b, events, "document.cookie"), "\"kept=1\"");
  b->CloseBrowserProcess();
}

TEST_F(BrowserChromium, ReinitializationReopensTheAddressInANewEngine) {
  auto b = MakeBrowser();
  EventRecord events;
  events.Attach(*b);
  ASSERT_EQ(Create(*b), S_OK);
  const std::string one = server_.Url("/one.html");
  ASSERT_TRUE(Open(*b, events, one));
  const UINT32 pid = b->BrowserProcessID();

  // Each re-creation ends with its completion event and opens the former address again.
  auto recreated = [&](const std::function<void()>& how) {
    // Held until the end of the check so that the former object's memory stays in use. Otherwise
    // the new web view could be placed at the same address, and the comparison of pointers below
    // would wrongly fail.
    const ComPtr<ICoreWebView2> former(b->DefaultInterface());
    const int completions = events.Count("CreateWebViewCompleted");
    const int navigations = events.Count("NavigationCompleted");
    how();
    EXPECT_TRUE(Arrives(events, "CreateWebViewCompleted", completions));
    EXPECT_EQ(*events.Last("CreateWebViewCompleted"), "CreateWebViewCompleted " + HResultText(S_OK));
    EXPECT_TRUE(Arrives(events, "NavigationCompleted", navigations));
    EXPECT_EQ(Utf16ToUtf8(b->LocationURL()), one);
    EXPECT_EQ(b->BrowserControlState(), TBrowserControlState::Created);
    EXPECT_TRUE(b->DefaultInterface() && b->DefaultInterface() != former.Get());
  };

  recreated([&] { b->ReinitializeWebView(); });
  EXPECT_EQ(b->BrowserProcessID(), pid);  // the same browser serves the new web view

  // In contrast to the plain re-creation above, the former browser process must end and another
  // must take its place.
  recreated([&] { b->ReinitializeWebViewWithNewBrowser(); });
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }));
  const UINT32 newPid = b->BrowserProcessID();
  EXPECT_NE(newPid, pid);

  // Moving the component into another window re-creates the engine there.
  const HWND other = CreateVirtualWindow(
      nullptr, RECT{0, 0, 640, 480}, [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); },
      nullptr, true);
  recreated([&] { b->SetParentWindow(other); });
  EXPECT_TRUE(LogHasInOrder({"Recreating window $"}));

  // A browser that dies is reported as a failed process; re-creation starts a new browser.
  kill(static_cast<pid_t>(newPid), SIGKILL);
  EXPECT_TRUE(
      Arrives(events, "ProcessFailed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)));
  // The former address must come back even though the browser that showed it is dead.
  recreated([&] { b->ReinitializeWebView(); });
  EXPECT_NE(b->BrowserProcessID(), newPid);
  b->CloseBrowserProcess();
  // The component goes first because the window is its parent; destroying the window earlier would
  // pull it away from under a component that still exists.
  b.reset();
  DestroyWindow(other);
}

}  // namespace
}  // namespace lumiq::test
