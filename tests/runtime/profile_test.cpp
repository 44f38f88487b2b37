#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/oledate.h"
#include "tests/runtime/engine_fixture.h"
#include "tests/support/httpserver/httpserver.h"

using namespace lumiq;
using namespace lumiq::test;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.Create(), S_OK);
    ComPtr<ICoreWebView2_13> view13;
    ASSERT_EQ(engine.webView.As(&view13), S_OK);
    ASSERT_EQ(view13->get_Profile(profile.put()), S_OK);
    log.Attach(engine.webView.Get());
    server.Serve("/page", "<title>page</title>");
    server.Serve("/report", HttpResponse{200, "text/plain", "report body", {{"Content-Disposition", "attachment; filename=\"report.txt\""}}});
    // Still arriving when the host cancels it.
    server.Serve("/slow-report", HttpResponse{200, "text/plain", "late", {{"Content-Disposition", "attachment; filename=\"slow.txt\""}}, 10000});
  }
  Engine engine;
  ComPtr<ICoreWebView2Profile> profile;
  NavigationLog log;
  HttpServer server;
};

struct Download {
  std::string uri;
  std::string path;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  std::string estimatedEnd;
  bool ended = false;
};

// Subscribes to DownloadStarting; the token goes back through `token` for the unsubscription.
void WatchDownloads(ICoreWebView2_4* view4, Download* download, bool cancel, EventRegistrationToken* token) {
  view4->add_DownloadStarting(
      Callback<ICoreWebView2DownloadStartingEventHandler>([=](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        args->get_DownloadOperation(operation.put());
        LPWSTR uri = nullptr, path = nullptr;
        operation->get_Uri(&uri);
        args->get_ResultFilePath(&path);
        download->uri = Text(uri);
        download->path = Text(path);
        if (cancel) args->put_Cancel(TRUE);
        EventRegistrationToken stateToken;
        operation->add_StateChanged(Callback<ICoreWebView2StateChangedEventHandler>([=](ICoreWebView2DownloadOperation* op, IUnknown*) {
                                      op->get_State(&download->state);
                                      LPWSTR end = nullptr;
                                      op->get_EstimatedEndTime(&end);
                                      download->estimatedEnd = Text(end);
                                      download->ended = download->state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                                    }).Get(),
                                    &stateToken);
      }).Get(),
      token);
}

TEST_F(ProfileTest, DownloadsLandInTheProfilesFolderOrAreCancelled) {
  TempFolder downloads;
  ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Utf8ToUtf16(downloads.Path()).c_str()), S_OK);
  ComPtr<ICoreWebView2_4> view4;
  ASSERT_EQ(engine.webView.As(&view4), S_OK);
  for (bool cancel : {false, true}) {
    Download download;
    EventRegistrationToken token;
    WatchDownloads(view4.Get(), &download, cancel, &token);
    std::string url = server.Url(cancel ? "/slow-report" : "/report");
    engine.webView->Navigate(Utf8ToUtf16(url).c_str());
    ASSERT_TRUE(WaitFor([&] { return download.ended; })) << cancel;
    EXPECT_EQ(download.uri, url);
    if (!cancel) {
      EXPECT_EQ(download.state, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
      EXPECT_EQ(download.path, downloads.Path() + "/report.txt");
      std::ifstream in(download.path);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), "report body");
      // A completed download's estimated end is when it ended, in a form hosts can read.
      EXPECT_TRUE(DateFromIso8601(Utf8ToUtf16(download.estimatedEnd)).has_value()) << download.estimatedEnd;
    } else {
      EXPECT_EQ(download.state, COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
      EXPECT_FALSE(std::filesystem::exists(download.path));
    }
    view4->remove_DownloadStarting(token);
  }
}

TEST_F(ProfileTest, ColorSchemeAndClearingReachThePage) {
  ASSERT_EQ(profile->put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK), S_OK);
  ASSERT_TRUE(log.NavigateAndWait(engine.webView.Get(), server.Url("/page")));
  EXPECT_EQ(RunScript(engine.webView.Get(), "matchMedia('(prefers-color-scheme: dark)').matches").json, "true");
  EXPECT_EQ(profile->put_PreferredColorScheme(static_cast<COREWEBVIEW2_PREFERRED_COLOR_SCHEME>(7)), E_INVALIDARG);

  RunScript(engine.webView.Get(), "document.cookie = 'a=1'; localStorage.setItem('k', 'v'); 1");
  ComPtr<ICoreWebView2Profile2> profile2;
  ASSERT_EQ(profile.As(&profile2), S_OK);
  HRESULT cleared = Engine::E_PENDING;
  ASSERT_EQ(profile2->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES | COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE,
                                        Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT hr) { cleared = hr; }).Get()),
            S_OK);
  ASSERT_TRUE(WaitFor([&] { return cleared != Engine::E_PENDING; }));
  EXPECT_EQ(cleared, S_OK);
  EXPECT_EQ(RunScript(engine.webView.Get(), "document.cookie").json, "\"\"");
  EXPECT_EQ(RunScript(engine.webView.Get(), "localStorage.getItem('k')").json, "null");
}

}  // namespace
