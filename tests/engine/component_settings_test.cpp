// Stored settings before the engine exists, their push into a new engine, the engine's values once
// it exists, missing interface versions, and the operations' answers without an engine.
#include "engine/WebView2EnvironmentOptions.h"
#include "platform/ole.h"
#include "tests/engine/component_fixture.h"

namespace lumiq::test {
namespace {

using testengine::Script;

// Checks where a setting lives at each stage: in the component before an engine exists, in the
// engine's own objects afterwards, and in the component again when an engine read fails.
// MakeBrowser gives a component without an engine, and Create brings one up from whatever the
// setters have stored by then. Script() is shared state that both shapes the engine's answers and
// records the calls it received, so versions are hidden before Create, while a failing read is
// scripted after it.
class ComponentSettings : public ComponentFixture {};

// Member pointers let one loop body run against each property. A test writes the negation of
// defaultValue, so the write is a real change whichever way the default points.
struct BoolSettingCase {
  const char* name;
  bool (TCustomLumiqEdgeBrowser::*get)();
  void (TCustomLumiqEdgeBrowser::*set)(bool);
  bool defaultValue;
  const char* engineWrite;  // the engine method that receives a changed value
};

// Two tests read this table in opposite directions: one expects engineWrite after a change, the
// other expects it to be absent without one. A misspelled engineWrite would satisfy the second
// test unnoticed, but the first one fails on it.
const BoolSettingCase kBoolSettings[] = {
    {"BuiltInErrorPageEnabled", &TCustomLumiqEdgeBrowser::GetBuiltInErrorPageEnabled,
     &TCustomLumiqEdgeBrowser::SetBuiltInErrorPageEnabled, true, "put_IsBuiltInErrorPageEnabled"},
    {"DefaultContextMenusEnabled", &TCustomLumiqEdgeBrowser::GetDefaultContextMenusEnabled,
     &TCustomLumiqEdgeBrowser::SetDefaultContextMenusEnabled, true, "put_AreDefaultContextMenusEnabled"},
    {"DefaultScriptDialogsEnabled", &TCustomLumiqEdgeBrowser::GetDefaultScriptDialogsEnabled,
     &TCustomLumiqEdgeBrowser::SetDefaultScriptDialogsEnabled, true, "put_AreDefaultScriptDialogsEnabled"},
    {"DevToolsEnabled", &TCustomLumiqEdgeBrowser::GetDevToolsEnabled, &TCustomLumiqEdgeBrowser::SetDevToolsEnabled,
     true, "put_AreDevToolsEnabled"},
    {"VisibleEnabled", &TCustomLumiqEdgeBrowser::GetVisibleEnabled, &TCustomLumiqEdgeBrowser::SetVisibleEnabled, true,
     "put_IsVisible"},
    {"ScriptEnabled", &TCustomLumiqEdgeBrowser::GetScriptEnabled, &TCustomLumiqEdgeBrowser::SetScriptEnabled, true,
     "put_IsScriptEnabled"},
    {"StatusBarEnabled", &TCustomLumiqEdgeBrowser::GetStatusBarEnabled, &TCustomLumiqEdgeBrowser::SetStatusBarEnabled,
     true, "put_IsStatusBarEnabled"},
    {"WebMessageEnabled", &TCustomLumiqEdgeBrowser::GetWebMessageEnabled,
     &TCustomLumiqEdgeBrowser::SetWebMessageEnabled, true, "put_IsWebMessageEnabled"},
    {"ZoomControlEnabled", &TCustomLumiqEdgeBrowser::GetZoomControlEnabled,
     &TCustomLumiqEdgeBrowser::SetZoomControlEnabled, true, "put_IsZoomControlEnabled"},
    {"BrowserAcceleratorKeysEnabled", &TCustomLumiqEdgeBrowser::GetBrowserAcceleratorKeysEnabled,
     &TCustomLumiqEdgeBrowser::SetBrowserAcceleratorKeysEnabled, true, "put_AreBrowserAcceleratorKeysEnabled"},
    {"GeneralAutofillEnabled", &TCustomLumiqEdgeBrowser::GetGeneralAutofillEnabled,
     &TCustomLumiqEdgeBrowser::SetGeneralAutofillEnabled, true, "put_IsGeneralAutofillEnabled"},
    {"PasswordAutosaveEnabled", &TCustomLumiqEdgeBrowser::GetPasswordAutosaveEnabled,
     &TCustomLumiqEdgeBrowser::SetPasswordAutosaveEnabled, false, "put_IsPasswordAutosaveEnabled"},
    {"Muted", &TCustomLumiqEdgeBrowser::GetMuted, &TCustomLumiqEdgeBrowser::SetMuted, false, "put_IsMuted"},
};

TEST_F(ComponentSettings, StoredValuesAreReportedAndPushedIntoANewEngine) {
  for (const BoolSettingCase& c : kBoolSettings) {
    SCOPED_TRACE(c.name);
    // Each row gets a clean script, so the Called check below is answered by this row's component
    // alone.
    Script().Reset();
    auto browser = MakeBrowser();
    // Without an engine the getter can only answer from the component, which makes this the check
    // of the default itself.
    EXPECT_EQ(((*browser).*c.get)(), c.defaultValue);
    ((*browser).*c.set)(!c.defaultValue);
    EXPECT_EQ(((*browser).*c.get)(), !c.defaultValue);
    ASSERT_EQ(Create(*browser), S_OK);
    EXPECT_TRUE(Script().Called(c.engineWrite));
    // Now the engine answers, and it holds the stored value.
    EXPECT_EQ(((*browser).*c.get)(), !c.defaultValue);
  }
}

// The push sends differences only. One creation serves all rows, because the loop merely looks
// through the calls recorded during it.
TEST_F(ComponentSettings, UnchangedSettingsAreNotWrittenIntoTheEngine) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  for (const BoolSettingCase& c : kBoolSettings) EXPECT_FALSE(Script().Called(c.engineWrite)) << c.name;
}

TEST_F(ComponentSettings, WritesAfterCreationReachTheEngineAndSurviveRecreation) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  browser->SetScriptEnabled(false);
  // The value is read from the engine's settings object, not through the component's getter, whose
  // fallback to the stored value could hide a write that never arrived.
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(Script().webView->get_Settings(settings.put()), S_OK);
  // Starts as TRUE so that a read that leaves the variable untouched fails the check.
  BOOL enabled = TRUE;
  settings->get_IsScriptEnabled(&enabled);
  EXPECT_FALSE(enabled);

