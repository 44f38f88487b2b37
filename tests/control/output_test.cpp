// The control's own page and outputs: the about page's document, print settings from JSON, and
// PrintToPdf and CapturePreview driven through the class factory with the test engine as loader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "control/AboutPage.h"
#include "control/PrintSettings.h"
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/dialogs.h"
#include "platform/dispatch.h"
#include "platform/errorinfo.h"
#include "platform/queue.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/control/test_engine_control.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;

// An empty part is found in any text, so a check says something only when the part is not empty.
bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

// ---- the about page's document ------------------------------------------------------------------

TAboutPageValues SampleValues() {
  // The values all differ, so an entry that shows the wrong field cannot match by accident. The
  // bitness has no value here, which is why the document test checks that entry only up to the
  // start of its value.
  TAboutPageValues v;
  v.Application = u"/opt/host/app";
  v.CurrentDirectory = u"/home/alice";
  v.User = u"alice";
  v.ModulePath = u"/opt/host/Lumiq-2.0-x64.so";
  v.ModuleVersion = u"2.0.1.7";
  v.LoaderLocation = u"/opt/host/WebView2Loader.so";
  v.LoaderVersion = u"1.0.0.0";
  v.BrowserVersion = u"156.0.7000.0";
  v.UserDataFolder = u"/home/alice/data";
  return v;
}

TEST(AboutPage, DocumentCarriesTheEntriesInOrderAsCrLfLines) {
  const std::u16string page = BuildAboutPage(SampleValues());
  // Matching from the very start also rules out a byte order mark or a blank line before the
  // doctype, and fixes CR LF as the line ending.
  EXPECT_TRUE(page.starts_with(u"<!DOCTYPE html>\r\n<html lang=\"en\">\r\n")) << Utf16ToUtf8(page);
  for (std::u16string_view part : {u"<meta charset=\"UTF-8\">", u"content=\"width=device-width, initial-scale=1.0\"",
                                   u"<title>About Lumiq</title>", u"#faf9f6", u"\"Open Sans\", sans-serif",
                                   u"<div class=\"container\">", u"<hr />", u"<footer>", u"width=\"24\" height=\"24\""})
    EXPECT_TRUE(Contains(page, part)) << Utf16ToUtf8(part);
  // The twelve leading spaces and the line break between label and value are part of the expected
  // text, so a change to the page's layout has to be repeated here.
  const std::u16string entries[] = {
      u"<h2>Environment info</h2>",
      u"            <dt>Application: </dt>\r\n<dd>/opt/host/app</dd>\r\n",
      u"            <dt>Bitness: </dt>\r\n<dd>",
      u"            <dt>Current Directory: </dt>\r\n<dd>/home/alice</dd>\r\n",
      u"            <dt>User: </dt>\r\n<dd>alice</dd>\r\n",
      u"<h2>Lumiq control info</h2>",
      u"            <dt>Lumiq loaded from: </dt>\r\n<dd>/opt/host/Lumiq-2.0-x64.so</dd>\r\n",
      u"            <dt>Lumiq version: </dt>\r\n<dd>2.0.1.7</dd>\r\n",
      u"            <dt>WebView2Loader dll location: </dt>\r\n<dd>/opt/host/WebView2Loader.so</dd>\r\n",
      u"            <dt>WebView2Loader dll version: </dt>\r\n<dd>1.0.0.0</dd>\r\n",
      u"            <dt>Browser version: </dt>\r\n<dd>156.0.7000.0</dd>\r\n",
      u"            <dt>UserDataFolder: </dt>\r\n<dd>/home/alice/data</dd>\r\n",
  };
  // Each search resumes behind the previous match, so an entry that is present but stands too
  // early counts as missing. The check has to be fatal: after a miss, npos + entry.size() wraps to
  // a small offset and the later entries would be searched from near the top again.
  size_t at = 0;
  for (const std::u16string& entry : entries) {
    const size_t found = page.find(entry, at);
    ASSERT_NE(found, std::u16string::npos) << "missing or out of order: " << Utf16ToUtf8(entry);
    at = found + entry.size();
  }

  TAboutPageValues unnamed = SampleValues();
  unnamed.ModulePath.clear();
  EXPECT_FALSE(Contains(BuildAboutPage(unnamed), u"Lumiq version: "));
}

