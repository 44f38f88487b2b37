/*
 * Runs DevToolsConnection against a real browser and against a fake one whose mode picks how it
 * behaves, and checks how commands, events and the exit reach the caller. LaunchReal or LaunchFake
 * makes the connection, Send takes a command with the sink of an Answer, and WaitFor pumps the
 * test thread's queue until the callbacks have filled the test's locals. Nothing is delivered
 * until that pump runs, so handlers may be registered after the launch. The last two tests start
 * no browser and look at the argument list built for a launch.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/devtools.h"
#include "tests/runtime/runtime_fixture.h"

using lumiq::runtime::BrowserLaunch;
using lumiq::runtime::DevToolsConnection;
using lumiq::test::TempFolder;
using lumiq::test::WaitFor;
using json = nlohmann::ordered_json;

namespace {

// Collects the outcome of one command. Sink captures this, so an Answer has to stay at its address
// until its completion has run: the tests that use a vector give it its full size before the first
// Send.
struct Answer {
  bool done = false;
  // Starts as a failing code, so a completion that never ran is not read as S_OK. A test that
  // expects just any failure has to check done as well.
  HRESULT hr = E_PENDING_FOR_TEST;
  json result;
  static constexpr HRESULT E_PENDING_FOR_TEST = HR(0x8000000A);
  DevToolsConnection::Completion Sink() {
    return [this](HRESULT h, const json& r) {
      done = true;
      hr = h;
      result = r;
    };
  }
};

// Callers declare the folder before the connection, so their connection is released first and the
// folder is removed after it. A failed launch is reported here but still returned, which is why
// callers assert the pointer before they use it.
std::shared_ptr<DevToolsConnection> LaunchReal(const TempFolder& folder) {
  BrowserLaunch launch;
  launch.executable = lumiq::runtime::kDefaultBrowserExecutable;
  launch.userDataFolder = folder.Path();
  HRESULT hr = E_FAIL;
  auto connection = DevToolsConnection::Launch(launch, &hr);
  EXPECT_EQ(hr, S_OK);
  return connection;
}

// The mode travels to the fake browser as a command line switch. The default limit is 256 << 20,
// or 268435456 bytes; tests about oversized messages pass 64 * 1024, or 65536, instead.
std::shared_ptr<DevToolsConnection> LaunchFake(const std::string& mode, std::size_t limit = std::size_t{256} << 20) {
  BrowserLaunch launch;
  launch.executable = LUMIQ_FAKE_BROWSER;
  launch.additionalArguments = "--fake-mode=" + mode;
  launch.messageLimit = limit;
  HRESULT hr = E_FAIL;
  auto connection = DevToolsConnection::Launch(launch, &hr);
  EXPECT_EQ(hr, S_OK);
  return connection;
}

// Sends a command and pumps until it is answered, so a test can use the result in its next line.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
json Call(DevToolsConnection& c, const std::string& method, json params, const std::string& session = {}) {
  Answer a;
  c.Send(method, std::move(params), session, a.Sink());
  EXPECT_TRUE(WaitFor([&] { return a.done; })) << method;
  EXPECT_EQ(a.hr, S_OK) << method << " " << a.result.dump();
  return a.result;
}

TEST(BrowserPipe, RealBrowserAnswersBrowserAndSessionCommands) {
  TempFolder folder;
  auto c = LaunchReal(folder);
  ASSERT_TRUE(c);
  json version = Call(*c, "Browser.getVersion", json::object());
  EXPECT_NE(version.value("product", "").find("Chrome/"), std::string::npos);

  // The target id leads to a session id, and the session id then addresses the page. With flatten,
  // session messages travel on the same connection and are told apart by that id.
  std::string targetId = Call(*c, "Target.createTarget", {{"url", "about:blank"}})["targetId"];
  std::string session = Call(*c, "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}})["sessionId"];

  // Events reach the subscribers of their own session only.
  bool sessionSawContext = false, browserSawContext = false;
  // Both handlers are in place before Runtime.enable, which reports the contexts that already
  // exist. The |= keeps a flag set when events of other names follow.
  c->Subscribe(session, [&](const std::string& m, const json&) { sessionSawContext |= m == "Runtime.executionContextCreated"; });
  c->Subscribe("", [&](const std::string& m, const json&) { browserSawContext |= m == "Runtime.executionContextCreated"; });
  Call(*c, "Runtime.enable", json::object(), session);
  EXPECT_TRUE(WaitFor([&] { return sessionSawContext; }));
  EXPECT_FALSE(browserSawContext);

  json value = Call(*c, "Runtime.evaluate", {{"expression", "6*7"}, {"returnByValue", true}}, session);
  EXPECT_EQ(value["result"]["value"], 42);

  Answer unknown;
  // Call would report the expected error as a test failure, so this one is sent by hand. The
  // protocol's error object arrives as the result.
  c->Send("Nonexistent.method", json::object(), unknown.Sink());
  ASSERT_TRUE(WaitFor([&] { return unknown.done; }));
  EXPECT_EQ(unknown.hr, lumiq::runtime::kProtocolError);
  EXPECT_TRUE(unknown.result.contains("message"));

  Call(*c, "Target.closeTarget", {{"targetId", targetId}});
}

TEST(BrowserPipe, CompletionRunsFromDispatchNeverInsideTheCall) {
  TempFolder folder;
  auto c = LaunchReal(folder);
  ASSERT_TRUE(c);
  Answer live;
  c->Send("Browser.getVersion", json::object(), live.Sink());
  EXPECT_FALSE(live.done);
  ASSERT_TRUE(WaitFor([&] { return live.done; }));

  c->KillBrowser();
  // Without this wait the second Send could still meet a live connection, and the dead one would
  // go untested.
  ASSERT_TRUE(WaitFor([&] { return !c->Alive(); }));
  Answer gone;
  c->Send("Browser.getVersion", json::object(), gone.Sink());
  EXPECT_FALSE(gone.done);
  ASSERT_TRUE(WaitFor([&] { return gone.done; }));
  EXPECT_EQ(gone.hr, lumiq::runtime::kBrowserGone);
}

TEST(BrowserPipe, KilledBrowserFailsPendingCommandsAndReportsItsExit) {
  TempFolder folder;
  auto c = LaunchReal(folder);
  ASSERT_TRUE(c);
  std::string targetId = Call(*c, "Target.createTarget", {{"url", "about:blank"}})["targetId"];
  std::string session = Call(*c, "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}})["sessionId"];
  // A value no exit in this test reports: the expected status is 128 + 9 = 137.
  int exitStatus = -2;
  c->OnExit([&](int status) { exitStatus = status; });

  // The promise never settles and awaitPromise holds the answer back, so the command is surely
  // pending when the kill comes.
  Answer never;
  c->Send("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}, session, never.Sink());
  ASSERT_EQ(kill(c->BrowserPid(), SIGKILL), 0);

  ASSERT_TRUE(WaitFor([&] { return exitStatus != -2; }));
  EXPECT_EQ(exitStatus, 128 + SIGKILL);
  // Read without another wait: pending commands must have been failed by the time the exit has
  // been reported.
  EXPECT_TRUE(never.done);
  EXPECT_EQ(never.hr, lumiq::runtime::kBrowserGone);
  EXPECT_FALSE(c->Alive());
}

TEST(BrowserPipe, MissingExecutableIsFileNotFound) {
  TempFolder empty;
  for (const std::string& executable :
       {std::string("/nonexistent/chromium"), lumiq::runtime::BrowserExecutableFor(empty.Path())}) {
    BrowserLaunch launch;
    launch.executable = executable;
    // Starts as S_OK, so the error below has to be written by Launch.
    HRESULT hr = S_OK;
    EXPECT_FALSE(DevToolsConnection::Launch(launch, &hr)) << executable;
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << executable;
  }
}

TEST(BrowserPipe, MalformedAndOversizedMessagesAreDroppedAndTheStreamGoesOn) {
  auto c = LaunchFake("hostile", 64 * 1024);
  ASSERT_TRUE(c);
  std::vector<std::string> events;
  c->Subscribe("", [&](const std::string& m, const json&) { events.push_back(m); });
  ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"Fake.ready"});
  // The counters are read as soon as the event is in, so the bad messages must have been dealt
  // with before Fake.ready is delivered.
  EXPECT_EQ(c->MalformedMessages(), 2u);
  EXPECT_EQ(c->OversizedMessages(), 1u);

  json echo = Call(*c, "Any.method", json::object());
  EXPECT_EQ(echo["echo"], true);
}

TEST(BrowserPipe, AnAnswerOverTheLimitFailsItsCommandInsteadOfLeavingItWaiting) {
  auto c = LaunchFake("huge", 64 * 1024);
  ASSERT_TRUE(c);
  Answer first, second;
  c->Send("Any.method", json::object(), "", first.Sink());
  // The second command shows that dropping one oversized answer does not keep the next from being
  // matched to its command.
  c->Send("Any.method", json::object(), "", second.Sink());
  ASSERT_TRUE(WaitFor([&] { return first.done && second.done; }));
  EXPECT_TRUE(FAILED(first.hr));
  EXPECT_TRUE(FAILED(second.hr));
  EXPECT_EQ(c->OversizedMessages(), 2u);
}

// A page string's unpaired surrogate arrives as U+FFFD with the rest of the answer intact; an
// answer that is no JSON at all still ends its command, with an error.
TEST(BrowserPipe, UnpairedSurrogatesArriveReplacedAndAnAnswerThatDoesNotParseFailsItsCommand) {
  auto c = LaunchFake("unreadable");
  ASSERT_TRUE(c);
  Answer repaired, broken;
  c->Send("Any.method", json::object(), "", repaired.Sink());
  c->Send("Any.method", json::object(), "", broken.Sink());
  ASSERT_TRUE(WaitFor([&] { return repaired.done && broken.done; }));
  EXPECT_EQ(repaired.hr, S_OK);
  // EF BF BD is U+FFFD in UTF-8. The escaped backslash before ud800 is plain text and must stay as
  // it is. The literal is split before the b, which would otherwise be read as another hex digit.
  EXPECT_EQ(repaired.result.value("text", std::string()), "a\xEF\xBF\xBD" "b\\ud800\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_TRUE(FAILED(broken.hr));
  EXPECT_EQ(c->MalformedMessages(), 1u);
}

// A long value is decoded into its text while it arrives; one that names a member twice reaches its
// caller as the parser reads it, and one that is no JSON fails its command.
TEST(BrowserPipe, LongValuesArriveAsTheirTextOrAsTheParserReadsThem) {
  auto c = LaunchFake("values");
  ASSERT_TRUE(c);
  struct ValueAnswer {
    bool done = false;
    HRESULT hr = E_FAIL;
    json result;
    std::u16string text;
  } answers[3];
  // The three commands are the same; which kind of value comes back depends on their order.
  for (ValueAnswer& a : answers)
    c->SendForValueText("Runtime.evaluate", "{}", "", [&a](HRESULT hr, const json& r, std::u16string text) {
      a = {true, hr, r, std::move(text)};
    });
  ASSERT_TRUE(WaitFor([&] { return answers[0].done && answers[1].done && answers[2].done; }));
  const std::u16string pad(300000, u'a');
  EXPECT_EQ(answers[0].hr, S_OK);
  EXPECT_TRUE(answers[0].text == u"{\"pad\":\"" + pad + u"\",\"n\":[1e-07,2]}");
  EXPECT_EQ(answers[0].result["result"]["value"], "");
  EXPECT_EQ(answers[1].hr, S_OK);
  EXPECT_TRUE(answers[1].text.empty());
  // The repeated member holds its last value here. The empty text above is what tells the caller
  // to look in the result.
  EXPECT_EQ(answers[1].result["result"]["value"].dump(), "{\"pad\":\"" + std::string(300000, 'a') + "\",\"k\":[2]}");
  EXPECT_TRUE(FAILED(answers[2].hr));
  EXPECT_EQ(c->MalformedMessages(), 1u);
}

TEST(BrowserPipe, BrowserThatStopsReadingNeverBlocksTheCaller) {
  auto c = LaunchFake("hang");
  ASSERT_TRUE(c);
  // Far more than a pipe buffer holds: the writer thread takes the wait, not this thread.
  std::string pad(256 * 1024, 'x');
  // 64 commands of 256 KiB each make 16 MiB. If Send waited for the pipe, the loop below would not
  // end.
  std::vector<Answer> answers(64);
  for (auto& a : answers) c->Send("Any.method", {{"pad", pad}}, a.Sink());
  int exitStatus = -2;
  c->OnExit([&](int status) { exitStatus = status; });
  c->KillBrowser();
  ASSERT_TRUE(WaitFor([&] { return exitStatus != -2; }));
  for (auto& a : answers) EXPECT_EQ(a.hr, lumiq::runtime::kBrowserGone);
}

// Commands go out from the caller's thread while the pipe has room and through the writer thread
// when it has not: small and large ones mixed all arrive whole, in order, each answered once.
TEST(BrowserPipe, CommandsOfEverySizeArriveWholeAndInOrder) {
  auto c = LaunchFake("hostile");
  ASSERT_TRUE(c);
  const std::size_t sizes[] = {0, 3 << 20, 10, 200 * 1024, 0, 1 << 20, 5};
  // Seven sizes taken three times make 21 commands; the index wraps, so command 7 is empty again
  // like command 0.
  std::vector<Answer> answers(std::size(sizes) * 3);
  for (std::size_t i = 0; i < answers.size(); ++i)
    c->Send("Any.method", {{"pad", std::string(sizes[i % std::size(sizes)], 'x')}}, answers[i].Sink());
  ASSERT_TRUE(
      WaitFor([&] { return std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return a.done; }); }));
  for (auto& a : answers) EXPECT_EQ(a.result, json({{"echo", true}}));
}

// A browser that no longer reads its commands makes the caller's write fail: the signal such a
// write raises must not end the host, whichever thread wrote.
TEST(BrowserPipe, WritingToABrowserThatClosedItsInputNeverEndsTheHost) {
  auto c = LaunchFake("deaf");
  ASSERT_TRUE(c);
  std::vector<Answer> answers(8);
  for (auto& a : answers) {
    c->Send("Any.method", json::object(), a.Sink());
    // Spreads the writes over at least 160 ms, so they meet the closed input at separate moments
    // and not as one burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int exitStatus = -2;
  c->OnExit([&](int status) { exitStatus = status; });
  c->KillBrowser();
  ASSERT_TRUE(WaitFor([&] { return exitStatus != -2; }));
  for (auto& a : answers) EXPECT_EQ(a.hr, lumiq::runtime::kBrowserGone);
}

TEST(BrowserPipe, EventsBeforeAnExitArriveBeforeTheExit) {
  auto c = LaunchFake("exit");
  ASSERT_TRUE(c);
  std::vector<std::string> seen;
  c->Subscribe("", [&](const std::string& m, const json&) { seen.push_back(m); });
  c->OnExit([&](int status) { seen.push_back("exit " + std::to_string(status)); });
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
  // A browser that ends by itself reports its plain exit code, here 3, unlike the 128 + signal of
  // a killed one.
  EXPECT_EQ(seen, (std::vector<std::string>{"Fake.bye", "exit 3"}));
}

TEST(BrowserPipe, ArgumentsCarryTheFixedSwitchesAndNeverATcpPort) {
  BrowserLaunch launch;
  launch.userDataFolder = "/tmp/data";
  launch.language = "de";
  // Two spaces make no empty argument, and the quotes hold --bar=a b together as one.
  launch.additionalArguments = R"(--foo=1  --remote-debugging-port=9222 "--bar=a b")";
  auto args = lumiq::runtime::BrowserArguments(launch);
  for (const char* expected : {"--headless", "--remote-debugging-pipe", "--user-data-dir=/tmp/data", "--lang=de", "--foo=1",
                               "--bar=a b", "--no-sandbox", "--no-startup-window"})
    EXPECT_NE(std::find(args.begin(), args.end(), expected), args.end()) << expected;
  for (auto& a : args) EXPECT_EQ(a.find("--remote-debugging-port"), std::string::npos);
}

// The browser keeps only the last of a switch: a host's feature lists join the runtime's own instead
// of replacing them, and each list is passed once.
TEST(BrowserPipe, HostFeatureListsJoinTheRuntimesOwn) {
  BrowserLaunch launch;
  launch.userDataFolder = "/tmp/data";
  // The two disable lists join as Translate,X. The empty enable list must add nothing, so the
  // joined list still ends in Foo,Bar without a trailing comma.
  launch.additionalArguments = "--disable-features=Translate --enable-features=Foo,Bar --enable-features= -disable-features=X";
  auto args = lumiq::runtime::BrowserArguments(launch);
  auto all = [&](std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& a : args)
      if (a.starts_with(prefix)) out.push_back(a);
    return out;
  };
  // One match each is asserted before the lists are indexed. The leading comma checked further
  // down shows that something stands before the host's names.
  ASSERT_EQ(all("--disable-features=").size(), 1u);
  ASSERT_EQ(all("--enable-features=").size(), 1u);
  const std::string disabled = all("--disable-features=")[0], enabled = all("--enable-features=")[0];
  EXPECT_NE(disabled.find("BackForwardCache"), std::string::npos) << disabled;
  // The single-dash spelling is the same switch to the browser.
  EXPECT_TRUE(disabled.ends_with(",Translate,X")) << disabled;
  EXPECT_NE(enabled.find("CDPScreenshotNewSurface"), std::string::npos) << enabled;
  EXPECT_TRUE(enabled.ends_with(",Foo,Bar")) << enabled;
  EXPECT_TRUE(all("-disable-features").empty());
}

}  // namespace