  std::optional<HRESULT> result;
  // Assigned after the first creation has finished, so result is filled by the reinitialization.
  // Without a completion it stays empty, and the comparison with S_OK fails.
  browser->OnCreateWebViewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
  browser->ReinitializeWebView();
  Pump();
  ASSERT_EQ(result, S_OK);
  // Asked for again from the current web view, since the settings object obtained earlier was
  // already false and would prove nothing about the recreated engine.
  ASSERT_EQ(Script().webView->get_Settings(settings.put()), S_OK);
  enabled = TRUE;
  settings->get_IsScriptEnabled(&enabled);
  EXPECT_FALSE(enabled);
}

TEST_F(ComponentSettings, FailedEngineReadFallsBackToTheStoredValue) {
  auto browser = MakeBrowser();
  // False is the opposite of this property's default, so the answer after the failed read can't be
  // the default.
  browser->SetDevToolsEnabled(false);
  ASSERT_EQ(Create(*browser), S_OK);
  Script().Fail("get_AreDevToolsEnabled", E_ACCESSDENIED);
  EXPECT_FALSE(browser->GetDevToolsEnabled());
  EXPECT_EQ(browser->LastErrorCode(), E_ACCESSDENIED);
}

TEST_F(ComponentSettings, UserAgentBeforeCreation) {
  auto browser = MakeBrowser();
  EXPECT_EQ(browser->GetUserAgent(), u"");
  browser->SetUserAgent(u"Lumiq-Test/1");
  EXPECT_EQ(browser->GetUserAgent(), u"Lumiq-Test/1");
  EXPECT_TRUE(LogHasInOrder({"Get UserAgent The CoreWebView2Settings object is not instantiated.",
                             "Get UserAgent The CoreWebView2Settings object is not instantiated.",
                             "UserAgent = Lumiq-Test/1"}));
  // Reading the user agent too early is logged but leaves no error message, unlike the operations
  // in OperationsWithoutAWebView, which set one.
  EXPECT_EQ(browser->LastErrorMessage(), u"");
  ASSERT_EQ(Create(*browser), S_OK);
  EXPECT_EQ(browser->GetUserAgent(), u"Lumiq-Test/1");
}

// Three changed values have no interface to go to, yet Create still returns S_OK. The missing
// interface surfaces later, when a getter or operation needs it.
TEST_F(ComponentSettings, MissingVersionRaisesForOperationsButNotForThePush) {
  Script().Hide<ICoreWebView2_8>();
  Script().Hide<ICoreWebView2_9>();
  Script().Hide<ICoreWebView2Settings4>();
  auto browser = MakeBrowser();
  browser->SetMuted(true);
  browser->SetPasswordAutosaveEnabled(true);
  browser->SetDefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_BOTTOM_LEFT);
  ASSERT_EQ(Create(*browser), S_OK);
  EXPECT_THROW(browser->GetMuted(), EIntfCastError);
  EXPECT_THROW(browser->GetPasswordAutosaveEnabled(), EIntfCastError);
  EXPECT_THROW(browser->OpenDefaultDownloadDialog(), EIntfCastError);
  // This getter doesn't raise although its interface is hidden too: it reports the stored
  // alignment, where GetMuted throws.
  EXPECT_EQ(browser->GetDefaultDownloadDialogCornerAlignment(),
            COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_BOTTOM_LEFT);
  try {
    browser->IsDocumentPlayingAudio();
  } catch (const EIntfCastError& e) {
    EXPECT_STREQ(e.what(), "Interface not supported");
    EXPECT_EQ(e.hr, E_NOINTERFACE);
  }
}

