// A page's requests of its host, answered through the control's events against Chromium: script
// dialogs, permissions, downloads the host renames, and window.close.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;
namespace Id = ILumiqEventsDispId;

// The window.close test reads the body text back, so it has to stay "requests".
constexpr char kPage[] = "<!DOCTYPE html><html><head><title>start</title></head><body>requests</body></html>";

// The event's argument at its declared position (the call carries them in reverse).
VARIANT& Arg(DISPPARAMS* params, UINT index) { return params->rgvarg[params->cArgs - 1 - index]; }

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// since the search would then stay at the same place for ever.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The variant has to be VT_BSTR | VT_BYREF, which callers check first. The string belongs to
// whoever raised the event: the old one is freed here and the new one is left in its place for
// that side to free, so it must come from the BSTR allocator.
void SetByRefText(VARIANT& v, const std::u16string& text) {
  SysFreeString(*v.pbstrVal);
  *v.pbstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class Requests : public test::ControlHostTest {
 protected:
  // Runs a script and returns the JSON of its result.
  std::string RunScript(const std::string& script) {
    // Clearing the events makes Find return this script's result and not an earlier one. It also
    // invalidates pointers that an earlier Find returned. If no result arrives, the function
    // returns an empty string, which is no JSON value and so matches no expectation. A handler in
    // log_->onEvent keeps running during the wait, which is how the dialog test answers while its
    // script is blocked.
    log_->events.clear();
    EXPECT_EQ(control_->ExecuteScript(Bstr::FromUtf8(script).Get()), S_OK);
    EXPECT_TRUE(WaitForEvent(Id::OnExecuteScript)) << Log();
    const auto* done = log_->Find(Id::OnExecuteScript);
    return done ? Bstr(done->args.at(1).Get().bstrVal).Utf8() : std::string();
  }

  // The page reports through its title what a script's direct result cannot carry, such as the
  // outcome of a promise.
  std::string Title() {
    Bstr title;
    EXPECT_EQ(control_->get_DocumentTitle(title.ReleaseAndGetAddressOf()), S_OK);
    return title.Utf8();
  }
};

TEST_F(Requests, ScriptDialogAnswersReachThePageAsTheHostLeavesThem) {
  // WebView2 raises its dialog event only when its own dialogs are turned off.
  ASSERT_EQ(control_->put_DefaultScriptDialogsEnabled(VARIANT_FALSE), S_OK);
  ASSERT_NO_FATAL_FAILURE(ShowPage("/dialogs.html", kPage));
  struct Case {
    const char* script;
    LONG kind;
    const char* message;
    const char* defaultText;
    std::optional<bool> accept;                // what the host sets, if anything
    std::optional<std::u16string> resultText;  // likewise
    const char* pageGets;
  };
  // String() turns what the page receives into text, and the outer quotes come from the JSON
  // result, so an alert gives "undefined" with quotes. A dialog that the host leaves alone counts
  // as dismissed: confirm gives false, and prompt gives null even when the host has set a result
  // text.
  const Case cases[] = {
      {"String(alert('note'))", 0, "note", "", true, std::nullopt, "\"undefined\""},
      {"String(confirm('sure?'))", 1, "sure?", "", std::nullopt, std::nullopt, "\"false\""},
      {"String(confirm('sure?'))", 1, "sure?", "", true, std::nullopt, "\"true\""},
      // A prompt accepted as it came gives the page its default text.
      {"String(prompt('name?', 'def'))", 2, "name?", "def", true, std::nullopt, "\"def\""},
      {"String(prompt('name?', 'def'))", 2, "name?", "def", true, u"typed", "\"typed\""},
      {"String(prompt('name?', 'def'))", 2, "name?", "def", std::nullopt, u"ignored", "\"null\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.accept ? " accepted" : " left"));
    // Filled by the handler and compared after the script, so a dialog event that does not arrive
    // fails the test as an empty list.
    std::vector<std::string> seen;
    // The handler captures locals of this round by reference, so it has to be taken off again
    // before the round ends.
    log_->onEvent = [&](DISPID id, DISPPARAMS* p) {
      if (id != Id::OnScriptDialogOpening) return;
      // A fatal assertion here leaves just the handler; the script and the checks after it still
      // run.
      ASSERT_EQ(p->cArgs, 6u);
      seen = {Bstr(Arg(p, 0).bstrVal).Utf8(), Bstr(Arg(p, 1).bstrVal).Utf8(), Bstr(Arg(p, 2).bstrVal).Utf8(),
              std::to_string(Arg(p, 3).lVal)};
      // The types are checked before the pointers are followed, because reading the wrong member
      // of the variant would follow a stray address.
      ASSERT_EQ(Arg(p, 4).vt, VT_BOOL | VT_BYREF);
      ASSERT_EQ(Arg(p, 5).vt, VT_BSTR | VT_BYREF);
      EXPECT_EQ(*Arg(p, 4).pboolVal, VARIANT_FALSE);
      // A prompt's result starts as its default text.
      EXPECT_EQ(Bstr(*Arg(p, 5).pbstrVal).Utf8(), c.kind == 2 ? c.defaultText : "");
      // When the case sets nothing, the value stays as the control passed it, which is how the
      // untouched cases are made.
      if (c.accept) *Arg(p, 4).pboolVal = *c.accept ? VARIANT_TRUE : VARIANT_FALSE;
      if (c.resultText) SetByRefText(Arg(p, 5), *c.resultText);
    };
    EXPECT_EQ(RunScript(c.script), c.pageGets);
    log_->onEvent = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{server_.Url("/dialogs.html"), c.defaultText, c.message,
                                              std::to_string(c.kind)}));
  }
}

