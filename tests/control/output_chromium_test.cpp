// The built-in about page and the outputs of a page against Chromium: PDF files checked with
// poppler's pdfinfo, preview images by their file headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;
namespace Id = ILumiqEventsDispId;

// The title is checked later, to show that this page is still loaded after an address was
// swallowed.
constexpr char kPage[] = "<!DOCTYPE html><html><head><title>Output</title></head><body>page</body></html>";

// At the engine's default scale this block fits one Letter page; at scale 2 it needs two.
constexpr char kTallPage[] =
    "<!DOCTYPE html><html><head><title>Tall</title></head><body style=\"margin:0\">"
    "<div style=\"height:650px;background:#ccc\">tall</div></body></html>";

// The fields stay zero when pdfinfo prints no matching line, so a missing entry does not pass for
// a real page count or size.
struct PdfFacts {
  int pages = 0;
  double width = 0, height = 0;  // points
};

// What pdfinfo reads from the file; nothing when the tool fails (or the file is no PDF).
std::optional<PdfFacts> ReadPdf(const fs::path& file) {
  // The quotes keep a path with spaces in one piece for the shell. Error output is dropped, so
  // only the facts are collected.
  FILE* pipe = popen(("pdfinfo '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // pclose returns the exit status of the command. A file that pdfinfo rejects and a missing tool
  // both end here with a status other than zero.
  if (pclose(pipe) != 0) return std::nullopt;
  PdfFacts facts;
  // Skips the six characters of "Pages:"; stoi passes over the blanks that follow.
  if (size_t at = out.find("Pages:"); at != std::string::npos) facts.pages = std::stoi(out.substr(at + 6));
  // A line such as "Page size: 612 x 792 pts" gives width 612 and height 792. A blank in the scan
  // format matches a run of spaces of any length.
  if (size_t at = out.find("Page size:"); at != std::string::npos)
    std::sscanf(out.c_str() + at, "Page size: %lf x %lf", &facts.width, &facts.height);
  return facts;
}

class Output : public test::ControlHostTest {
 protected:
  // Prints and waits for the completion; the control's HRESULT of the call.
  HRESULT Print(const std::u16string& path, const std::u16string& settings) {
    // Without this an earlier print's completion would satisfy the wait below.
    log_->events.clear();
    const HRESULT hr = control_->PrintToPdf(Bstr(path).Get(), Bstr(settings).Get());
    // A call that fails raises no completion, so waiting for one would only run into the time
    // limit.
    if (SUCCEEDED(hr)) {
      EXPECT_TRUE(WaitForEvent(Id::OnPrintToPdfCompleted)) << Log();
      const auto* done = log_->Find(Id::OnPrintToPdfCompleted);
      EXPECT_TRUE(done && done->args.at(0).Get().lVal == S_OK && done->args.at(1).Get().boolVal == VARIANT_TRUE)
          << Log();
    }
    return hr;
  }

  std::string PrintPath() {
    Bstr path;
    EXPECT_EQ(control_->get_PrintToPdfFilePath(path.ReleaseAndGetAddressOf()), S_OK);
    return path.Utf8();
  }

  // Lets every message the engine has for the control so far arrive: a script's result comes after
  // them.
  void RoundTrip() {
    // The count is compared with its earlier value and the log is not cleared, so callers can
    // still count their own events afterwards.
    const size_t before = log_->Count(Id::OnExecuteScript);
    ASSERT_EQ(control_->ExecuteScript(Bstr(u"1").Get()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return log_->Count(Id::OnExecuteScript) > before; }, test::kBrowserWait));
  }
};

TEST_F(Output, TheAboutPageShowsUnderTheAddressTheHostGave) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
  log_->events.clear();
  // The scheme and host are recognized in any letter case, yet Source has to give back the
  // spelling used here.
  ASSERT_EQ(control_->Navigate(Bstr(u"LUMIQ://About").Get()), S_OK);
  ASSERT_TRUE(WaitForEvent(Id::OnNavigationCompleted)) << Log();
  Bstr text;
  ASSERT_EQ(control_->get_Source(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(text.Str(), u"LUMIQ://About");
  ASSERT_EQ(control_->get_DocumentTitle(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(text.Str(), u"About Lumiq");
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  LONG error = -1;
  ASSERT_EQ(document_->RequestCurrentHtmlSync(text.ReleaseAndGetAddressOf(), &error), S_OK);
  ASSERT_EQ(error, 0);
  const std::string html = text.Utf8();
  const std::string bitness = sizeof(void*) == 8 ? "<dd>64 bits</dd>" : "<dd>32 bits</dd>";
  for (const std::string& part : {std::string("Environment info"), std::string("Lumiq control info"),
                                  std::string("<dt>Bitness: </dt>"), bitness, std::string("<dt>UserDataFolder: </dt>"),
                                  std::string("<dt>Browser version: </dt>")})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // Only the start of the entry is matched, without its closing tag, so the folder shown may
  // continue below the profile directory.
  EXPECT_NE(html.find("<dd>" + (root_ / "profile").string()), std::string::npos) << html;

  // The synchronous form completes with the generated page's navigation.
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  ASSERT_EQ(control_->NavigateSync(Bstr(u"lumiq://about").Get(), &success, &status, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(success, VARIANT_TRUE);

  // Switched off, the address is swallowed: no navigation, and Source keeps the page's address.
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
  ASSERT_EQ(control_->put_LumiqAboutPageEnabled(VARIANT_FALSE), S_OK);
  // Cleared after ShowPage, whose own navigation would otherwise be counted below.
  log_->events.clear();
  ASSERT_EQ(control_->Navigate(Bstr(u"lumiq://about").Get()), S_OK);
  ASSERT_NO_FATAL_FAILURE(RoundTrip());
  EXPECT_EQ(log_->Count(Id::OnNavigationStarting), 0u);
  ASSERT_EQ(control_->get_Source(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(text.Utf8(), server_.Url("/page.html"));
  ASSERT_EQ(control_->get_DocumentTitle(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(text.Str(), u"Output");
}

TEST_F(Output, PrintSettingsReachThePdfOrFailTheCall) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/tall.html", kTallPage));
  struct Case {
    const char* name;
    std::u16string settings;
    // Zero leaves the page count unchecked, as in the landscape case.
    int pages;
    bool landscape;
  };
  // The block is 650 pixels high. At scale 2 it is 1300, more than the 1056 pixels of an 11 inch
  // page at 96 per inch, so it needs a second page. Scale 3 would need more than one page too, so
  // a single page shows that the value was ignored.
  const Case cases[] = {
      {"engine defaults", u"", 1, false},
      {"scale 2 is used", u"{\"scale\": 2}", 2, false},
      {"scale 3 is out of range and ignored", u"{\"scale\": 3}", 1, false},
      {"landscape", u"{\"landscape\": true}", 0, true},
      {"settings that do not parse print with the defaults", u"{scale: 2", 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, print1.pdf, print2.pdf and so on, so none can pass on the
    // output of the one before.
    const fs::path file = root_ / "out" / ("print" + std::to_string(++n) + ".pdf");
    // Quotes around the path are taken off.
    ASSERT_EQ(Print(u" '" + file.u16string() + u"' ", c.settings), S_OK);
    EXPECT_EQ(PrintPath(), file.string());
    EXPECT_EQ(test::ReadFileText(file).substr(0, 5), "%PDF-");
    const std::optional<PdfFacts> pdf = ReadPdf(file);
    ASSERT_TRUE(pdf) << "pdfinfo could not read " << file;
    if (c.pages) {
      EXPECT_EQ(pdf->pages, c.pages);
    }
    EXPECT_EQ(pdf->width > pdf->height, c.landscape) << pdf->width << " x " << pdf->height;
  }

  // A member of the wrong type fails the call before anything is stored or printed.
  const std::string last = PrintPath();
  const fs::path refused = root_ / "out" / "refused.pdf";
  log_->events.clear();
  // The text is valid JSON, but 1 is a number where a boolean belongs. That fails the call, unlike
  // the unparsable settings above, which print with the defaults.
  EXPECT_TRUE(FAILED(control_->PrintToPdf(Bstr(refused.u16string()).Get(), Bstr(u"{\"landscape\": 1}").Get())));
  // Gives a completion raised by mistake time to arrive, so that the zero below means something.
  ASSERT_NO_FATAL_FAILURE(RoundTrip());
  EXPECT_EQ(log_->Count(Id::OnPrintToPdfCompleted), 0u);
  EXPECT_EQ(PrintPath(), last);
  EXPECT_FALSE(fs::exists(refused));
}

TEST_F(Output, EachPrintRaisesOneCompletion) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
  log_->events.clear();
  const fs::path files[] = {root_ / "out" / "first.pdf", root_ / "out" / "second.pdf"};
  // The log is not cleared between the prints, so the total must be 1 after the first and 2 after
  // the second, and a late duplicate of either would break it.
  size_t expected = 0;
  for (const fs::path& file : files) {
    ASSERT_EQ(control_->PrintToPdf(Bstr(file.u16string()).Get(), Bstr(u"").Get()), S_OK);
    ++expected;
    ASSERT_TRUE(PumpUntil([&] { return log_->Count(Id::OnPrintToPdfCompleted) >= expected; }, test::kBrowserWait))
        << Log();
    // The wait above ends at the first completion. This lets a second one for the same print
    // arrive before the exact count is compared.
    ASSERT_NO_FATAL_FAILURE(RoundTrip());
    EXPECT_EQ(log_->Count(Id::OnPrintToPdfCompleted), expected);
    EXPECT_TRUE(ReadPdf(file)) << file;
  }
}

TEST_F(Output, CapturePreviewWritesPngUnlessJpegIsAsked) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
  struct Case {
    LONG format;
    std::string header;
  };
  // 0 asks for PNG and 1 for JPEG; 5 is neither and falls back to PNG. The explicit lengths fix
  // how many bytes of each header are compared.
  const Case cases[] = {
      {0, std::string("\x89PNG\r\n\x1a\n", 8)},
      {1, std::string("\xFF\xD8\xFF", 3)},
      {5, std::string("\x89PNG\r\n\x1a\n", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The name has no extension, so the format can only come from the argument.
    const fs::path file = root_ / "out" / ("capture" + std::to_string(c.format));
    log_->events.clear();
    ASSERT_EQ(control_->CapturePreview(Bstr(file.u16string()).Get(), static_cast<TxCapturePreviewImageFormat>(c.format)),
              S_OK);
    ASSERT_TRUE(WaitForEvent(Id::OnCapturePreviewCompleted)) << Log();
    EXPECT_EQ(log_->Find(Id::OnCapturePreviewCompleted)->args.at(0).Get().lVal, S_OK);
    const std::string bytes = test::ReadFileText(file);
    EXPECT_EQ(bytes.substr(0, c.header.size()), c.header);
    // The second byte is the P of PNG; in the JPEG header it is 0xD8.
    if (c.header[1] == 'P') {
      // The PNG's own header names the image's size: the control's form.
      ASSERT_GE(bytes.size(), 24u);
      // PNG stores numbers highest byte first. The bytes 00 00 03 E3 give 3 * 256 + 227 = 995. The
      // casts keep a byte such as 0xE3 from turning negative where char is signed.
      auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
      };
      // Eight signature bytes and a four-byte chunk length come first, so the chunk type stands at
      // 12, the width at 16 and the height at 20. That is why at least 24 bytes are required.
      EXPECT_EQ(bytes.substr(12, 4), "IHDR");
      EXPECT_EQ(be32(16), 995);
      EXPECT_EQ(be32(20), 509);
    }
  }
}

}  // namespace
}  // namespace lumiq