TEST_F(ComponentSettings, OperationsWithoutAWebView) {
  auto browser = MakeBrowser();
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"GoBack", [&] { browser->GoBack(); }},
      {"GoForward", [&] { browser->GoForward(); }},
      {"ExecuteScript", [&] { browser->ExecuteScript(u"1"); }},
      {"PostWebMessageAsJson", [&] { browser->PostWebMessageAsJson(u"{}"); }},
      {"OpenDevToolsWindow", [&] { browser->OpenDevToolsWindow(); }},
      {"OpenTaskManagerWindow", [&] { browser->OpenTaskManagerWindow(); }},
      {"NavigateToString", [&] { EXPECT_FALSE(browser->NavigateToString(u"<p>")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    // The name in the table is also the prefix of the expected text: "GoBack" gives "GoBack The
    // CoreWebView2 object is not instantiated." It must therefore match what the component writes,
    // letter for letter.
    const std::string line = std::string(c.name) + " The CoreWebView2 object is not instantiated.";
    // One browser serves all cases, so each call has to replace the message left by the one
    // before.
    EXPECT_EQ(browser->LastErrorMessage(), Utf8ToUtf16(line));
    EXPECT_TRUE(LogHasInOrder({line}));
  }
  // Silent ones leave no line, and nothing started a creation.
  browser->Refresh();
  browser->Stop();
  EXPECT_EQ(browser->BrowserControlState(), TBrowserControlState::None);
  EXPECT_EQ(Script().creation.environmentRequests, 0);
  EXPECT_EQ(browser->GetZoomFactor(), 0.0);
  EXPECT_EQ(browser->LocationURL(), u"");
}

TEST_F(ComponentSettings, LocationOfABlankPageIsEmpty) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  // The second spelling shows that the blank page is recognized regardless of letter case.
  for (const char16_t* blank : {u"about:blank", u"ABOUT:Blank"}) {
    browser->Navigate(blank);
    Pump();
    EXPECT_EQ(browser->LocationURL(), u"");
  }
  // A real address afterwards shows that the empty results came from the blank page and not from a
  // getter that has nothing to report.
  browser->Navigate(u"https://example.test/");
  Pump();
  EXPECT_EQ(browser->LocationURL(), u"https://example.test/");
}

TEST_F(ComponentSettings, SizeRatioScalesTheBounds) {
  auto browser = MakeBrowser();
  ASSERT_EQ(Create(*browser), S_OK);
  struct Case {
    double ratio;
    RECT expected;
  };
  // Each ratio applies to the full 800 by 600, not to the previous bounds: 0.333 after 0.5 gives
  // 266, not 133. Fractions are cut off, not rounded: 600 * 0.333 is 199.8 and becomes 199.
  for (const Case& c : {Case{1.0, {0, 0, 800, 600}}, Case{0.5, {0, 0, 400, 300}}, Case{0.333, {0, 0, 266, 199}}}) {
    browser->SetSizeRatio(c.ratio);
    RECT bounds{};
    Script().controller->get_Bounds(&bounds);
    EXPECT_EQ(bounds.right, c.expected.right) << c.ratio;
    EXPECT_EQ(bounds.bottom, c.expected.bottom) << c.ratio;
  }
}

TEST_F(ComponentSettings, EnvironmentOptionsObjectAnswersItsFields) {
  auto options = TWebView2EnvironmentOptions::Make(u"--a", u"", u"95.0", true);
  CoTaskMemString text;
  options->get_AdditionalBrowserArguments(text.put());
  EXPECT_EQ(text.Str(), u"--a");
  options->get_Language(text.put());
  // An empty field is answered with a null pointer instead of an empty string.
  EXPECT_EQ(text.Get(), nullptr);
  // Null is accepted as a value and clears the "95.0" given at construction.
  options->put_TargetCompatibleBrowserVersion(nullptr);
  options->get_TargetCompatibleBrowserVersion(text.put());
  EXPECT_EQ(text.Get(), nullptr);
  BOOL allow = FALSE;
  // Any non-zero BOOL counts as true and is normalized, so 7 comes back as 1.
  options->put_AllowSingleSignOnUsingOSPrimaryAccount(7);
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
  EXPECT_EQ(allow, 1);
}

}  // namespace
}  // namespace lumiq::test
