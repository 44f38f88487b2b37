// The floor of the peer comparison: a direct DevTools protocol client over --remote-debugging-pipe
// with nothing between the caller and the pipe. One thread writes a command and blocks reading
// until its answer arrives; no queue, no threads, no objects. The browser gets the same switches
// as the engine runtime's browsers, so that both drive the same kind of browser.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/peers/peer_common.h"
#include "runtime/common.h"
#include "runtime/pipe.h"

using namespace lumiq::bench;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// std::exit skips the destructors of local objects, so a live Browser gets no Browser.close; its
// pipes simply close with the process.
void Fail(const std::string& what) {
  std::fprintf(stderr, "devtools peer: %s\n", what.c_str());
  std::exit(1);
}

// Owns one browser process and our ends of its two pipes, from spawn to reaping. Commands are
// strictly one at a time: Call returns only after its own answer, and whatever event it reads on
// the way waits in events_ for WaitEvent.
class Browser {
 public:
  explicit Browser(const std::string& profile) {
    int command[2], response[2];
    if (pipe2(command, O_CLOEXEC) != 0 || pipe2(response, O_CLOEXEC) != 0) Fail("pipe2");
    // Keep our descriptors clear of 3 and 4, which the child's dup2 targets.
    auto high = [](int fd) {
      // Takes the lowest free descriptor from 10 up. If the pipes came as 3, 4 and 5, 6, the four
      // ends become 10 to 13 in the order of the calls below. Were childResponse still 3, the
      // first dup2 in the child would overwrite it before the second could copy it.
      int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
      close(fd);
      return moved;
    };
    int childCommand = high(command[0]), childResponse = high(response[1]);
    commandFd_ = high(command[1]);
    responseFd_ = high(response[0]);

    lumiq::runtime::BrowserLaunch launch;
    launch.executable = lumiq::runtime::kDefaultBrowserExecutable;
    launch.userDataFolder = profile;
    std::vector<std::string> args = lumiq::runtime::BrowserArguments(launch);
    // argv only points into launch and args, so both must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv{launch.executable.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The browser reads commands from 3 and writes answers to 4. The copies made by dup2 do not
    // inherit close-on-exec, so just these two pipe ends survive into the browser.
    posix_spawn_file_actions_adddup2(&actions, childCommand, 3);
    posix_spawn_file_actions_adddup2(&actions, childResponse, 4);
    if (posix_spawn(&pid_, launch.executable.c_str(), &actions, nullptr, argv.data(), environ) != 0) Fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the response pipe's write end closed, Read sees end of file when the
    // browser goes; otherwise it would block forever.
    close(childCommand);
    close(childResponse);
  }

  // Asks the browser to close without waiting for an answer that may never come, then reaps it.
  ~Browser() {
    Write({{"id", nextId_++}, {"method", "Browser.close"}, {"params", Json::object()}});
    close(commandFd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Closed after the wait, so that the browser still has an open reader for what it writes while
    // shutting down.
    close(responseFd_);
  }

  // Sends a command and blocks until its answer; events that arrive meanwhile are kept.
  Json Call(const std::string& method, Json params, const std::string& session = std::string()) {
    int id = nextId_++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    // A command without a sessionId goes to the browser itself, as the Target commands do; with
    // one it goes to that page.
    if (!session.empty()) message["sessionId"] = session;
    Write(message);
    for (;;) {
      Json answer = Read();
      auto found = answer.find("id");
      // Answers carry the id of their command and events carry none.
      if (found == answer.end()) {
        events_.push_back(std::move(answer));
        continue;
      }
      if (found->get<int>() != id) continue;
      if (answer.contains("error")) Fail(method + ": " + answer["error"].dump());
      return std::move(answer["result"]);
    }
  }

  // Blocks until an event of `method` for `session` arrives (or has arrived since the last clear).
  void WaitEvent(const std::string& method, const std::string& session) {
    for (;;) {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if ((*it)["method"] == method && it->value("sessionId", "") == session) {
          // Drops the match and everything before it but keeps later events: from A, match, B only
          // B stays for the next wait.
          events_.erase(events_.begin(), it + 1);
          return;
        }
      }
      // Nothing kept so far matched, so it can go; the next pass looks at just the one message
      // read here.
      events_.clear();
      events_.push_back(Read());
    }
  }
  void ClearEvents() { events_.clear(); }

