#include <fstream>
#include <string>

#include "tests/runtime/engine_fixture.h"

using namespace lumiq;
using namespace lumiq::test;

// Freed memory goes back at once, so that the peak below counts what the code holds at a time and
// not what the sanitizer keeps to catch late uses.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }

namespace {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts a new peak at the present resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A long result is decoded while its answer arrives; it reads exactly as the same text does when
// it is short, whatever the characters and wherever the answer's pieces are cut.
TEST(LargeResult, ALongResultReadsAsItsShortPiecesDo) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  const std::string piece =
      R"(('\u00e9"\\/\n\t\u0001\u2028' + String.fromCodePoint(0x1F600) + '\ud800x\udc00<'))";
  const ScriptResult shortOne = RunScript(engine.webView.Get(), piece);
  ASSERT_EQ(shortOne.hr, S_OK);
  ASSERT_GE(shortOne.json.size(), 2u);
  constexpr int kCount = 40000;  // an answer of about 2 MB
  const ScriptResult longOne = RunScript(engine.webView.Get(), piece + ".repeat(" + std::to_string(kCount) + ")");
  ASSERT_EQ(longOne.hr, S_OK);
  std::string expected = "\"";
  for (int i = 0; i < kCount; ++i) expected.append(shortOne.json, 1, shortOne.json.size() - 2);
  expected += "\"";
  EXPECT_EQ(longOne.json.size(), expected.size());
  EXPECT_TRUE(longOne.json == expected) << longOne.json.substr(0, 200);
  // An object or array holding the long text reads as the short one does, numbers and all.
  const std::string others = R"(, n: [1.5, 1e21, 1e-7, -0, 2 ** 64, 42], t: true, z: null, e: {}}))";
  const ScriptResult shortObject = RunScript(engine.webView.Get(), "({d: " + piece + others);
  const ScriptResult longObject =
      RunScript(engine.webView.Get(), "({d: " + piece + ".repeat(" + std::to_string(kCount) + ")" + others);
  ASSERT_EQ(longObject.hr, S_OK);
  const std::size_t textEnd = shortObject.json.find(R"(","n":)");
  ASSERT_NE(textEnd, std::string::npos) << shortObject.json;
  std::string expectedObject = R"({"d":")";
  for (int i = 0; i < kCount; ++i) expectedObject.append(shortOne.json, 1, shortOne.json.size() - 2);
  expectedObject += shortObject.json.substr(textEnd);
  EXPECT_EQ(longObject.json.size(), expectedObject.size());
  EXPECT_TRUE(longObject.json == expectedObject) << longObject.json.substr(longObject.json.size() - 200);
  const ScriptResult list = RunScript(engine.webView.Get(), "Array(100000).fill('ab')");
  EXPECT_EQ(list.hr, S_OK);
  EXPECT_EQ(list.json.size(), 100000u * 5 + 1);
  // A long thrown string is a failure.
  const ScriptResult thrown = RunScript(engine.webView.Get(), "throw 'x'.repeat(1 << 20)");
  EXPECT_NE(thrown.hr, S_OK);
  EXPECT_EQ(thrown.json, "null");
}

// A string, an object and an array, each of 50 M characters of text: the host holds the text it
// hands out and little more, whatever the value's type.
TEST(LargeResult, HostPeakStaysWithinThreeTimesTheResultsUtf16Size) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  // Warm up the page and the paths the result takes, so that the figures below are the result's.
  EXPECT_EQ(RunScript(engine.webView.Get(), "'x'.repeat(1024).length").json, "1024");
  EXPECT_EQ(RunScript(engine.webView.Get(), "({a: 'x'.repeat(1 << 20)}).a.length").json, "1048576");

  constexpr std::size_t kCharacters = std::size_t{50} << 20;
  const struct {
    const char* name;
    const char16_t* script;
    std::size_t characters;  // of the result's JSON text
  } cases[] = {
      {"String", u"'\\u00e9x'.repeat(26214400)", kCharacters + 2},
      {"Object", u"({a: '\\u00e9x'.repeat(26214400)})", kCharacters + 8},
      {"Array", u"Array(50).fill('\\u00e9x'.repeat(524288))", kCharacters + 50 * 2 + 49 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t received = 0;
    bool done = false;
    const std::size_t before = StatusBytes("VmRSS");
    ResetPeak();
    ASSERT_EQ(engine.webView->ExecuteScript(
                  c.script, Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT hr, LPCWSTR json) {
                              EXPECT_EQ(hr, S_OK);
                              // A component keeps the text it was given, as its own string.
                              std::u16string kept = json ? json : u"";
                              received = kept.size();
                              done = true;
                              return S_OK;
                            }).Get()),
              S_OK);
    ASSERT_TRUE(WaitFor([&] { return done; }, std::chrono::seconds(120)));
    const std::size_t peak = StatusBytes("VmHWM");
    ASSERT_EQ(received, c.characters);
    const std::size_t utf16Bytes = received * sizeof(char16_t);
    const double ratio = peak > before ? static_cast<double>(peak - before) / static_cast<double>(utf16Bytes) : 0.0;
    RecordProperty(std::string(c.name) + "PeakOverResultUtf16", std::to_string(ratio));
    std::printf("%s result %zu UTF-16 bytes, host peak above the start %zu bytes (%.2f times)\n", c.name, utf16Bytes,
                peak - before, ratio);
    EXPECT_LE(peak - before, 3 * utf16Bytes);
  }
}

}  // namespace
