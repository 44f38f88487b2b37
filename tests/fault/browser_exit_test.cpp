// The browser taken away under the control: the browser process killed (SIGKILL) while a synchronous
// call waits, while a navigation waits for its page and while a download runs, and the page's
// renderer crashed. Each ends in the documented event and result code, and the control keeps
// answering afterwards.
#include <dirent.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

using test::EventLog;
namespace Id = ILumiqEventsDispId;

std::string ReadProcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The processes this process started, from every thread's children list.
std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return children;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::istringstream list(ReadProcFile(std::string("/proc/self/task/") + task->d_name + "/children"));
    for (pid_t pid; list >> pid;) children.push_back(pid);
  }
  closedir(tasks);
  return children;
}

class BrowserExit : public test::ControlHostTest {
 protected:
  void TearDown() override {
    if (killer_.joinable()) killer_.join();
    test::ControlHostTest::TearDown();
  }

  // The browser of this test's control: the child process whose command line names this test's
  // profile folder.
  pid_t BrowserPid() const {
    const std::string profile = (root_ / "profile").string();
    for (pid_t pid : ChildProcesses()) {
      std::string line = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
      for (char& c : line)
        if (c == '\0') c = ' ';
      if (line.find("--remote-debugging-pipe") != std::string::npos && line.find(profile) != std::string::npos)
        return pid;
    }
    return -1;
  }

