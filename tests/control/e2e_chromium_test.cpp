// The control end to end as a host drives it: created through the library's class factory with the
// real engine runtime as its loader, on pages from a local HTTP server shown by Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;
using test::EventLog;

// The tests look up these ids and compare these texts literally, so a change here has to be made
// in their expectations too. The page has both a one-line field and a text area because the two
// treat line breaks differently.
constexpr char kPage[] =
    "<!DOCTYPE html><html><head><title>End to end</title></head><body>"
    "<h1 id=\"heading\">Lumiq end to end</h1>"
    "<input id=\"name\" type=\"text\" value=\"initial value\">"
    "<textarea id=\"notes\">first notes</textarea>"
    "</body></html>";

class EndToEnd : public test::ControlHostTest {
 protected:
  void NavigateToPage() { ShowPage("/page.html", kPage); }
};

TEST_F(EndToEnd, NavigateSyncSucceedsAndRaisesTheNavigationEventsInOrder) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  // Only these five events are compared. Others that the browser raises in between are skipped,
  // while a missing, repeated or misplaced one of the five fails the test. Here ContentLoading
  // comes before SourceChanged, the reverse of what the test engine does.
  const std::vector<std::pair<DISPID, std::string>> named = {
      {ILumiqEventsDispId::OnNavigationStarting, "NavigationStarting"},
      {ILumiqEventsDispId::OnContentLoading, "ContentLoading"},
      {ILumiqEventsDispId::OnSourceChanged, "SourceChanged"},
      {ILumiqEventsDispId::OnDOMContentLoaded, "DOMContentLoaded"},
      {ILumiqEventsDispId::OnNavigationCompleted, "NavigationCompleted"},
  };
  std::vector<std::string> order;
  for (const EventLog::Event& e : log_->events)
    for (const auto& [id, name] : named)
      if (e.id == id) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"NavigationStarting", "ContentLoading", "SourceChanged",
                                             "DOMContentLoaded", "NavigationCompleted"}));
  const EventLog::Event* completed = log_->Find(ILumiqEventsDispId::OnNavigationCompleted);
  ASSERT_TRUE(completed);
  // Checked with ASSERT because the lines below index the vector without a bounds check.
  ASSERT_EQ(completed->args.size(), 3u);
  EXPECT_EQ(completed->args[0].Get().vt, VT_BOOL);
  EXPECT_EQ(completed->args[0].Get().boolVal, VARIANT_TRUE);

  Bstr source;
  ASSERT_EQ(control_->get_Source(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source.Utf8(), server_.Url("/page.html"));
}

TEST_F(EndToEnd, DocumentReadsWritesAndRereadsElementValues) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());

  Bstr value;
  LONG error = -1;
  // ReleaseAndGetAddressOf frees the string held so far before the call stores a new one, so one
  // Bstr can take the result of several requests.
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"name").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), u"initial value");

  // The apostrophes would end a script literal in single quotes if they were not escaped, and é
  // shows that text beyond ASCII survives the way into the page and back.
  ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(u"name").Get(), Bstr(u"plain 'text' é").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"name").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), u"plain 'text' é");

  // A text field drops line breaks by itself; a text area keeps every character.
  std::u16string tricky = u"quote \" backslash \\ line\nbreak nul ";
  // The NUL is appended by itself because a plain literal would be cut at the first one. A BSTR
  // carries its length, so the character can travel on, and the comparison below covers the text
  // behind it as well.
  tricky.push_back(u'\0');
  tricky += u" end </script>";
  ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(u"notes").Get(), Bstr(tricky).Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"notes").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), tricky);

  VARIANT_BOOL exists = VARIANT_TRUE;
  // Set back to -1 because the calls before left 0 here. A missing element is no failure of the
  // call: it returns S_OK, writes false and reports 1 in error.
  error = -1;
  ASSERT_EQ(document_->RequestElementExistsByIdSync(Bstr(u"no-such-element").Get(), &exists, &error), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(error, 1);
  ASSERT_EQ(document_->RequestElementExistsByIdSync(Bstr(u"heading").Get(), &exists, &error), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
  EXPECT_EQ(error, 0);
}

TEST_F(EndToEnd, DocumentReturnsTheCurrentHtml) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  Bstr html;
  LONG error = -1;
  // The engine writes this text from the live document, so only fragments are compared and not the
  // page as it was served.
  ASSERT_EQ(document_->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  const std::string text = html.Utf8();
  EXPECT_NE(text.find("<title>End to end</title>"), std::string::npos) << text;
  EXPECT_NE(text.find("<h1 id=\"heading\">Lumiq end to end</h1>"), std::string::npos) << text;
  EXPECT_NE(text.find("<textarea id=\"notes\">first notes</textarea>"), std::string::npos) << text;
}

TEST_F(EndToEnd, ReportsTheVersionAndPathOfItsOwnLibrary) {
  Bstr version, path;
  ASSERT_EQ(control_->get_VersionString(version.ReleaseAndGetAddressOf()), S_OK);
  // The expected version is a macro that is not defined here, so it has to be supplied from
  // outside when the test is built.
  EXPECT_EQ(version.Utf8(), LUMIQ_EXPECTED_VERSION);
  ASSERT_EQ(control_->get_RegisteredPath(path.ReleaseAndGetAddressOf()), S_OK);
  // Only the file name is compared, as the folder depends on where the library was built.
  EXPECT_EQ(fs::path(path.Utf8()).filename(), "Lumiq-2.0-x64.so");
}

TEST_F(EndToEnd, PrintToPdfWritesAPdfFile) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  const fs::path file = root_ / "out" / "page.pdf";
  // S_OK means just that printing has started. The file may be read once OnPrintToPdfCompleted has
  // arrived, whose arguments are the HRESULT and a success flag.
  ASSERT_EQ(control_->PrintToPdf(Bstr(file.u16string()).Get(), Bstr(u"").Get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return log_->Find(ILumiqEventsDispId::OnPrintToPdfCompleted) != nullptr; }, test::kBrowserWait))
      << Log();
  const EventLog::Event& done = *log_->Find(ILumiqEventsDispId::OnPrintToPdfCompleted);
  ASSERT_EQ(done.args.size(), 2u);
  EXPECT_EQ(done.args[0].Get().lVal, S_OK);
  EXPECT_EQ(done.args[1].Get().boolVal, VARIANT_TRUE);
  // A PDF file starts with these four characters. For an empty file substr(0, 4) gives an empty
  // string, so the test fails without throwing.
  EXPECT_EQ(test::ReadFileText(file).substr(0, 4), "%PDF");
}

TEST_F(EndToEnd, CapturePreviewWritesAPng) {
  ASSERT_NO_FATAL_FAILURE(NavigateToPage());
  const fs::path file = root_ / "out" / "preview.png";
  // Format 0 has to mean PNG, as the signature check below expects. As with printing, the result
  // is ready only when the completion event has arrived.
  ASSERT_EQ(control_->CapturePreview(Bstr(file.u16string()).Get(), static_cast<TxCapturePreviewImageFormat>(0)), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return log_->Find(ILumiqEventsDispId::OnCapturePreviewCompleted) != nullptr; }, test::kBrowserWait))
      << Log();
  EXPECT_EQ(log_->Find(ILumiqEventsDispId::OnCapturePreviewCompleted)->args.at(0).Get().lVal, S_OK);
  // The eight bytes of the PNG signature, with the length given explicitly. It contains both a CR
  // LF pair and a lone LF, so a file written or read with line-end conversion would not match.
  EXPECT_EQ(test::ReadFileText(file).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace lumiq