TEST(AboutPage, MarkupInAValueIsShownAsText) {
  // Between them the three values hold the five characters that need escaping: both angle
  // brackets, both kinds of quote and the ampersand.
  TAboutPageValues v = SampleValues();
  v.CurrentDirectory = u"/tmp/<script>alert('x')</script>";
  v.User = u"bob\" onload=\"steal()";
  v.UserDataFolder = u"/data/a&b";
  const std::u16string page = BuildAboutPage(v);
  // These two searches cover the whole document, so the page's own markup may not hold a bare
  // script tag either.
  EXPECT_FALSE(Contains(page, u"<script>"));
  EXPECT_FALSE(Contains(page, u"\" onload="));
  // The exact matches also catch double escaping: an ampersand replaced after the other characters
  // would turn &lt; into &amp;lt; and no longer match.
  EXPECT_TRUE(Contains(page, u"<dd>/tmp/&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</dd>"));
  EXPECT_TRUE(Contains(page, u"<dd>bob&quot; onload=&quot;steal()</dd>"));
  EXPECT_TRUE(Contains(page, u"<dd>/data/a&amp;b</dd>"));
}

// White space around the text goes first, then a matching pair of quotes, and a doubled quote
// inside the pair becomes one. A pair of the other kind directly inside is removed too, so
// '"both.pdf"' ends as both.pdf. Text whose quotes do not pair up comes back with them: an opening
// quote without its end, an undoubled quote in the middle as in 'a'b', or a lone quote. White
// space alone gives an empty path.
TEST(PrintPath, QuotesAndWhiteSpaceAroundThePathAreRemoved) {
  struct Case {
    std::u16string_view given, expected;
  } cases[] = {
      {u"  'C:\\out\\page.pdf'  ", u"C:\\out\\page.pdf"},
      {u"\"/tmp/my page.pdf\"", u"/tmp/my page.pdf"},
      {u"'it''s.pdf'", u"it's.pdf"},
      {u"\"say \"\"hi\"\".pdf\"", u"say \"hi\".pdf"},
      {u"'\"both.pdf\"'", u"both.pdf"},
      {u"'open.pdf", u"'open.pdf"},
      {u"'a'b'", u"'a'b'"},
      {u"'", u"'"},
      {u" \t ", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnquotePath(c.given), c.expected) << Utf16ToUtf8(c.given);
}

// ---- the control with the test engine -----------------------------------------------------------

class Output : public test::TestEngineControlTest {
 protected:
  // A fatal assertion in a called function ends just that function, so the failure is checked
  // after the base set-up and after Advise; otherwise the next step would use a control that was
  // not made. The sink is connected before the web view is created, so events raised during
  // creation are recorded as well.
  void SetUp() override {
    TestEngineControlTest::SetUp();
    if (HasFatalFailure()) return;
    sink_ = Sink::Make(DIID_ILumiqEvents);
    Advise(sink_.Get());
    if (HasFatalFailure()) return;
    // Both results start at -1, so a call that returns S_OK without writing them fails the checks.
    LONG hr = -1, error = -1;
    ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(hr, S_OK);
  }

  void TearDown() override {
    // Without this the member would hold its reference until the fixture is destroyed, which is
    // after the base class has taken the control down.
    sink_ = nullptr;
    TestEngineControlTest::TearDown();
  }

  // Records the host's events by dispatch id with their arguments.
  class Sink : public ComObject<Sink, IDispatch> {
   public:
    explicit Sink(IID events) : events_(events) {}
    // Events are kept in order of arrival, repeated ids included.
    std::vector<std::pair<DISPID, std::vector<Variant>>> events;
    // Gives the first event with that id, or null when there is none. The pointer leads into the
    // events vector, so it is valid only until another event is recorded or the vector is cleared.
    // A test that waits for a second event of the same kind has to clear the vector first.
    const std::vector<Variant>* Find(DISPID id) const {
      for (const auto& [eventId, args] : events)
        if (eventId == id) return &args;
      return nullptr;
    }
    // A source asks a sink for the event interface's own id. Events are delivered through Invoke,
    // so the IDispatch pointer answers for that id too.
    bool QueryOther(REFIID riid, void** ppv) {
      if (riid != events_) return false;
      *ppv = static_cast<IDispatch*>(this);
      return true;
    }
    // Zero tells callers that there is no type information, in keeping with GetTypeInfo, which
    // fails.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
      *count = 0;
      return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
      std::vector<Variant> args;
      // rgvarg holds the arguments last first, so counting down restores the declared order: with
      // two arguments, rgvarg[1] is stored before rgvarg[0] and at(0) is the first one declared.
      // The index is i - 1 because an unsigned counter could not go below zero to end the loop.
      // Null params give an empty list.
      for (UINT i = params ? params->cArgs : 0; i > 0; --i) args.emplace_back(params->rgvarg[i - 1]);
      events.emplace_back(id, std::move(args));
      return S_OK;
    }

   private:
    IID events_;
  };

  std::u16string PrintToPdfFilePath() {
    Bstr path;
    EXPECT_EQ(control_->get_PrintToPdfFilePath(path.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(path.View());
  }

  ComPtr<Sink> sink_;
};

// The about address is matched as a whole and without regard to letter case. A trailing slash, a
// query or another name under the scheme shows no page, yet is not passed on to the engine's
// Navigate either.
TEST_F(Output, AboutAddressShowsThePageAndBecomesSource) {
  testengine::Script().autoNavigate = false;
  struct Case {
    std::u16string_view url;
    bool shown;
  } cases[] = {{u"LUMIQ://About", true},
               {u"lumiq://about", true},
               {u"lumiq://about/", false},
               {u"lumiq://about?x", false},
               {u"lumiq://version", false}};
  for (const Case& c : cases) {
    // The call record is emptied for each address, or the NavigateToString of the first case would
    // still be found in the cases that expect none.
    testengine::Script().calls.clear();
    ASSERT_EQ(control_->Navigate(Bstr(c.url).Get()), S_OK);
    EXPECT_EQ(testengine::Script().Called("NavigateToString"), c.shown) << Utf16ToUtf8(c.url);
    EXPECT_FALSE(testengine::Script().Called("Navigate")) << Utf16ToUtf8(c.url);
    Bstr source;
    ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(source.View(), c.url);
  }

  ASSERT_EQ(control_->put_LumiqAboutPageEnabled(VARIANT_FALSE), S_OK);
  testengine::Script().calls.clear();
  ASSERT_EQ(control_->Navigate(Bstr(u"lumiq://about").Get()), S_OK);
  EXPECT_FALSE(testengine::Script().Called("NavigateToString"));
  EXPECT_FALSE(testengine::Script().Called("Navigate"));
  Bstr source;
  ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(source.View(), u"lumiq://about");
}

TEST_F(Output, PrintSettingsFromJson) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(control_->get_Environment(unknown.put()), S_OK);
  ComPtr<ICoreWebView2Environment6> environment;
  ASSERT_EQ(unknown->QueryInterface(IID_OF(ICoreWebView2Environment6), environment.put_void()), S_OK);
  // Each case gets new settings, because values applied by one case would otherwise carry over
  // into the next.
  auto make = [&] {
    ComPtr<ICoreWebView2PrintSettings> settings;
    EXPECT_EQ(environment->CreatePrintSettings(settings.put()), S_OK);
    return settings;
  };

  // A snapshot of the properties that the cases touch. A case for another setting needs a field
  // here, a getter in read and a comparison in the loop.
  struct Read {
    COREWEBVIEW2_PRINT_ORIENTATION orientation;
    double scale, width, top;
    BOOL headerFooter, backgrounds;
    std::u16string title, footer;
  };
  auto read = [](ICoreWebView2PrintSettings* s) {
    Read r{};
    s->get_Orientation(&r.orientation);
    s->get_ScaleFactor(&r.scale);
    s->get_PageWidth(&r.width);
    s->get_MarginTop(&r.top);
    s->get_ShouldPrintHeaderAndFooter(&r.headerFooter);
    s->get_ShouldPrintBackgrounds(&r.backgrounds);
    CoTaskMemString title, footer;
    s->get_HeaderTitle(title.put());
    s->get_FooterUri(footer.put());
    r.title = title.View();
    r.footer = footer.View();
    return r;
  };
  // The defaults are read from the engine instead of being written down, so the cases state just
  // their differences and do not depend on the engine's numbers.
  const Read defaults = read(make().Get());

  // A number out of range is skipped and the default stays: scale 3 and 0.05 change nothing while
  // 2 is taken, and a page width of 0 or a margin of -1 is dropped while a margin of 0 counts. The
  // header and footer texts are applied only together with displayHeaderFooter true. Unknown names
  // such as other are ignored.
  struct Case {
    std::u16string_view json;
    std::function<void(Read&)> change;  // what differs from the engine's defaults
  } cases[] = {
      {u"{}", [](Read&) {}},
      {u"{\"scale\": 3}", [](Read&) {}},
      {u"{\"scale\": 2}", [](Read& r) { r.scale = 2; }},
      {u"{\"scale\": 0.05}", [](Read&) {}},
      {u"{\"pageWidth\": 0, \"marginTop\": -1}", [](Read&) {}},
      {u"{\"pageWidth\": 4.25, \"marginTop\": 0}", [](Read& r) { r.width = 4.25, r.top = 0; }},
      {u"{\"landscape\": true, \"printBackground\": true}",
       [](Read& r) { r.orientation = COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE, r.backgrounds = TRUE; }},
      {u"{\"displayHeaderFooter\": false, \"headerTitle\": \"x\"}", [](Read& r) { r.headerFooter = FALSE; }},
      {u"{\"headerTitle\": \"x\", \"footerURI\": \"y\"}", [](Read&) {}},
      {u"{\"displayHeaderFooter\": true, \"headerTitle\": \"x\", \"footerURI\": \"y\", \"other\": 1}",
       [](Read& r) { r.headerFooter = TRUE, r.title = u"x", r.footer = u"y"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.json));
    ComPtr<ICoreWebView2PrintSettings> settings = make();
    // A skipped value is no failure: the result is true even where nothing was applied.
    ASSERT_TRUE(BuildPrintSettings(c.json, settings.Get()));
    Read expected = defaults;
    c.change(expected);
    const Read got = read(settings.Get());
    EXPECT_EQ(got.orientation, expected.orientation);
    // Exact comparison of doubles works because the numbers that the cases apply, such as 2 and
    // 4.25, have an exact binary form.
    EXPECT_EQ(got.scale, expected.scale);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.top, expected.top);
    EXPECT_EQ(got.headerFooter, expected.headerFooter);
    EXPECT_EQ(got.backgrounds, expected.backgrounds);
    EXPECT_EQ(got.title, expected.title);
    EXPECT_EQ(got.footer, expected.footer);
  }

  // Text that is not one JSON object gives false, and this includes a complete object with
  // something behind it.
  for (std::u16string_view notAnObject : {u"", u"null", u"[1]", u"\"text\"", u"{broken", u"{\"scale\": 2} x"})
    EXPECT_FALSE(BuildPrintSettings(notAnObject, make().Get())) << Utf16ToUtf8(notAnObject);
  // A known name with a value of the wrong type throws instead. Nothing is converted, so 1 is not
  // true and "2" is not a number. The null headerTitle throws although displayHeaderFooter is
  // absent, so the type counts even where the text would not be used.
  for (std::u16string_view wrongType : {u"{\"landscape\": 1}", u"{\"landscape\": \"true\"}", u"{\"scale\": \"2\"}",
                                        u"{\"headerTitle\": null}", u"{\"marginTop\": false}"})
    EXPECT_THROW(BuildPrintSettings(wrongType, make().Get()), EInvalidCast) << Utf16ToUtf8(wrongType);
}

