/*
 * Checks what a web view writes out: captured images into a stream and printed PDF documents into
 * files. The fixture shows one small page, and each test starts its operations, then waits until
 * the completion callback has replaced a starting marker, E_PENDING or -1, or has recorded its
 * turn. Finished PDF files are read back whole and checked against their own cross-reference
 * table.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "platform/stream.h"
#include "tests/runtime/engine_fixture.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

// A file that cannot be opened gives an empty string, which ExpectWholePdf then rejects at its
// first check.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A document whose bytes all arrived, once each and in order: its cross-reference table, found
// where the end of the file says, gives for every object the offset at which that object starts.
// A chunk lost, repeated or swapped moves the objects after it away from their offsets.
void ExpectWholePdf(const std::string& pdf) {
  // An ASSERT here leaves only this function, not the calling test. Each one guards the steps
  // after it, which would otherwise use a position that was not found or lies past the end.
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  // Searched from the end, because the last startxref is the one that counts.
  const std::size_t start = pdf.rfind("startxref");
  ASSERT_NE(start, std::string::npos);
  // 9 is the length of "startxref". stoul skips the line break and stops after the digits, so
  // "startxref", 1234 and "%%EOF" on successive lines give 1234.
  const std::size_t xref = std::stoul(pdf.substr(start + 9, 24));
  ASSERT_LT(xref, pdf.size());
  ASSERT_EQ(pdf.compare(xref, 4, "xref"), 0) << "no table at " << xref;
  std::istringstream table(pdf.substr(xref + 4, start - xref - 4));
  std::size_t first = 0, count = 0;
  // The table opens with its first object number and its number of entries: "0 12" covers objects
  // 0 to 11.
  ASSERT_TRUE(table >> first >> count);
  // Entry 0 of a table is the head of the free list, so a document with any content has more than
  // one entry.
  ASSERT_GT(count, 1u);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t offset = 0, generation = 0;
    std::string kind;
    // An entry such as "0000000015 00000 n" reads as offset 15, generation 0, in use.
    ASSERT_TRUE(table >> offset >> generation >> kind) << "entry " << i;
    // Free entries do not point at an object, so there is nothing to look for.
    if (kind != "n") continue;
    // With first 0, i 3 and generation 0, the bytes at the offset must read "3 0 obj".
    const std::string expected = std::to_string(first + i) + " " + std::to_string(generation) + " obj";
    ASSERT_LT(offset, pdf.size());
    EXPECT_EQ(pdf.compare(offset, expected.size(), expected), 0) << "object " << first + i << " not at " << offset;
  }
  // The end marker must lie within the last 16 bytes, which leaves room for a line ending but not
  // for a lost tail.
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos);
}

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.Create(), S_OK);
    NavigationLog log;
    log.Attach(engine.webView.Get());
    engine.controller->put_Bounds(RECT{0, 0, 320, 200});
    ASSERT_EQ(engine.webView->NavigateToString(u"<body style='background:#3a6'><h1>Output</h1></body>"), S_OK);
    // The log is new and this is its first navigation, so any count above zero means that the page
    // is there.
    ASSERT_TRUE(WaitFor([&] { return log.completed > 0; }));
  }
  Engine engine;
};

TEST_F(Output, CapturePreviewWritesTheImageInTheAskedFormat) {
  struct Case {
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format;
    // The opening bytes that identify the format. The escape \x89 ends before the P, which is not
    // a hexadecimal digit.
    std::string magic;
  } cases[] = {
      {COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, "\x89PNG"},
      {COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG, "\xFF\xD8\xFF"},
  };
  for (auto& c : cases) {
    ComPtr<IStream> stream = CreateMemoryStream();
    HRESULT result = Engine::E_PENDING;
    ASSERT_EQ(engine.webView->CapturePreview(c.format, stream.Get(),
                                             Callback<ICoreWebView2CapturePreviewCompletedHandler>([&](HRESULT hr) { result = hr; }).Get()),
              S_OK);
    ASSERT_TRUE(WaitFor([&] { return result != Engine::E_PENDING; }));
    EXPECT_EQ(result, S_OK);
    std::vector<BYTE> bytes = MemoryStreamBytes(stream.Get());
    // The smaller of the two sizes keeps the range inside an image that is too short or empty; the
    // comparison then fails instead of reading past the end.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), c.magic.size()))), c.magic);
  }
  EXPECT_EQ(engine.webView->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(Output, PrintToPdfWritesTheFileOrReportsThatItCouldNot) {
  TempFolder folder;
  ComPtr<ICoreWebView2Environment6> env6;
  ASSERT_EQ(engine.environment.As(&env6), S_OK);
  ComPtr<ICoreWebView2PrintSettings> settings;
  ASSERT_EQ(env6->CreatePrintSettings(settings.put()), S_OK);
  settings->put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE);
  // The setter itself refuses the scale, and the same settings object still serves the prints
  // below.
  EXPECT_EQ(settings->put_ScaleFactor(3.0), E_INVALIDARG);

  ComPtr<ICoreWebView2_7> view7;
  ASSERT_EQ(engine.webView.As(&view7), S_OK);
  struct Case {
    std::string path;
    BOOL success;
  } cases[] = {{folder.Path() + "/page.pdf", TRUE},
               {folder.Path() + "/no/such/folder/page.pdf", FALSE},
               {folder.Path() + "/a folder", FALSE}};
  // Created before any printing, so the third path names a folder that already exists; in the
  // second path the parent folder is missing.
  std::filesystem::create_directory(folder.Path() + "/a folder");
  for (auto& c : cases) {
    HRESULT result = Engine::E_PENDING;
    // -1 is neither TRUE nor FALSE, so a value the callback never wrote cannot pass for an answer.
    BOOL success = -1;
    ASSERT_EQ(view7->PrintToPdf(Utf8ToUtf16(c.path).c_str(), settings.Get(),
                                Callback<ICoreWebView2PrintToPdfCompletedHandler>([&](HRESULT hr, BOOL ok) {
                                  result = hr;
                                  success = ok;
                                }).Get()),
              S_OK);
    ASSERT_TRUE(WaitFor([&] { return result != Engine::E_PENDING; }));
    // A file that could not be written is still S_OK here; only the BOOL tells of the failure.
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(success, c.success) << c.path;
  }
  ExpectWholePdf(FileBytes(cases[0].path));
  // The document is written beside its name first: a print that could not be written leaves nothing.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"page.pdf", "a folder"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "/a folder"));
  EXPECT_EQ(view7->PrintToPdf(u"", nullptr, nullptr), E_INVALIDARG);
}

// A document larger than one chunk of the browser's stream arrives whole: a page of noise, which
// no compression makes small, prints to some megabytes.
TEST_F(Output, ALargeDocumentArrivesWhole) {
  // Every fourth byte is the alpha value and stays 255, so the pixels are opaque and keep their
  // random colours. The closing 'drawn' is the script's result and shows that it ran to its end.
  const ScriptResult drawn = RunScript(engine.webView.Get(), R"(
      const c = document.createElement('canvas');
      c.width = c.height = 900;
      const g = c.getContext('2d');
      const d = g.createImageData(900, 900);
      for (let i = 0; i < d.data.length; ++i) d.data[i] = i % 4 == 3 ? 255 : Math.random() * 256;
      g.putImageData(d, 0, 0);
      document.body.append(c);
      'drawn')");
  ASSERT_EQ(drawn.json, "\"drawn\"");
  TempFolder folder;
  const std::string path = folder.Path() + "/noise.pdf";
  ComPtr<ICoreWebView2_7> view7;
  ASSERT_EQ(engine.webView.As(&view7), S_OK);
  BOOL success = -1;
  ASSERT_EQ(view7->PrintToPdf(
                Utf8ToUtf16(path).c_str(), nullptr,
                Callback<ICoreWebView2PrintToPdfCompletedHandler>([&](HRESULT, BOOL ok) { success = ok; }).Get()),
            S_OK);
  ASSERT_TRUE(WaitFor([&] { return success != -1; }));
  ASSERT_EQ(success, TRUE);
  const std::string pdf = FileBytes(path);
  // The noise alone is 900 x 900 x 3 = 2,430,000 bytes of colour, above the 2,097,152 asked for
  // here.
  EXPECT_GT(pdf.size(), std::size_t{2} << 20);
  ExpectWholePdf(pdf);
}

// The browser prints one document at a time; prints asked for together all complete, in order, and
// a print still waiting when the page closes completes with a failure instead of never.
TEST_F(Output, PrintsAskedForTogetherAllCompleteAndClosingFailsTheWaitingOnes) {
  TempFolder folder;
  ComPtr<ICoreWebView2_7> view7;
  ASSERT_EQ(engine.webView.As(&view7), S_OK);
  std::vector<int> order;
  std::vector<HRESULT> results(3, Engine::E_PENDING);
  // The three prints are started without waiting in between. Each callback takes i by value, since
  // the loop variable is gone by the time it runs.
  for (int i = 0; i < 3; ++i) {
    const std::string path = folder.Path() + "/page" + std::to_string(i) + ".pdf";
    ASSERT_EQ(view7->PrintToPdf(Utf8ToUtf16(path).c_str(), nullptr,
                                Callback<ICoreWebView2PrintToPdfCompletedHandler>([&, i](HRESULT hr, BOOL) {
                                  results[static_cast<size_t>(i)] = hr;
                                  order.push_back(i);
                                }).Get()),
              S_OK);
  }
  ASSERT_TRUE(WaitFor([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(results, (std::vector<HRESULT>(3, S_OK)));

  std::vector<HRESULT> late(2, Engine::E_PENDING);
  for (int i = 0; i < 2; ++i) {
    const std::string path = folder.Path() + "/late" + std::to_string(i) + ".pdf";
    ASSERT_EQ(view7->PrintToPdf(Utf8ToUtf16(path).c_str(), nullptr,
                                Callback<ICoreWebView2PrintToPdfCompletedHandler>(
                                    [&, i](HRESULT hr, BOOL) { late[static_cast<size_t>(i)] = hr; })
                                    .Get()),
              S_OK);
  }
  // Closed straight after the two prints were asked for, with no wait in which they could finish.
  ASSERT_EQ(engine.controller->Close(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return late[0] != Engine::E_PENDING && late[1] != Engine::E_PENDING; }));
  // Only the second print must fail. The first may have been under way already, so it is only
  // required to complete.
  EXPECT_TRUE(FAILED(late[1]));
}

}  // namespace