  // A new page target, attached with its own session, ready for commands.
  std::string OpenPage() {
    Json target = Call("Target.createTarget", {{"url", "about:blank"}});
    // With flatten, the page's traffic shares this pipe and is told apart by the sessionId in each
    // message.
    Json attached = Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    std::string session = attached["sessionId"].get<std::string>();
    // Page events, among them the Page.loadEventFired that Navigate waits for, are sent only after
    // this.
    Call("Page.enable", Json::object(), session);
    // A round trip through the page's script engine, so OpenPage returns only once the page really
    // answers.
    Call("Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}}, session);
    return session;
  }

  void Navigate(const std::string& session, const std::string& url) {
    // Must come before the command. A load event left from an earlier page would end the wait at
    // once, while one that arrives during the Call below is kept and still found.
    ClearEvents();
    Call("Page.navigate", {{"url", url}}, session);
    WaitEvent("Page.loadEventFired", session);
  }

  Json Evaluate(const std::string& session, const std::string& expression) {
    // returnByValue brings the result back as plain JSON. An expression without a value, such as
    // undefined, gives null.
    return Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session)["result"]["value"];
  }

 private:
  void Write(const Json& message) {
    std::string text = message.dump();
    // Messages on the pipe end with a zero byte, in both directions; dump escapes control
    // characters, so none occurs inside the text.
    text.push_back('\0');
    for (size_t sent = 0; sent < text.size();) {
      ssize_t n = write(commandFd_, text.data() + sent, text.size() - sent);
      if (n <= 0) Fail("write");
      sent += static_cast<size_t>(n);
    }
  }

