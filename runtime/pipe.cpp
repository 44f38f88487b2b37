#include "runtime/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/strings.h"
#include "runtime/switches.h"
#include "runtime/value_text.h"

extern char** environ;

namespace lumiq::runtime {
namespace {

// The switches every browser of this runtime gets: headless, no network chatter of its own, and
// the protocol on file descriptors 3 and 4 instead of a TCP port.
constexpr const char* kFixedSwitches[] = {
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
    // A failed navigation stays failed instead of retrying itself behind the host's back.
    "--disable-auto-reload",
    // No window of its own at start: the first page is the one the host asks for, and no renderer
    // is started for a blank page no one sees.
    "--no-startup-window",
    // Start-up work an embedded browser without a user has no use for: field trials, crash
    // reports, default apps and their background pages, the default-browser and search-engine
    // questions, service processes, and the on-device model's benchmark.
    "--disable-field-trial-config",
    "--disable-breakpad",
    "--disable-component-extensions-with-background-pages",
    "--disable-default-apps",
    "--no-default-browser-check",
    "--disable-search-engine-choice-screen",
    "--no-service-autorun",
    "--optimization-guide-performance-class=8",
    // Every window.open reaches the host as a new-window request, as in a desktop engine.
    "--disable-popup-blocking",
    // Lets the runtime load its own extension through the pipe, which pauses and resumes downloads.
    "--enable-unsafe-extension-debugging",
};

// The feature lists of the browser. BackForwardCache: history navigations always load their page
// again. The others are network chatter at start (hints, time queries, cast discovery).
// CDPScreenshotNewSurface captures a screenshot from a surface of its own instead of waiting for the
// page's next frame. The browser keeps only the last of each switch, so a host's lists are merged
// into these rather than passed beside them (they would undo them).
struct FeatureList {
  const char* name;
  const char* fixed;
};
constexpr FeatureList kFeatureLists[] = {
    {"disable-features", "BackForwardCache,OptimizationHints,NetworkTimeServiceQuerying,MediaRouter"},
    {"enable-features", "CDPScreenshotNewSurface"},
};

// The id of a command answer from the first bytes of its text, as the browser writes it
// ({"id":12,"result":...}); -1 for an event or anything else.
std::int64_t AnswerIdOf(std::string_view head) {
  constexpr std::string_view kPrefix = "{\"id\":";
  if (!head.starts_with(kPrefix)) return -1;
  std::int64_t id = 0;
  std::size_t digits = 0;
  for (std::size_t i = kPrefix.size(); i < head.size() && head[i] >= '0' && head[i] <= '9' && digits < 15; ++i, ++digits)
    id = id * 10 + (head[i] - '0');
  return digits > 0 ? id : -1;
}

// Read buffers up to this size are kept from one message to the next.
constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;
// An expected answer this long has its value decoded while it arrives (see ExpectValueText).
constexpr std::size_t kDecodeValueAfterBytes = std::size_t{256} << 10;

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Moves a descriptor above the range the child's mapping uses, so that dup2 onto 3 and 4 never
// meets a descriptor that already has that number.
int HighDescriptor(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

// Writes what fits into the pipe now, on the calling thread (the descriptor does not block); how
// many bytes went. A write to a pipe whose reader is gone raises SIGPIPE on the writing thread,
// here the host's: blocked for the write, the signal turns into EPIPE, and one raised by this write
// is taken back before the thread's mask is restored.
std::size_t WriteWithoutBlocking(int fd, std::string_view bytes) {
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  std::size_t done = 0;
  bool broken = false;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Full: the writer thread goes on. Broken: the writer thread finds out too.
      broken = n < 0 && errno == EPIPE;
      break;
    }
  }
  if (broken && !alreadyPending) {
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return done;
}

}  // namespace

std::string BrowserExecutableFor(const std::string& folder) {
  if (folder.empty()) return kDefaultBrowserExecutable;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  return path + "chromium";
}

std::vector<std::string> SplitArguments(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(std::move(current));
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(std::move(current));
  return out;
}

std::vector<std::string> BrowserArguments(const BrowserLaunch& launch) {
  std::vector<std::string> args(std::begin(kFixedSwitches), std::end(kFixedSwitches));
  args.push_back("--user-data-dir=" + launch.userDataFolder);
  if (!launch.language.empty()) args.push_back("--lang=" + launch.language);
  std::string features[std::size(kFeatureLists)];
  for (std::size_t i = 0; i < std::size(kFeatureLists); ++i) features[i] = kFeatureLists[i].fixed;
  // The protocol transport is ours alone: no switch of the host's may open another one.
  for (auto& a : WithoutRemoteControl(SplitArguments(launch.additionalArguments))) {
    const auto parsed = ParseBrowserSwitch(a);
    std::size_t list = 0;
    while (list < std::size(kFeatureLists) && !(parsed && parsed->hasValue && parsed->name == kFeatureLists[list].name))
      ++list;
    if (list == std::size(kFeatureLists)) {
      args.push_back(std::move(a));
      continue;
    }
    const std::string value = a.substr(a.find('=') + 1);
    if (!value.empty()) features[list] += "," + value;
  }
  for (std::size_t i = 0; i < std::size(kFeatureLists); ++i)
    args.push_back("--" + std::string(kFeatureLists[i].name) + "=" + features[i]);
  return args;
}

std::vector<std::string> BrowserEnvironment(const std::string& userDataFolder) {
  // Chromium keeps its crash database under the user's configuration folder and GLib its settings
  // cache under the user's cache folder, both in the home folder: the browser gets folders of its
  // own inside the user data folder and settings that stay in memory, so that it writes nowhere
  // else (besides the temporary folder).
  static constexpr std::string_view kReplaced[] = {"XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "GSETTINGS_BACKEND="};
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (std::none_of(std::begin(kReplaced), std::end(kReplaced),
                     [&](std::string_view r) { return entry.starts_with(r); }))
      out.emplace_back(entry);
  }
  if (!userDataFolder.empty()) {
    out.push_back("XDG_CONFIG_HOME=" + userDataFolder + "/System/config");
    out.push_back("XDG_CACHE_HOME=" + userDataFolder + "/System/cache");
  }
  out.push_back("GSETTINGS_BACKEND=memory");
  return out;
}

BrowserPipe::~BrowserPipe() { Close(std::chrono::milliseconds(0)); }

HRESULT BrowserPipe::Start(const BrowserLaunch& launch, MessageSink onMessage, ExitSink onExit) {
  if (access(launch.executable.c_str(), X_OK) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  int command[2], response[2];
  if (pipe2(command, O_CLOEXEC) != 0) return E_FAIL;
  if (pipe2(response, O_CLOEXEC) != 0) {
    close(command[0]);
    close(command[1]);
    return E_FAIL;
  }
  int childCommand = HighDescriptor(command[0]);
  int childResponse = HighDescriptor(response[1]);
  commandFd_ = command[1];
  responseFd_ = response[0];
  fcntl(commandFd_, F_SETFL, fcntl(commandFd_, F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childCommand, 3);
  posix_spawn_file_actions_adddup2(&actions, childResponse, 4);
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);

  // The browser gets default signal handling whatever the host set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = BrowserArguments(launch);
  std::vector<std::string> environment = BrowserEnvironment(launch.userDataFolder);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.executable.c_str()));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int rc = posix_spawn(&pid_, launch.executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(childCommand);
  close(childResponse);
  if (rc != 0) {
    pid_ = -1;
    close(commandFd_);
    close(responseFd_);
    commandFd_ = responseFd_ = -1;
    return rc == ENOENT ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  messageLimit_ = launch.messageLimit;
  onMessage_ = std::move(onMessage);
  onExit_ = std::move(onExit);
  reader_ = std::thread([this] { ReadLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
  return S_OK;
}

void BrowserPipe::Send(std::string message) {
  message.push_back('\0');
  {
    std::lock_guard lock(mutex_);
    if (stopWriting_) return;
    // A command goes out at once from the caller's thread when nothing waits before it: the writer
    // thread is woken only for what the pipe has no room for, so that a round trip does not wait
    // for another thread to be scheduled. The writer keeps the message it is writing at the front
    // of the queue, so that nothing can come between its parts.
    if (outgoing_.empty()) {
      const std::size_t written = WriteWithoutBlocking(commandFd_, message);
      if (written == message.size()) return;
      message.erase(0, written);
    }
    outgoing_.push_back(std::move(message));
  }
  wake_.notify_all();
}

void BrowserPipe::ExpectValueText(std::int64_t id) {
  std::lock_guard lock(mutex_);
  valueTextIds_.insert(id);
}

void BrowserPipe::ForgetValueText(std::int64_t id) { TakeValueText(id, false); }

bool BrowserPipe::KeepRoom(std::u16string text) {
  if (text.capacity() < ValueTextDecoder::kLongValueRoom) return false;
  std::lock_guard lock(mutex_);
  room_.swap(text);
  return true;
}

void BrowserPipe::DropRoom() {
  std::u16string dropped;
  std::lock_guard lock(mutex_);
  room_.swap(dropped);
}

bool BrowserPipe::TakeValueText(std::int64_t id, bool keep) {
  std::lock_guard lock(mutex_);
  auto it = valueTextIds_.find(id);
  if (it == valueTextIds_.end()) return false;
  if (!keep) valueTextIds_.erase(it);
  return true;
}

void BrowserPipe::WriteLoop() {
  // A write to a pipe whose reader is gone raises SIGPIPE on the writing thread; blocked here, it
  // turns into EPIPE instead of ending the host.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  std::size_t written = 0;  // of the message at the front of the queue
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return !outgoing_.empty() || stopWriting_ || readerDone_; });
    if (outgoing_.empty() || readerDone_) break;
    // The descriptor does not block: the lock is held for one write and let go while waiting for room.
    const std::string& message = outgoing_.front();
    const ssize_t n = write(commandFd_, message.data() + written, message.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      if (written == message.size()) {
        outgoing_.pop_front();
        written = 0;
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The browser is not reading: wait for room, and give up once the browser is gone.
      lock.unlock();
      pollfd p{commandFd_, POLLOUT, 0};
      poll(&p, 1, 100);
      lock.lock();
    } else {
      break;
    }
  }
  stopWriting_ = true;
  outgoing_.clear();
  close(commandFd_);
  commandFd_ = -1;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1 when there is none.
int EscapedUnitAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Chromium writes a page string's unpaired surrogate as its escape, which is not valid JSON text.
// Each such escape becomes U+FFFD, as a UTF-8 decoder treats a broken sequence, so that the rest of
// the answer reaches its caller unchanged. Nothing when the text has no unpaired surrogate.
std::optional<std::string> ReplaceUnpairedSurrogateEscapes(std::string_view text) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const int unit = EscapedUnitAt(text, i);
    if (unit < 0) {
      ++i;  // another escape: its second character is never the start of one
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int next = EscapedUnitAt(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;
        continue;
      }
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      i += 5;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out += "\\ufffd";
    copied = i + 6;
    i += 5;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace

void BrowserPipe::Deliver(const char* begin, const char* end, std::u16string valueText) {
  const std::int64_t answerId = AnswerIdOf(std::string_view(begin, std::min<std::size_t>(32, end - begin)));
  const bool expected = answerId >= 0 && TakeValueText(answerId, false);
  if (expected && valueText.empty()) {
    // The value's text is all its caller takes from the answer: copied straight out of it, the
    // answer needs no tree that would only be written back to text.
    if (auto text = ResultValueText(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
      onMessage_(nlohmann::ordered_json{{"id", answerId}, {"result", nlohmann::ordered_json::object()}},
                 std::move(*text));
      return;
    }
  }
  auto message = nlohmann::ordered_json::parse(begin, end, nullptr, false);
  if (message.is_discarded()) {
    if (auto repaired = ReplaceUnpairedSurrogateEscapes(std::string_view(begin, static_cast<std::size_t>(end - begin))))
      message = nlohmann::ordered_json::parse(*repaired, nullptr, false);
  }
  if (message.is_discarded() || !message.is_object()) {
    ++malformed_;
    // An answer the parser refuses still ends its command, with an error, so that its caller is
    // not left waiting for ever.
    if (answerId >= 0)
      onMessage_(nlohmann::ordered_json{{"id", answerId}, {"error", {{"code", -32700}, {"message", "Unreadable answer"}}}},
                 {});
    return;
  }
  onMessage_(std::move(message), std::move(valueText));
}

void BrowserPipe::ReadLoop() {
  std::string pending;
  bool skipping = false;  // inside a message that exceeded the cap, until its separator
  // The command whose answer is being skipped: it still gets an answer, an error, so that its
  // caller is not left waiting for ever.
  std::int64_t skippedAnswer = -1;
  std::vector<char> chunk(std::size_t{1} << 16);
  // The message read so far, with the part of a value already decoded taken out of `pending`.
  std::size_t messageBytes = 0;
  // A long value being decoded: where its undecoded rest starts in `pending`.
  std::unique_ptr<ValueTextDecoder> value;
  std::size_t valueAt = 0;
  bool valueLooked = false;
  for (;;) {
    // The descriptor blocks: the read itself waits for the browser, one call per message.
    ssize_t n = read(responseFd_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* data = chunk.data();
    const char* end = data + n;
    while (data < end) {
      const char* sep = static_cast<const char*>(std::memchr(data, '\0', static_cast<std::size_t>(end - data)));
      const char* stop = sep ? sep : end;
      if (!skipping) {
        if (messageBytes + static_cast<std::size_t>(stop - data) > messageLimit_) {
          ++oversized_;
          std::string head = pending.substr(0, 32);
          head.append(data, std::min<std::size_t>(32 - head.size(), static_cast<std::size_t>(stop - data)));
          skippedAnswer = AnswerIdOf(head);
          if (skippedAnswer >= 0) ForgetValueText(skippedAnswer);
          pending.clear();
          pending.shrink_to_fit();
          value.reset();
          skipping = true;
        } else if (sep && pending.empty()) {
          Deliver(data, sep);
        } else {
          pending.append(data, stop);
          messageBytes += static_cast<std::size_t>(stop - data);
          if (!valueLooked && pending.size() >= kDecodeValueAfterBytes) {
            valueLooked = true;
            const std::int64_t id = AnswerIdOf(std::string_view(pending).substr(0, 32));
            if (id >= 0 && TakeValueText(id, true)) valueAt = FindResultValue(pending);
            if (id >= 0 && valueAt != std::string_view::npos && valueAt > 0) {
              std::u16string room;
              {
                std::lock_guard lock(mutex_);
                room.swap(room_);
              }
              value = std::make_unique<ValueTextDecoder>(std::move(room));
            }
          }
          // The decoded part leaves the buffer at once: the buffer stays small however long the
          // value, and the text is the only full copy.
          if (value && value->Running()) pending.erase(valueAt, value->Feed(std::string_view(pending).substr(valueAt)));
          if (sep && value && value->GaveUp()) {
            // The parser reads the value after all: the text decoded so far is valid JSON for the
            // part of the value it stands for, so it goes back in that part's place.
            pending.insert(valueAt, Utf16ToUtf8(value->Take()));
            value.reset();
          }
          if (sep) {
            if (value && !value->Finished()) {
              // A value that is not valid JSON makes the answer unreadable, as it does for the
              // parser.
              ++malformed_;
              const std::int64_t id = AnswerIdOf(std::string_view(pending).substr(0, 32));
              ForgetValueText(id);
              onMessage_(nlohmann::ordered_json{{"id", id}, {"error", {{"code", -32700}, {"message", "Unreadable answer"}}}},
                         {});
            } else {
              // The answer keeps an empty string in the value's place, so that it still parses.
              if (value) pending.insert(valueAt, "\"\"");
              Deliver(pending.data(), pending.data() + pending.size(), value ? value->Take() : std::u16string());
            }
            pending.clear();
            // The message is parsed: a large one's buffer goes now, not when the next large one
            // comes, so that it is never held next to the answer's later copies.
            if (pending.capacity() > kKeptBufferBytes) std::string().swap(pending);
          }
        }
      }
      if (sep && skipping && skippedAnswer >= 0) {
        onMessage_(nlohmann::ordered_json{
            {"id", skippedAnswer}, {"error", {{"code", -32000}, {"message", "Answer larger than the message limit"}}}},
                   {});
        skippedAnswer = -1;
      }
      if (sep) {
        skipping = false;
        messageBytes = 0;
        value.reset();
        valueAt = 0;
        valueLooked = false;
      }
      data = sep ? sep + 1 : end;
    }
  }
  int status = WaitForExit(std::chrono::milliseconds(3000));
  {
    std::lock_guard lock(mutex_);
    readerDone_ = true;
  }
  wake_.notify_all();
  if (onExit_) onExit_(status);
}

int BrowserPipe::WaitForExit(std::chrono::milliseconds timeout) {
  if (pidFd_ >= 0) {
    pollfd p{pidFd_, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
    }
  }
  int status = 0;
  pid_t r = waitpid(pid_, &status, pidFd_ >= 0 ? WNOHANG : 0);
  if (r != pid_) return -1;
  std::lock_guard lock(mutex_);
  reaped_ = true;
  exitStatus_ = ExitStatusOf(status);
  return exitStatus_;
}

void BrowserPipe::Kill() {
  std::lock_guard lock(mutex_);
  if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
}

bool BrowserPipe::Ended() {
  std::lock_guard lock(mutex_);
  if (pid_ <= 0 || reaped_) return true;
  // Looks without collecting, so that the reader still gets the exit status.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid_;
}

void BrowserPipe::Close(std::chrono::milliseconds grace) {
  std::lock_guard closing(closeMutex_);
  if (pid_ <= 0 || closed_) return;
  closed_ = true;
  {
    std::unique_lock lock(mutex_);
    stopWriting_ = true;
    wake_.notify_all();
    wake_.wait_for(lock, grace, [&] { return readerDone_; });
  }
  Kill();
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard lock(mutex_);
    if (!reaped_) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) exitStatus_ = ExitStatusOf(status);
      reaped_ = true;
    }
  }
  if (responseFd_ >= 0) close(responseFd_);
  if (pidFd_ >= 0) close(pidFd_);
  responseFd_ = pidFd_ = -1;
}

}  // namespace lumiq::runtime
