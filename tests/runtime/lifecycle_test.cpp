// The life of the browser behind the web views: it ends once its last web view has gone (asked to
// close, so that it keeps what it stored), starts again on demand, gives back everything it held
// when it ends, and writes nothing outside its user data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

struct View {
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2_2> webView;
};

// A further controller on an existing environment; profileName empty for the default profile.
HRESULT CreateView(ICoreWebView2Environment* environment, View* view, const std::string& profileName = {},
                   bool inPrivate = false) {
  ComPtr<ICoreWebView2Environment10> environment10;
  if (HRESULT hr = ComPtr<ICoreWebView2Environment>(environment).As(&environment10); FAILED(hr)) return hr;
  ComPtr<ICoreWebView2ControllerOptions> options;
  environment10->CreateCoreWebView2ControllerOptions(options.put());
  options->put_ProfileName(Utf8ToUtf16(profileName).c_str());
  options->put_IsInPrivateModeEnabled(inPrivate);
  HRESULT created = Engine::E_PENDING;
  HRESULT hr = environment10->CreateCoreWebView2ControllerWithOptions(
      nullptr, options.Get(),
      Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([&](HRESULT result,
                                                                              ICoreWebView2Controller* c) {
        created = result;
        view->controller = c;
      }).Get());
  if (FAILED(hr)) return hr;
  if (!WaitFor([&] { return created != Engine::E_PENDING; })) return E_FAIL;
  if (FAILED(created)) return created;
  ComPtr<ICoreWebView2> core;
  view->controller->get_CoreWebView2(core.put());
  return core.As(&view->webView);
}

pid_t PidOf(ICoreWebView2* view) {
  UINT32 pid = 0;
  view->get_BrowserProcessId(&pid);
  return static_cast<pid_t>(pid);
}

// The browser is a child of this process, collected by the runtime: once collected, its id names
// no process. `pump` false keeps this thread from running anything meanwhile.
bool ProcessGone(pid_t pid, bool pump = true) {
  auto gone = [pid] { return kill(pid, 0) != 0 && errno == ESRCH; };
  if (pump) return WaitFor(gone);
  for (int i = 0; i < 3000 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return gone();
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::size_t Threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Sets a persistent cookie by header and one by script right before the caller closes the browser.
constexpr const char* kCookiePage = "<script>document.cookie = 'late=2; max-age=3600; path=/';</script>";

HttpResponse CookiePage() {
  return HttpResponse{200, "text/html; charset=utf-8", kCookiePage, {{"Set-Cookie", "early=1; Max-Age=3600; Path=/"}}};
}

std::string Cookies(ICoreWebView2* view) {
  return RunScript(view, "document.cookie.split('; ').sort().join(';')").json;
}

// The host closes its last web view and then blocks its thread waiting for the browser to end, as
// a host's "close the browser process" does: the browser is still asked to close, ends by itself and
// keeps the cookies set just before; the next web view starts a new browser that has them.
TEST(BrowserLifecycle, ABrowserWithoutWebViewsClosesKeepingItsCookiesAndStartsAgainOnDemand) {
  HttpServer server;
  server.Serve("/cookies", CookiePage());
  server.Serve("/read", "<title>read</title>");
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  NavigationLog log;
  log.Attach(engine.webView.Get());
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/cookies")));
  EXPECT_EQ(Cookies(engine.webView.Get()), "\"early=1;late=2\"");
  const pid_t first = PidOf(engine.webView.Get());
  ASSERT_GT(first, 0);

  ASSERT_EQ(engine.controller->Close(), S_OK);
  ASSERT_TRUE(ProcessGone(first, /*pump=*/false)) << "the browser outlived its last web view";

  View next;
  ASSERT_EQ(CreateView(engine.environment.Get(), &next), S_OK);
  const pid_t second = PidOf(next.webView.Get());
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  NavigationLog nextLog;
  nextLog.Attach(next.webView.Get());
  ASSERT_TRUE(nextLog.NavigateAndWait(next.webView.Get(), server.Url("/read")));
  EXPECT_EQ(Cookies(next.webView.Get()), "\"early=1;late=2\"");
  next.controller->Close();
}

// A web view closed and a new one created right away share the browser.
TEST(BrowserLifecycle, AQuickRecreationReusesTheBrowser) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  const pid_t pid = PidOf(engine.webView.Get());
  ASSERT_EQ(engine.controller->Close(), S_OK);
  View next;
  ASSERT_EQ(CreateView(engine.environment.Get(), &next), S_OK);
  EXPECT_EQ(PidOf(next.webView.Get()), pid);
  next.controller->Close();
}

// Released controllers on folders of their own take their browsers with them.
TEST(BrowserLifecycle, ReleasedControllersLeaveNoBrowserBehind) {
  constexpr int kControllers = 3;
  std::vector<std::unique_ptr<Engine>> engines;
  std::vector<pid_t> pids;
  for (int i = 0; i < kControllers; ++i) {
    engines.push_back(std::make_unique<Engine>());
    ASSERT_EQ(engines.back()->Create(), S_OK);
    pids.push_back(PidOf(engines.back()->webView.Get()));
    ASSERT_GT(pids.back(), 0);
  }
  // Released without Close: the last reference takes the web view down.
  for (auto& engine : engines) {
    engine->webView = nullptr;
    engine->controller = nullptr;
  }
  for (pid_t pid : pids) EXPECT_TRUE(ProcessGone(pid)) << "browser " << pid << " still runs";
}

// An ended browser's process id may already name another process: the web view reports none.
TEST(BrowserLifecycle, TheProcessIdOfAnEndedBrowserIsZero) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  bool failed = false;
  EventRegistrationToken token;
  engine.webView->add_ProcessFailed(
      Callback<ICoreWebView2ProcessFailedEventHandler>([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
        failed = true;
      }).Get(),
      &token);
  const pid_t pid = PidOf(engine.webView.Get());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Before and after the host has heard of the end.
  ASSERT_TRUE(ProcessGone(pid, /*pump=*/false));
  EXPECT_EQ(PidOf(engine.webView.Get()), 0);
  ASSERT_TRUE(WaitFor([&] { return failed; }));
  EXPECT_EQ(PidOf(engine.webView.Get()), 0);
}