  Json Read() {
    for (;;) {
      // Starts where the last search ended. A 10 MB answer takes at least 160 reads of 65536
      // bytes, and searching from the front after each would go over the same bytes again and
      // again.
      size_t end = buffer_.find('\0', scanned_);
      if (end != std::string::npos) {
        Json message = Json::parse(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end));
        buffer_.erase(0, end + 1);
        // The rest of the buffer may already hold further whole messages, so the next search
        // starts at its front.
        scanned_ = 0;
        return message;
      }
      scanned_ = buffer_.size();
      char chunk[1 << 16];
      ssize_t n = read(responseFd_, chunk, sizeof chunk);
      if (n <= 0) Fail("the browser closed its pipe");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int commandFd_ = -1, responseFd_ = -1;
  int nextId_ = 1;
  std::string buffer_;
  size_t scanned_ = 0;
  std::vector<Json> events_;
};

void WriteBase64File(const std::string& base64, const fs::path& file) {
  std::string bytes;
  if (!lumiq::runtime::Base64Decode(base64, &bytes)) Fail("bad base64");
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // caller asks for its size. Each round overwrites the previous file.
  std::ofstream(file, std::ios::binary) << bytes;
}

// The paper, margins and scale every peer prints with, so that all do the same work.
const Json kPaper = {{"paperWidth", 8.5},   {"paperHeight", 11}, {"scale", 1},        {"marginTop", 0.4},
                     {"marginBottom", 0.4}, {"marginLeft", 0.4}, {"marginRight", 0.4}};

// What page.content() reads: the doctype and the document element's markup.
constexpr char kContentExpression[] =
    "(() => { let r = ''; if (document.doctype) r = new XMLSerializer().serializeToString(document.doctype);"
    " if (document.documentElement) r += document.documentElement.outerHTML; return r; })()";

void RunTiming(const Options& o, Results& results) {
  auto rounds = Rounds(o.scale);
  int profiles = 0;
  auto freshProfile = [&] { return (fs::path(o.work) / ("profile-" + std::to_string(profiles++))).string(); };

  Browser browser(freshProfile());
  std::string page = browser.OpenPage();
  if (const char* size = std::getenv("LUMIQ_BENCH_VIEWPORT")) {
    int width = 0, height = 0;
    // Takes a size such as 1280x720. A text that does not give two numbers leaves the browser's
    // own viewport, and the size in effect is recorded below either way.
    if (std::sscanf(size, "%dx%d", &width, &height) == 2)
      browser.Call("Emulation.setDeviceMetricsOverride",
                   {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, page);
  }
  results.Info("viewport", browser.Evaluate(page, "innerWidth + 'x' + innerHeight"));
  Measure(results, "navigate", 3, rounds["navigate"], [&](int i) { browser.Navigate(page, PageUrl(o, i)); });
  Measure(results, "script", 20, rounds["script"], [&](int) { browser.Evaluate(page, "1"); });
  // The DOM rounds work on the page the last navigate round left open, so they must follow it; the
  // element called name has to exist there.
  Measure(results, "dom_read", 20, rounds["dom_read"],
          [&](int) { browser.Evaluate(page, "document.getElementById('name').value"); });
  Measure(results, "dom_write", 20, rounds["dom_write"], [&](int i) {
    browser.Evaluate(page, "document.getElementById('name').value = 'value " + std::to_string(i) + "'");
  });
  // Read back outside the timing, as evidence that the last write took effect.
  results.Info("dom_value", browser.Evaluate(page, "document.getElementById('name').value"));

  const fs::path pdf = fs::path(o.work) / "devtools.pdf", png = fs::path(o.work) / "devtools.png";
  // Decoding and writing the file are part of the timed work, not only the browser's printing.
  Measure(results, "pdf", 1, rounds["pdf"],
          [&](int) { WriteBase64File(browser.Call("Page.printToPDF", kPaper, page)["data"].get<std::string>(), pdf); });
  results.Info("pdf_bytes", fs::file_size(pdf));
  Measure(results, "screenshot", 2, rounds["screenshot"], [&](int) {
    WriteBase64File(browser.Call("Page.captureScreenshot", {{"format", "png"}}, page)["data"].get<std::string>(), png);
  });
  results.Info("png_bytes", fs::file_size(png));

  for (int megabytes : {1, 10}) {
    browser.Navigate(page, BigPageUrl(o, megabytes));
    const std::string figure = "html_" + std::to_string(megabytes) + "mb";
    // Declared outside the rounds so that the last result can be measured for size without another
    // evaluation.
    Json html;
    Measure(results, figure, 1, rounds[figure], [&](int) { html = browser.Evaluate(page, kContentExpression); });
    results.Info(figure + "_chars", html.get<std::string>().size());
  }
}

// Cold start to a page that answers, on a fresh profile each round; closing is not measured.
void RunCreation(const Options& o, Results& results) {
  auto rounds = Rounds(o.scale);
  // Round 0 runs but is not recorded: with 5 rounds, six browsers start and five times are added.
  for (int i = 0; i < 1 + rounds["create"]; ++i) {
    const std::string profile = (fs::path(o.work) / ("profile-create-" + std::to_string(i))).string();
    auto start = Clock::now();
    // Destroyed at the end of each pass, after the time is taken, so one browser is reaped before
    // the next starts.
    auto browser = std::make_unique<Browser>(profile);
    browser->OpenPage();
    double ms = MillisecondsSince(start);
    if (i > 0) results.Add("create", ms);
  }
}

void RunMemory(const Options& o, Results& results) {
  Browser browser((fs::path(o.work) / "profile-memory").string());
  std::vector<std::string> pages;
  for (int count : {1, 10}) {
    // Pages add up in the same browser: the first figure is taken with one page open, then nine
    // more are opened for the second.
    while (static_cast<int>(pages.size()) < count) {
      pages.push_back(browser.OpenPage());
      browser.Navigate(pages.back(), PageUrl(o, static_cast<int>(pages.size())));
    }
    Settle();
    RecordMemory(results, std::to_string(count));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  // Without this, writing to a browser that has gone would kill the process by signal; now write
  // returns an error and Fail reports it.
  signal(SIGPIPE, SIG_IGN);
  Results results("devtools");
  if (o.mode == "memory") {
    RunMemory(o, results);
  } else {
    // Runs first, and has ended all its browsers before RunTiming starts its own.
    RunCreation(o, results);
    RunTiming(o, results);
  }
  results.Write(o.out);
  return 0;
}