TEST_F(Output, PrintToPdfPrintsTheUnquotedPathAndReportsTheCompletion) {
  // Both arguments carry white space around them and the path is quoted as well; the checks below
  // expect the path bare and the settings trimmed in the log.
  ASSERT_EQ(control_->PrintToPdf(Bstr(u" '/tmp/out/page.pdf' ").Get(), Bstr(u" {\"scale\": 2} ").Get()), S_OK);
  EXPECT_EQ(testengine::Script().printedFiles, std::vector<std::u16string>{u"/tmp/out/page.pdf"});
  EXPECT_EQ(PrintToPdfFilePath(), u"/tmp/out/page.pdf");
  // The completion arrives as an event after the call has returned, so messages are pumped until
  // the sink has it.
  ASSERT_TRUE(PumpUntil([&] { return sink_->Find(ILumiqEventsDispId::OnPrintToPdfCompleted) != nullptr; },
                        std::chrono::seconds(10)));
  const std::vector<Variant>& args = *sink_->Find(ILumiqEventsDispId::OnPrintToPdfCompleted);
  EXPECT_EQ(args.at(0).Get().lVal, S_OK);
  EXPECT_EQ(args.at(1).Get().boolVal, VARIANT_TRUE);
  const std::string log = Log();
  EXPECT_NE(log.find("PrintToPdf : File [/tmp/out/page.pdf] settings {\"scale\": 2}"), std::string::npos) << log;
  EXPECT_NE(log.find("Event OnPrintToPdfCompleted HResult "), std::string::npos) << log;

  // Settings that do not parse print with the engine's defaults.
  ASSERT_EQ(control_->PrintToPdf(Bstr(u"/tmp/out/second.pdf").Get(), Bstr(u"not json").Get()), S_OK);
  // The property follows the latest print.
  EXPECT_EQ(PrintToPdfFilePath(), u"/tmp/out/second.pdf");
}

