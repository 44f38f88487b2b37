// Round trip of a trivial ExecuteScript through the runtime against a direct Runtime.evaluate on
// the same page session of the same browser, in the same run. Prints both medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/EventCallback.h"
#include "platform/queue.h"
#include "runtime/environment.h"
#include "runtime/webview.h"

using namespace lumiq;
using Clock = std::chrono::steady_clock;

namespace {

// Each sample times one request from its start until its callback sets a flag, with this thread
// pumping its queue in between. After the environment, controller and view have been created in
// that order, main runs four pairs of Measure calls, one through the view and one on its
// connection. Samples of each kind are pooled over the blocks, so both medians rest on 4 x 250 =
// 1000 rounds.
constexpr int kWarmUp = 50;
constexpr int kRounds = 250;

// Takes a copy, so sorting leaves the caller's order alone. The samples must not be empty; for an
// even count the upper middle one is returned, index 500 of 1000.
double MedianMicroseconds(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class Start>
std::vector<double> Measure(Start start) {
  std::vector<double> samples;
  for (int i = 0; i < kWarmUp + kRounds; ++i) {
    bool done = false;
    auto t0 = Clock::now();
    start(done);
    PumpUntil([&] { return done; }, std::chrono::seconds(10));
    auto t1 = Clock::now();
    // Rounds 0 to 49 are run but dropped, and 50 to 299 give the 250 samples. Each call warms up
    // again, so every block does.
    if (i >= kWarmUp) samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return samples;
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "lumiq-runtime-bench").string();
  runtime::EnvironmentRequest request;
  request.userDataFolder = folder;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  runtime::CreateEnvironment(request, Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                          [&](HRESULT, ICoreWebView2Environment* e) { environment = e; })
                                          .Get());
  // Only the pointer set by the callback ends the wait early, because the callback ignores its
  // HRESULT.
  if (!PumpUntil([&] { return environment != nullptr; }, std::chrono::seconds(30))) return std::puts("no environment"), 1;
  environment->CreateCoreWebView2Controller(nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                                         [&](HRESULT, ICoreWebView2Controller* c) { controller = c; })
                                                         .Get());
  if (!PumpUntil([&] { return controller != nullptr; }, std::chrono::seconds(30))) return std::puts("no controller"), 1;
  ComPtr<ICoreWebView2> view;
  controller->get_CoreWebView2(view.put());
  // These casts are unchecked: they hold only while the view is the runtime's own WebView object,
  // which gives access to its connection and session id.
  auto* webView = static_cast<runtime::WebView*>(static_cast<ICoreWebView2_13*>(view.Get()));

  auto handler = [](bool& done) {
    return Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&done](HRESULT, LPCWSTR) { done = true; });
  };
  // Alternating rounds, so that both see the same machine load.
  std::vector<double> throughRuntime, direct;
  for (int block = 0; block < 4; ++block) {
    auto a = Measure([&](bool& done) { view->ExecuteScript(u"1", handler(done).Get()); });
    auto b = Measure([&](bool& done) {
      webView->Connection().Send("Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}}, webView->SessionId(),
                                 [&done](HRESULT, const runtime::Json&) { done = true; });
    });
    throughRuntime.insert(throughRuntime.end(), a.begin(), a.end());
    direct.insert(direct.end(), b.begin(), b.end());
  }
  std::printf("ExecuteScript through the runtime: median %.1f us (%zu rounds)\n", MedianMicroseconds(throughRuntime), throughRuntime.size());
  std::printf("Direct Runtime.evaluate:           median %.1f us (%zu rounds)\n", MedianMicroseconds(direct), direct.size());
  controller->Close();
  return 0;
}
