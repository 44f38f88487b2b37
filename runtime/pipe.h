// The browser process and its debugging pipe: launching Chromium with --remote-debugging-pipe,
// a reader thread that splits and parses the NUL-separated protocol messages, and a writer thread
// that takes what the pipe has no room for, so that a browser which stops reading never blocks the
// caller.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/types.h"

namespace lumiq::runtime {

inline constexpr const char* kDefaultBrowserExecutable = "/usr/lib/chromium/chromium";

struct BrowserLaunch {
  std::string executable;       // full path of the browser binary
  std::string userDataFolder;   // empty: a fresh temporary folder
  std::string additionalArguments;  // switches separated by blanks, as a command line holds them
  std::string language;         // empty: the browser's default
  std::size_t messageLimit = std::size_t{256} << 20;  // larger messages are dropped unread
};

// The executable to start for a browser executable folder (empty: the installed browser).
std::string BrowserExecutableFor(const std::string& folder);
// Splits a switch line at blanks outside double quotes.
std::vector<std::string> SplitArguments(const std::string& line);
// The full argument vector (without the program name) for a launch.
std::vector<std::string> BrowserArguments(const BrowserLaunch& launch);
// The browser's environment: the host's, with the folders the browser writes to moved into the
// user data folder.
std::vector<std::string> BrowserEnvironment(const std::string& userDataFolder);

class BrowserPipe {
 public:
  // Both run on the reader thread. The message sink gets every well-formed message; the exit sink
  // runs once, after the last message, with the exit status (-1 when unknown, 128+n for signal n).
  // valueText is empty unless the message answers a command named to ExpectValueText: it then
  // holds the answer's value as JSON text, and the message an empty string in its place (a long
  // string value) or an empty result (a value copied straight out of a plain answer).
  using MessageSink = std::function<void(nlohmann::ordered_json message, std::u16string valueText)>;
  using ExitSink = std::function<void(int exitStatus)>;

  BrowserPipe() = default;
  BrowserPipe(const BrowserPipe&) = delete;
  BrowserPipe& operator=(const BrowserPipe&) = delete;
  // Ends the browser if it still runs (see Close) and joins the threads.
  ~BrowserPipe();

  // Starts the browser; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the executable is missing.
  HRESULT Start(const BrowserLaunch& launch, MessageSink onMessage, ExitSink onExit);
  // Sends one message and its separator: written at once from the calling thread when nothing
  // waits before it and the pipe has room, the rest by the writer thread. Dropped once the pipe is
  // broken.
  void Send(std::string message);
  // The answer to command `id` carries a value at "result" / "result" / "value": a long string,
  // object or array value is decoded into its JSON text while it arrives, and a short plain
  // answer's value is copied into its JSON text without parsing the answer (see MessageSink). Call
  // it before sending the command.
  void ExpectValueText(std::int64_t id);
  void ForgetValueText(std::int64_t id);
  // A long value's text whose reader is done with it: the next long value is decoded into it
  // (see ValueTextDecoder). One is kept; false when the text is too short to be one. DropRoom
  // lets it go. Any thread.
  bool KeepRoom(std::u16string text);
  void DropRoom();
  // Writes what is queued, closes the command pipe, waits up to `grace` for the browser to go, then
  // kills it. Joins both threads and closes every descriptor. Safe to call more than once and from
  // any thread; a second call waits for the first.
  void Close(std::chrono::milliseconds grace);
  void Kill();
  // The browser has ended, even when its exit has not been collected yet.
  bool Ended();

  pid_t Pid() const { return pid_; }
  std::uint64_t MalformedMessages() const { return malformed_; }
  std::uint64_t OversizedMessages() const { return oversized_; }

 private:
  void ReadLoop();
  void WriteLoop();
  void Deliver(const char* begin, const char* end, std::u16string valueText = {});
  bool TakeValueText(std::int64_t id, bool keep);
  int WaitForExit(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;  // set once by Start, kept after the end for the exit status' sake
  std::mutex closeMutex_;
  bool closed_ = false;
  int commandFd_ = -1;   // our end of the browser's fd 3
  int responseFd_ = -1;  // our end of the browser's fd 4
  int pidFd_ = -1;
  std::size_t messageLimit_ = 0;
  MessageSink onMessage_;
  ExitSink onExit_;
  std::thread reader_;
  std::thread writer_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> outgoing_;
  std::set<std::int64_t> valueTextIds_;
  std::u16string room_;
  bool stopWriting_ = false;
  bool readerDone_ = false;
  int exitStatus_ = -1;
  bool reaped_ = false;

  std::atomic<std::uint64_t> malformed_{0};
  std::atomic<std::uint64_t> oversized_{0};
};

}  // namespace lumiq::runtime