TEST_F(Output, PrintSettingOfTheWrongTypeFailsTheCall) {
  // This print leaves a known state, so the checks at the end can tell that the failed call
  // changed nothing.
  ASSERT_EQ(control_->PrintToPdf(Bstr(u"/tmp/out/first.pdf").Get(), Bstr(u"").Get()), S_OK);
  const HRESULT hr = control_->PrintToPdf(Bstr(u"/tmp/out/second.pdf").Get(), Bstr(u"{\"landscape\": 1}").Get());
  EXPECT_TRUE(FAILED(hr));
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, so it can be fetched once, and it is
  // fetched before another call can replace it.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  Bstr description;
  info->GetDescription(description.ReleaseAndGetAddressOf());
  EXPECT_TRUE(Contains(description.View(), u"landscape")) << Utf16ToUtf8(description.View());
  // The settings are read before anything is done with the path: the second file is not printed,
  // stored or logged.
  EXPECT_EQ(testengine::Script().printedFiles, std::vector<std::u16string>{u"/tmp/out/first.pdf"});
  EXPECT_EQ(PrintToPdfFilePath(), u"/tmp/out/first.pdf");
  EXPECT_EQ(Log().find("File [/tmp/out/second.pdf]"), std::string::npos);
}

TEST_F(Output, EmptyPathAsksForTheFile) {
#ifdef _WIN32
  // The control's DLL carries its own copy of the platform library on Windows, so a dialog provider
  // this program sets never reaches the control's save dialog.
  GTEST_SKIP() << "the save dialog of the control's DLL cannot be scripted from the test program";
#endif
  RecordingDialogs dialogs;
  // The answers are used in the order they are scripted: the first call meets a cancelled dialog,
  // the second gets a file.
  dialogs.ScriptSaveAnswer(std::nullopt);
  dialogs.ScriptSaveAnswer(fs::path("/tmp/out/chosen.pdf"));
  ASSERT_EQ(control_->PrintToPdf(Bstr(u"").Get(), Bstr(u"").Get()), S_OK);
  // A path of white space counts as empty and asks as well.
  ASSERT_EQ(control_->PrintToPdf(Bstr(u"  ").Get(), Bstr(u"").Get()), S_OK);
  // A cancelled dialog does not stop the print: the engine is called with an empty path.
  EXPECT_EQ(testengine::Script().printedFiles, (std::vector<std::u16string>{u"", u"/tmp/out/chosen.pdf"}));
  EXPECT_EQ(PrintToPdfFilePath(), u"/tmp/out/chosen.pdf");
  const std::vector<SaveDialogRequest> asked = dialogs.SaveDialogs();
  // This has to be fatal, since front() on an empty vector is undefined.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().title, u"Save page as PDF");
  EXPECT_EQ(asked.front().filter, u"Pdf file|*.pdf");
  EXPECT_EQ(asked.front().defaultExt, u"pdf");
  EXPECT_EQ(asked.front().initialDir, fs::current_path().u16string());
}