// Every ended browser gives back its descriptors and threads, killed or closed: with few
// descriptors to spare, a host can still create web views after many more ends than it could
// afford to leak.
TEST(BrowserLifecycle, EndedBrowsersGiveBackTheirDescriptorsAndThreads) {
  TempFolder folder;
  Engine engine;
  runtime::EnvironmentRequest request;
  request.userDataFolder = folder.Path();
  ASSERT_EQ(engine.CreateEnvironment(request), S_OK);
  // Descriptors and threads once the runtime has set itself up (the first browser ran and ended).
  std::optional<std::size_t> descriptors, threads;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::shared_ptr<void> restore(nullptr, [saved](void*) { setrlimit(RLIMIT_NOFILE, &saved); });
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    View view;
    ASSERT_EQ(CreateView(engine.environment.Get(), &view), S_OK);
    const pid_t pid = PidOf(view.webView.Get());
    ASSERT_GT(pid, 0);
    if (round % 2 == 0) {
      bool failed = false;
      EventRegistrationToken token;
      view.webView->add_ProcessFailed(
          Callback<ICoreWebView2ProcessFailedEventHandler>([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
            failed = true;
          }).Get(),
          &token);
      ASSERT_EQ(kill(pid, SIGKILL), 0);
      ASSERT_TRUE(WaitFor([&] { return failed; }));
    }
    view.controller->Close();
    view = {};
    ASSERT_TRUE(ProcessGone(pid));
    // The runtime lets go of an ended browser as soon as it hears of the end.
    test::WaitFor([] { return false; }, std::chrono::milliseconds(100));
    if (!descriptors) {
      descriptors = OpenDescriptors();
      threads = Threads();
      // A limit a browser (which inherits it) still starts under; each leaked browser would cost
      // two of the few descriptors left.
      rlimit low = saved;
      low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 64);
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
      continue;
    }
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() <= *descriptors && Threads() <= *threads; }))
        << OpenDescriptors() << " descriptors, " << Threads() << " threads";
  }
}

