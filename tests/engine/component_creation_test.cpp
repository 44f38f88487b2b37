// The creation chain through the test engine: a successful attempt, every refusal and failure with
// its log line and state, the options handed to the engine, and addresses requested before the
// engine exists.
#include "tests/engine/component_fixture.h"

namespace lumiq::test {
namespace {

using testengine::Script;

// Tests prepare the engine through Script() before they start creation, then read
// Script().creation for what the component asked of it.
class ComponentCreation : public ComponentFixture {};

TEST_F(ComponentCreation, SucceedsInTheComponentWindowWithDefaultOptions) {
  auto browser = MakeBrowser();
  EXPECT_EQ(Create(*browser), S_OK);
  EXPECT_EQ(browser->BrowserControlState(), TBrowserControlState::Created);
  EXPECT_TRUE(browser->WebViewCreated());
  const testengine::CreationRecord& record = Script().creation;
  // The engine is placed in the component's own window, not in the parent that holds the
  // component.
  EXPECT_EQ(record.parentWindow, browser->Handle());
  // The test sets no option itself; the default target version alone is enough to make the
  // component pass an options object.
  EXPECT_TRUE(record.hadOptions);
  EXPECT_EQ(record.targetCompatibleBrowserVersion, u"95.0.1020.44");
  EXPECT_EQ(record.userDataFolder, (root_ / "udf").u16string());
  EXPECT_TRUE(LogHasInOrder({"Test if WebView2 control is OK.", "Start async creation of the WebView2 control.",
                             "Setting environment options: chrome flags: [] Language [] Min. Browser version "
                             "[95.0.1020.44] Single Sign On False",
                             "Creating WebView2Controller type = 0", "CreateAsync Success $",
                             "WebView2 version 156.0.7000.0"}));
}

// "Refused" rows make the call itself return the error; "failed" rows accept the call and deliver
// the error through its completion. The last two rows break the steps after the controller has
// arrived: the handler still gets the error, but the state they expect is Creating, not Failed.
TEST_F(ComponentCreation, EveryFailureEndsTheAttemptWithItsLineAndState) {
  struct Case {
    const char* name;
    // Runs after the reset and before the component is made, so it sets up exactly one failure for
    // its row.
    std::function<void()> script;
    HRESULT expected;
    std::string line;
    TBrowserControlState state;
  };
  const HRESULT denied = E_ACCESSDENIED;
  const Case cases[] = {
      {"environment refused", [&] { Script().environmentCallResult = denied; }, denied,
       "Create async failed, error " + HResultText(denied), TBrowserControlState::Failed},
      {"environment failed", [&] { Script().environmentCompletion = denied; }, denied,
       "Before adding WebView2 controller failed, error " + HResultText(denied), TBrowserControlState::Failed},
      {"controller refused", [&] { Script().controllerCallResult = denied; }, denied,
       "Adding WebView2 controller failed, error " + HResultText(denied), TBrowserControlState::Failed},
      {"controller failed", [&] { Script().controllerCompletion = denied; }, denied,
       "CreateAsync completion failed, error " + HResultText(denied), TBrowserControlState::Failed},
      {"no web view", [&] { Script().Fail("get_CoreWebView2", denied); }, denied,
       "WebView2 not associated with the controller, error " + HResultText(denied), TBrowserControlState::Creating},
      {"no settings", [&] { Script().Fail("get_Settings", denied); }, denied,
       "WebView2 not associated with the controller, error " + HResultText(denied), TBrowserControlState::Creating},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the first row's refusal would stay in force and end every later attempt at the
    // environment call.
    Script().Reset();
    c.script();
    // The last two rows expect the same line, so a log kept from the row before would let the
    // second pass without writing anything.
    ClearLog();
    // A new component for each row, so neither state nor last error carries over from the previous
    // failure.
    auto browser = MakeBrowser();
    EXPECT_EQ(Create(*browser), c.expected);
    EXPECT_EQ(browser->BrowserControlState(), c.state);
    EXPECT_FALSE(browser->WebViewCreated());
    EXPECT_EQ(browser->LastErrorCode(), c.expected);
    EXPECT_TRUE(LogHasInOrder({c.line}));
  }
}

// There is no Pump after CreateWebView: the result must already be set when the call returns.
// Callers therefore have to assign their handler before they start creation.
TEST_F(ComponentCreation, RefusedEnvironmentCompletesBeforeCreateWebViewReturns) {
  Script().environmentCallResult = E_ACCESSDENIED;
  auto browser = MakeBrowser();
  std::optional<HRESULT> result;
  browser->OnCreateWebViewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
  browser->CreateWebView();
  EXPECT_EQ(result, E_ACCESSDENIED);
}

// Uses the same component twice. The script is not reset in between, so the count of 2 shows that
// the second attempt asked for an environment again.
TEST_F(ComponentCreation, AfterAFailureANewAttemptStarts) {
  Script().environmentCompletion = E_FAIL;
  auto browser = MakeBrowser();
  EXPECT_EQ(Create(*browser), E_FAIL);
  Script().environmentCompletion = S_OK;
  EXPECT_EQ(Create(*browser), S_OK);
  EXPECT_EQ(Script().creation.environmentRequests, 2);
}

TEST_F(ComponentCreation, CreateWebViewWhileCreatingDoesNothing) {
  auto browser = MakeBrowser();
  int completions = 0;
  browser->OnCreateWebViewCompleted = [&](EdgeSender, HRESULT) { ++completions; };
  browser->CreateWebView();
  // Comes before any message is pumped, so the first attempt is still running. A second attempt
  // would show as two environment requests or two completions.
  browser->CreateWebView();
  Pump();
  EXPECT_EQ(Script().creation.environmentRequests, 1);
  EXPECT_EQ(completions, 1);
}

TEST_F(ComponentCreation, NoOptionsObjectWhenEveryOptionIsEmpty) {
  auto browser = MakeBrowser();
  // The default version is the only option that is not empty; clearing it leaves nothing to hand
  // over, so neither the object nor its log line appears.
  browser->SetTargetCompatibleBrowserVersion(u"");
  EXPECT_EQ(Create(*browser), S_OK);
  EXPECT_FALSE(Script().creation.hadOptions);
  EXPECT_EQ(Log().find("Setting environment options"), std::string::npos);
}

// The options are read when creation starts, so they are set before Create. The version was not
// touched and still shows its default in the log line.
TEST_F(ComponentCreation, OptionsCarryTheCreationParameters) {
  auto browser = MakeBrowser();
  browser->SetAdditionalBrowserArguments(u"--lang-test");
  browser->SetLanguage(u"de");
  browser->SetAllowSingleSignOnUsingOSPrimaryAccount(true);
  EXPECT_EQ(Create(*browser), S_OK);
  const testengine::CreationRecord& record = Script().creation;
  EXPECT_EQ(record.additionalBrowserArguments, u"--lang-test");
  EXPECT_EQ(record.language, u"de");
  EXPECT_TRUE(record.allowSingleSignOn);
  EXPECT_TRUE(LogHasInOrder({"Setting environment options: chrome flags: [--lang-test] Language [de] Min. Browser "
                             "version [95.0.1020.44] Single Sign On True"}));
}

TEST_F(ComponentCreation, ControllerWithOptionsCarriesPrivateModeAndProfile) {
  auto browser = MakeBrowser();
  // Selects the path that passes controller options, logged as type 1; the default in the first
  // test is type 0.
  browser->SetControllerType(ctOptions);
  browser->SetInPrivateMode(true);
  browser->SetProfileName(u"work");
  EXPECT_EQ(Create(*browser), S_OK);
  const testengine::CreationRecord& record = Script().creation;
  EXPECT_TRUE(record.hadControllerOptions);
  EXPECT_TRUE(record.inPrivateMode);
  EXPECT_EQ(record.profileName, u"work");
  EXPECT_TRUE(LogHasInOrder({"Creating WebView2Controller type = 1", "WebView2 controllerOption InPrivateMode = True",
                             "WebView2 controllerOptions ProfileName = work"}));
  // While the options are held, the component reports what the engine's options say.
  EXPECT_TRUE(browser->GetInPrivateMode());
  EXPECT_EQ(browser->GetProfileName(), u"work");
}

TEST_F(ComponentCreation, ControllerOptionsStopsWithoutEnvironment10) {
  // The component needs this interface to make controller options. Hiding it makes the cast fail
  // after the environment has been created.
  Script().Hide<ICoreWebView2Environment10>();
  auto browser = MakeBrowser();
  browser->SetControllerType(ctOptions);
  // The marker value is what Create gives when its wait ends without a completion. The attempt
  // stops midway, so the state below remains Creating.
  EXPECT_EQ(Create(*browser), HR(0xDEADBEEF)) << "no completion is raised";
  EXPECT_EQ(browser->BrowserControlState(), TBrowserControlState::Creating);
  EXPECT_TRUE(LogHasInOrder({"Unable to cast WebEnvironment10 for WebView2 controllerOptions"}));
}

TEST_F(ComponentCreation, NavigateBeforeCreationCreatesAndOpensTheAddress) {
  auto browser = MakeBrowser();
  std::optional<HRESULT> result;
  browser->OnCreateWebViewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
  // False because no engine exists to navigate yet; the call still keeps the address and starts
  // creation. Pump then lets creation finish and the kept address open.
  EXPECT_FALSE(browser->Navigate(u"https://example.test/a"));
  Pump();
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(browser->LocationURL(), u"https://example.test/a");
  EXPECT_TRUE(LogHasInOrder({"WebView2 not created, will try to do so now."}));
}

// The state is checked without pumping, so creation must start inside Navigate itself. Space, tab
// and space count as blank, and the last address stays empty.
TEST_F(ComponentCreation, BlankAddressStartsCreationButIsNotKept) {
  auto browser = MakeBrowser();
  browser->Navigate(u" \t ");
  EXPECT_EQ(browser->BrowserControlState(), TBrowserControlState::Creating);
  EXPECT_EQ(browser->GetLastURI(), u"");
}

TEST_F(ComponentCreation, WindowRecreationRecreatesTheEngineAtTheSameAddress) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  browser->Navigate(u"https://example.test/b");
  Pump();
  // A second parent window. Moving the component to it forces its own window to be made anew, and
  // the engine bound to the old window has to follow.
  const HWND other = CreateVirtualWindow(nullptr, RECT{0, 0, 400, 300},
                                         [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); });
  std::optional<HRESULT> result;
  // Assigned after the first creation, so a result here can come only from the second one.
  browser->OnCreateWebViewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
  browser->SetParentWindow(other);
  Pump();
  EXPECT_EQ(result, S_OK);
  // Handle() is read after the move, so this compares with the new window; the record holds the
  // parent of the latest creation.
  EXPECT_EQ(Script().creation.parentWindow, browser->Handle());
  // The test does not navigate again; the component itself has to reopen the address it had before
  // the move.
  EXPECT_EQ(browser->LocationURL(), u"https://example.test/b");
  EXPECT_TRUE(LogHasInOrder({"Recreating window $", "CloseWebView $", "CreateAsync Success $"}));
  // The component goes first because its window lies inside `other`; destroying that parent first
  // would take the window away beneath a live component.
  browser.reset();
  DestroyWindow(other);
}

TEST_F(ComponentCreation, DestroyedComponentIgnoresALateCompletion) {
  auto browser = MakeBrowser();
  int completions = 0;
  browser->OnCreateWebViewCompleted = [&](EdgeSender, HRESULT) { ++completions; };
  browser->CreateWebView();
  // Destroys the component while its creation is still pending. The completion comes due in the
  // Pump below and must not reach the freed component or its handler. The counter outlives the
  // component, so a stray call would be seen.
  browser.reset();
  Pump();
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace lumiq::test