TEST_F(Output, CapturePreviewWritesTheChosenFormat) {
  // An unknown format number is treated as PNG, both in the file and in the log, as the case with
  // 5 shows.
  struct Case {
    LONG format;
    std::string signature, logged;
  } cases[] = {
      {0, "\x89PNG\r\n\x1A\n", "PNG"},
      {1, "\xFF\xD8\xFF", "JPEG"},
      {5, "\x89PNG\r\n\x1A\n", "PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The name has no extension, so the format can come from the argument alone.
    const fs::path file = root_ / ("capture" + std::to_string(c.format));
    // Without this the second round would find the first round's completion and read its file too
    // early.
    sink_->events.clear();
    ASSERT_EQ(
        control_->CapturePreview(Bstr(file.u16string()).Get(), static_cast<TxCapturePreviewImageFormat>(c.format)),
        S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink_->Find(ILumiqEventsDispId::OnCapturePreviewCompleted) != nullptr; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(sink_->Find(ILumiqEventsDispId::OnCapturePreviewCompleted)->at(0).Get().lVal, S_OK);
    EXPECT_TRUE(ReadAll(file).starts_with(c.signature));
    // The log keeps growing over the rounds, but each file name differs, so a match belongs to
    // this round.
    EXPECT_NE(Log().find("CapturePreview filename = " + file.string() + " format = " + c.logged), std::string::npos);
  }
}

}  // namespace
}  // namespace lumiq