// Chromium's crash handler and GLib's settings cache write under the user's home folder unless
// told otherwise; the browser writes nothing there.
TEST(BrowserLifecycle, TheBrowserWritesNothingIntoTheHomeFolder) {
  TempFolder home;
  const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("HOME", home.Path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CACHE_HOME");
  {
    HttpServer server;
    server.Serve("/page", "<title>page</title><script>localStorage.x = 1</script>");
    Engine engine;
    ASSERT_EQ(engine.Create(), S_OK);
    NavigationLog log;
    log.Attach(engine.webView.Get());
    EXPECT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/page")));
    const pid_t pid = PidOf(engine.webView.Get());
    engine.controller->Close();
    EXPECT_TRUE(ProcessGone(pid));
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
  }
  std::vector<std::string> written;
  for (auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
    written.push_back(entry.path().string());
  EXPECT_TRUE(written.empty()) << written.front();
}

}  // namespace

namespace {

// Cookies and local storage of a named profile outlive its browser, in a folder of their own
// inside the user data folder; the default profile and a private one of the same name see none of
// them, and the private one keeps nothing once its browser has ended.
TEST(BrowserLifecycle, NamedProfilesKeepTheirDataOnDiskPrivateOnesDoNot) {
  HttpServer server;
  server.Serve("/store", HttpResponse{200,
                                      "text/html; charset=utf-8",
                                      "<script>localStorage.kept = 'yes';</script>",
                                      {{"Set-Cookie", "kept=1; Max-Age=3600; Path=/"}}});
  server.Serve("/read", "<title>read</title>");
  Engine engine;
  ASSERT_EQ(engine.CreateEnvironment(), S_OK);
  const std::string read = "document.cookie + '|' + (localStorage.kept || '')";
  struct Case {
    const char* name;
    bool inPrivate;
  };
  for (Case c : {Case{"work", false}, Case{"work", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.inPrivate ? " private" : ""));
    View view;
    ASSERT_EQ(CreateView(engine.environment.Get(), &view, c.name, c.inPrivate), S_OK);
    NavigationLog log;
    log.Attach(view.webView.Get());
    ASSERT_TRUE(log.NavigateAndWait(view.webView.Get(), server.Url("/store")));
    EXPECT_EQ(RunScript(view.webView.Get(), read).json, "\"kept=1|yes\"");
    ComPtr<ICoreWebView2_13> view13;
    ASSERT_EQ(view.webView.As(&view13), S_OK);
    ComPtr<ICoreWebView2Profile> profile;
    ASSERT_EQ(view13->get_Profile(profile.put()), S_OK);
    LPWSTR path = nullptr;
    ASSERT_EQ(profile->get_ProfilePath(&path), S_OK);
    const std::string profilePath = Text(path);
    EXPECT_EQ(profilePath.rfind(engine.folder.Path(), 0), 0u) << profilePath;
    const pid_t pid = PidOf(view.webView.Get());
    view.controller->Close();
    ASSERT_TRUE(ProcessGone(pid));
    if (!c.inPrivate) {
      EXPECT_TRUE(std::filesystem::is_directory(profilePath)) << profilePath;
    }
  }
  struct Expectation {
    const char* name;
    bool inPrivate;
    const char* seen;
  };
  for (Expectation e : {Expectation{"work", false, "\"kept=1|yes\""}, Expectation{"", false, "\"|\""},
                        Expectation{"work", true, "\"|\""}}) {
    SCOPED_TRACE(std::string("read back by '") + e.name + (e.inPrivate ? "' private" : "'"));
    View view;
    ASSERT_EQ(CreateView(engine.environment.Get(), &view, e.name, e.inPrivate), S_OK);
    NavigationLog log;
    log.Attach(view.webView.Get());
    ASSERT_TRUE(log.NavigateAndWait(view.webView.Get(), server.Url("/read")));
    EXPECT_EQ(RunScript(view.webView.Get(), read).json, e.seen);
    view.controller->Close();
  }
}

// A profile name becomes a folder name: names that could leave the user data folder, or that no
// folder can have, are refused before anything starts.
TEST(BrowserLifecycle, ProfileNamesThatCannotBeFolderNamesAreRefused) {
  Engine engine;
  ASSERT_EQ(engine.CreateEnvironment(), S_OK);
  for (const char* name : {"..", "../escape", "a/b", "a\\b", "trailing.", "trailing ", "semi;colon",
                           "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
    View view;
    EXPECT_EQ(CreateView(engine.environment.Get(), &view, name), E_INVALIDARG) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(engine.folder.Path()).parent_path() / "escape"));
}

}  // namespace
