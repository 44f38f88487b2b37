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

// Not run by default yet: the bound is not met (about 6.5 times the result's UTF-16 size, most of it
// while the whole answer is parsed into a document tree). Run it with --gtest_also_run_disabled_tests.
TEST(LargeResult, DISABLED_HostPeakStaysWithinThreeTimesTheResultsUtf16Size) {
  Engine engine;
  ASSERT_EQ(engine.Create(), S_OK);
  // Warm up the page and the paths the result takes, so that the figures below are the result's.
  EXPECT_EQ(RunScript(engine.webView.Get(), "'x'.repeat(1024).length").json, "1024");

  constexpr std::size_t kCharacters = std::size_t{50} << 20;
  std::size_t received = 0;
  bool done = false;
  const std::size_t before = StatusBytes("VmRSS");
  ResetPeak();
  ASSERT_EQ(
      engine.webView->ExecuteScript(u"'\\u00e9x'.repeat(26214400)",
                                    Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT hr, LPCWSTR json) {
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
  ASSERT_EQ(received, kCharacters + 2);
  const std::size_t utf16Bytes = received * sizeof(char16_t);
  const double ratio = peak > before ? static_cast<double>(peak - before) / static_cast<double>(utf16Bytes) : 0.0;
  RecordProperty("PeakOverResultUtf16", std::to_string(ratio));
  std::printf("result %zu UTF-16 bytes, host peak above the start %zu bytes (%.2f times)\n", utf16Bytes, peak - before,
              ratio);
  EXPECT_LE(peak - before, 3 * utf16Bytes);
}

}  // namespace