TEST_F(Requests, PermissionAnswersAreWrittenBackOnlyWhenTheHostChangesThem) {
  // The permission answer comes through a promise, so the page writes it into its title. The
  // number behind it tells the rounds apart: without it, a title left by the previous round would
  // end the wait at once.
  ASSERT_NO_FATAL_FAILURE(ShowPage(
      "/permissions.html",
      "<!DOCTYPE html><html><head><title>start</title></head><body><script>"
      "function ask(n) { Notification.requestPermission().then(p => { document.title = p + '#' + n; }); }"
      "</script></body></html>"));
  struct Case {
    const char* name;
    std::optional<LONG> state;  // what the host sets: 1 allow, 2 deny
    bool handled;
    const char* pageGets;   // nullptr: whatever the browser decides by itself
    const char* logLine;    // present only when the host changed something
  };
  // The browser keeps an answer for the origin, so the untouched request comes first.
  const Case cases[] = {
      {"untouched", std::nullopt, false, nullptr, nullptr},
      {"allowed", 1, false, "granted", "OnPermissionRequested: changed State 1"},
      {"denied and handled", 2, true, "denied", "OnPermissionRequested: changed Handled True"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    std::vector<LONG> read;
    log_->onEvent = [&](DISPID id, DISPPARAMS* p) {
      if (id != Id::OnPermissionRequested) return;
      ASSERT_EQ(p->cArgs, 6u);
      // The kind is passed by value and the state by reference. The state is read before the
      // handler changes it, so the list holds what the control offered.
      read = {Arg(p, 1).lVal, *Arg(p, 2).plVal};  // kind, state
      EXPECT_EQ(Bstr(Arg(p, 3).bstrVal).Utf8(), server_.Url("/permissions.html"));
      if (c.state) *Arg(p, 2).plVal = *c.state;
      if (c.handled) *Arg(p, 4).pboolVal = VARIANT_TRUE;
    };
    // The log runs on over the rounds, so changes are found by comparing counts from before and
    // after the request.
    const size_t changedBefore = CountOf(Log(), "OnPermissionRequested: changed");
    // This returns as soon as ask has returned, usually before the permission is settled; the
    // title is what the test then waits for.
    RunScript("ask(" + std::to_string(n) + ")");
    const std::string suffix = "#" + std::to_string(n);
    ASSERT_TRUE(PumpUntil([&] { return Title().ends_with(suffix); }, test::kBrowserWait)) << Log();
    log_->onEvent = nullptr;
    EXPECT_EQ(read, (std::vector<LONG>{4 /* notifications */, 0 /* default */}));
    if (c.pageGets) {
      // The second round, for example, expects "granted#2".
      EXPECT_EQ(Title(), c.pageGets + suffix);
    } else {
      // With no answer from the host the browser may settle on a refusal or leave the question
      // open, so just a grant is ruled out.
      EXPECT_NE(Title(), "granted" + suffix);
    }
    const size_t changedAfter = CountOf(Log(), "OnPermissionRequested: changed");
    if (c.logLine) {
      EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
      // The check asks for more lines and not for exactly one, because the last case changes both
      // the state and the handled flag.
      EXPECT_GT(changedAfter, changedBefore);
    } else {
      EXPECT_EQ(changedAfter, changedBefore) << Log();
    }
  }
}

TEST_F(Requests, DownloadsGoWhereTheHostRenamesThem) {
  const fs::path downloads = root_ / "downloads";
  fs::create_directories(downloads);
  ComPtr<ILumiqProfile> profile;
  ASSERT_EQ(control_->get_Profile(profile.put()), S_OK);
  ASSERT_TRUE(profile);
  // The folder is set before the first download, since the cases expect it in the path that the
  // host is offered.
  ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Bstr(downloads.u16string()).Get()), S_OK);
  ASSERT_NO_FATAL_FAILURE(ShowPage("/downloads.html", kPage));

  struct Case {
    const char* served;
    std::optional<std::string> folder;  // what the host writes into ResultPath, if anything
    std::optional<std::string> name;    // likewise ResultFileName
    fs::path arrives;
  };
  // In the third case the folder has no slash at its end; joined as it stands, it would give
  // outmoved.txt beside the folder instead of moved.txt inside it.
  const Case cases[] = {
      {"first.txt", std::nullopt, std::nullopt, downloads / "first.txt"},
      {"second.txt", std::nullopt, "renamed.txt", downloads / "renamed.txt"},
      // A folder without its trailing delimiter gets one.
      {"third.txt", (root_ / "out").string(), "moved.txt", root_ / "out" / "moved.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served);
    const std::string path = std::string("/") + c.served;
    // The attachment header turns the navigation into a download. The page therefore stays loaded
    // and can run the script of the next case.
    server_.Serve(path, test::HttpResponse{200, "text/plain", std::string("body of ") + c.served,
                                           {{"Content-Disposition", std::string("attachment; filename=") + c.served}}});
    std::vector<std::string> offered;
    ComPtr<ILumiqDownloadOperation> operation;
    log_->onEvent = [&](DISPID id, DISPPARAMS* p) {
      if (id != Id::OnDownloadStarting) return;
      ASSERT_EQ(p->cArgs, 5u);
      ASSERT_EQ(Arg(p, 3).vt, VT_BSTR | VT_BYREF);
      // The offered folder and name are copied before the lines below overwrite them.
      offered = {Bstr(*Arg(p, 3).pbstrVal).Utf8(), Bstr(*Arg(p, 4).pbstrVal).Utf8()};
      // QueryInterface gives the test its own reference, so the operation can still be asked after
      // the event has ended.
      Arg(p, 2).pdispVal->QueryInterface(IID_OF(ILumiqDownloadOperation), operation.put_void());
      if (c.folder) SetByRefText(Arg(p, 3), Utf8ToUtf16(*c.folder));
      if (c.name) SetByRefText(Arg(p, 4), Utf8ToUtf16(*c.name));
    };
    const size_t changesBefore = CountOf(Log(), "Path changed to ");
    log_->events.clear();
    ASSERT_EQ(control_->ExecuteScript(Bstr::FromUtf8("location.href = '" + path + "'").Get()), S_OK);
    ASSERT_TRUE(WaitForEvent(Id::OnDownloadStarting)) << Log();
    log_->onEvent = nullptr;
    // The host saw the engine's path split into its folder and its file name.
    EXPECT_EQ(offered, (std::vector<std::string>{downloads.string() + "/", c.served}));
    ASSERT_TRUE(operation);
    Bstr result;
    // The operation already reports the final path here, before the wait for the file.
    ASSERT_EQ(operation->get_ResultFilePath(result.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(result.Utf8(), c.arrives.string());
    // The whole content is compared, since a file can exist before it has been written to its end.
    ASSERT_TRUE(PumpUntil([&] { return test::ReadFileText(c.arrives) == std::string("body of ") + c.served; },
                          test::kBrowserWait))
        << c.arrives;
    // The engine's path is written only when the host changed it.
    const bool renamed = c.folder || c.name;
    // Folder and name make one path, so the third case, which changes both, still counts as one
    // change.
    EXPECT_EQ(CountOf(Log(), "Path changed to ") - changesBefore, renamed ? 1u : 0u);
    if (renamed) {
      EXPECT_NE(Log().find("Path changed to " + c.arrives.string()), std::string::npos);
    }
  }
  // A renamed download leaves nothing under the name it was offered with.
  EXPECT_FALSE(fs::exists(downloads / "second.txt"));
  EXPECT_FALSE(fs::exists(downloads / "third.txt"));
}

TEST_F(Requests, WindowCloseClosesTheWebViewOnlyWhenEnabled) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/close.html", kPage));
  // The disabled round has to come first, since the enabled one closes the web view and leaves no
  // page to run a script.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    ASSERT_EQ(control_->put_WindowClosedRequestEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    log_->events.clear();
    ASSERT_EQ(control_->ExecuteScript(Bstr(u"window.close()").Get()), S_OK);
    // The event arrives in both rounds; the setting decides just whether the web view is closed as
    // well.
    ASSERT_TRUE(WaitForEvent(Id::OnWindowClosedRequested)) << Log();
    ComPtr<IUnknown> webView;
    ASSERT_EQ(control_->get_DefaultInterface(webView.put()), S_OK);
    // The getter succeeds in both cases, so the null pointer is the sign that the web view is
    // gone.
    EXPECT_EQ(webView != nullptr, !enabled);
    if (!enabled) {
      // The page is still there and answers (after the result of the close script itself).
      ASSERT_TRUE(WaitForEvent(Id::OnExecuteScript)) << Log();
      EXPECT_EQ(RunScript("document.body.textContent"), "\"requests\"");
    }
  }
}

}  // namespace
}  // namespace lumiq