  // Kills the browser from a thread of its own as soon as the page has asked the server for `path`,
  // that is while the call under test is in flight.
  void KillBrowserOnRequest(const std::string& path) {
    const pid_t pid = BrowserPid();
    ASSERT_GT(pid, 0) << "no browser process found";
    killer_ = std::thread([this, pid, path] {
      const auto limit = std::chrono::steady_clock::now() + test::kBrowserWait;
      while (server_.RequestsFor(path).empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      killed_ = kill(pid, SIGKILL) == 0;
    });
  }

  // The process-failure event the host heard, checked for its kind and reason.
  void ExpectProcessFailed(TxProcessFailedKind kind, TxProcessFailedReason reason) {
    ASSERT_TRUE(WaitForEvent(Id::OnProcessFailed)) << Log();
    const EventLog::Event& failed = *log_->Find(Id::OnProcessFailed);
    ASSERT_EQ(failed.args.size(), 5u);
    EXPECT_EQ(failed.args[3].Get().lVal, kind);
    EXPECT_EQ(failed.args[4].Get().lVal, reason);
  }

  // After the browser is gone the control still answers every call, with failures, not hangs.
  void ExpectControlStillAnswers() {
    EXPECT_EQ(control_->ExecuteScript(Bstr(u"1 + 1").Get()), S_OK);
    VARIANT_BOOL success = VARIANT_TRUE;
    TxWebErrorStatus status{};
    LONG error = -1;
    EXPECT_EQ(control_->NavigateSync(Bstr::FromUtf8(server_.Url("/after.html")).Get(), &success, &status, &error), S_OK);
    EXPECT_TRUE(error == 22 || success == VARIANT_FALSE) << "navigation succeeded without a browser";
    if (document_) {
      Bstr html;
      EXPECT_EQ(document_->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
      EXPECT_EQ(error, 22);
    }
  }

  std::thread killer_;
  std::atomic<bool> killed_{false};
};

TEST_F(BrowserExit, KilledWhileASynchronousDocumentCallWaits) {
  // Reading the document's markup enters the page's getter, which tells the server and never returns.
  ASSERT_NO_FATAL_FAILURE(ShowPage("/hang.html",
                                   "<!DOCTYPE html><html><body><script>"
                                   "Object.defineProperty(document.documentElement, 'outerHTML', {get() {"
                                   "  const x = new XMLHttpRequest(); x.open('GET', '/entered', false); x.send();"
                                   "  for (;;) {}"
                                   "}});"
                                   "</script></body></html>"));
  server_.Serve("/entered", "entered");
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  ASSERT_EQ(document_->put_SynchronousTimeOut(10000), S_OK);
  ASSERT_NO_FATAL_FAILURE(KillBrowserOnRequest("/entered"));
  log_->events.clear();

  Bstr html;
  LONG error = -1;
  ASSERT_EQ(document_->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
  killer_.join();
  ASSERT_TRUE(killed_);
  EXPECT_EQ(error, 22);
  ExpectProcessFailed(pfkBrowserProcessExited, pfrTerminated);
  // The script's completion fails and reaches the host as a plain script completion.
  ASSERT_TRUE(WaitForEvent(Id::OnExecuteScript)) << Log();
  const EventLog::Event& done = *log_->Find(Id::OnExecuteScript);
  EXPECT_LT(done.args.at(0).Get().lVal, 0);
  ExpectControlStillAnswers();
}

TEST_F(BrowserExit, KilledWhileANavigationWaitsForItsPage) {
  test::HttpResponse slow{200, "text/html; charset=utf-8", "<html><body>late</body></html>", {}};
  slow.bodyDelayMs = 60000;
  server_.Serve("/slow.html", slow);
  ASSERT_NO_FATAL_FAILURE(KillBrowserOnRequest("/slow.html"));
  log_->events.clear();

  VARIANT_BOOL success = VARIANT_TRUE;
  TxWebErrorStatus status{};
  LONG error = -1;
  ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(server_.Url("/slow.html")).Get(), &success, &status, &error), S_OK);
  killer_.join();
  ASSERT_TRUE(killed_);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(success, VARIANT_FALSE);
  EXPECT_EQ(status, wesDisconnected);
  ExpectProcessFailed(pfkBrowserProcessExited, pfrTerminated);
  ExpectControlStillAnswers();
}

TEST_F(BrowserExit, KilledWhileADownloadRuns) {
  test::HttpResponse file{200, "application/octet-stream", std::string(1 << 20, 'd'),
                          {{"Content-Disposition", "attachment; filename=\"data.bin\""}}};
  file.bodyBytesBeforeDelay = 64 * 1024;
  file.bodyDelayMs = 60000;
  server_.Serve("/data.bin", file);
  log_->events.clear();
  ASSERT_EQ(control_->Navigate(Bstr::FromUtf8(server_.Url("/data.bin")).Get()), S_OK);
  ASSERT_TRUE(WaitForEvent(Id::OnDownloadStarting)) << Log();
  ComPtr<ILumiqDownloadOperation> operation;
  const VARIANT& arg = log_->Find(Id::OnDownloadStarting)->args.at(2).Get();
  ASSERT_EQ(arg.vt, VT_DISPATCH);
  ASSERT_EQ(arg.pdispVal->QueryInterface(IID_OF(ILumiqDownloadOperation), operation.put_void()), S_OK);
  ComPtr<EventLog> downloadLog = EventLog::Make();
  downloadLog->eventInterface = DIID_ILumiqDownloadOperationEvents;
  ASSERT_EQ(test::AdviseSink(operation.Get(), DIID_ILumiqDownloadOperationEvents, downloadLog.Get()), S_OK);
  TxDownloadState state{};
  ASSERT_EQ(operation->get_State(&state), S_OK);
  ASSERT_EQ(state, dsInProgress);

  ASSERT_NO_FATAL_FAILURE(KillBrowserOnRequest("/data.bin"));
  killer_.join();
  ASSERT_TRUE(killed_);
  ExpectProcessFailed(pfkBrowserProcessExited, pfrTerminated);
  // The download ends interrupted, with the host told so, rather than staying in progress forever.
  ASSERT_TRUE(PumpUntil([&] { return downloadLog->Find(ILumiqDownloadOperationEventsDispId::OnStateChanged) != nullptr; },
                        test::kBrowserWait));
  ASSERT_EQ(operation->get_State(&state), S_OK);
  EXPECT_EQ(state, dsInterrupted);
  TxDownloadInterruptReason reason{};
  ASSERT_EQ(operation->get_InterruptReason(&reason), S_OK);
  EXPECT_EQ(reason, dirDownloadProcessCrashed);
  EXPECT_EQ(operation->Cancel(), S_OK);
  ExpectControlStillAnswers();
}

TEST_F(BrowserExit, RendererCrashIsReportedAndANewNavigationRecovers) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", "<html><body><p id=\"p\">before</p></body></html>"));
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  log_->events.clear();
  ASSERT_EQ(control_->CallDevToolsProtocolMethod(Bstr(u"Page.crash").Get(), Bstr(u"{}").Get()), S_OK);
  ExpectProcessFailed(pfkRenderProcessExited, pfrCrashed);

  // A call into the dead page ends with the time-out code, not a hang.
  ASSERT_EQ(document_->put_SynchronousTimeOut(3000), S_OK);
  Bstr html;
  LONG error = -1;
  ASSERT_EQ(document_->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 22);

  ASSERT_NO_FATAL_FAILURE(ShowPage("/again.html", "<html><body><p id=\"p\">after</p></body></html>"));
  ASSERT_EQ(document_->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_NE(html.Utf8().find("after"), std::string::npos) << html.Utf8();
}

}  // namespace
}  // namespace lumiq
