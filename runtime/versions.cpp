/*
 * Compares dotted version numbers and finds out a browser's version by running it.
 * ReadBrowserVersion first looks in a cache shared by all threads, then starts the executable
 * through RunVersionSwitch and searches its output for the first word ParseVersion accepts. The
 * same parser feeds CompareVersions, so both agree on what a version is.
 */
#include "runtime/versions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace lumiq::runtime {
namespace {

// "156.0.7258.154" gives {156, 0, 7258, 154}. Empty text, "1.", ".1" and "1..2" are refused; on
// failure `parts` may hold the numbers read so far.
bool ParseVersion(const std::string& text, std::vector<long>* parts) {
  parts->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i] - '0');
      // Ends a long run of digits before it can overflow a 64-bit long.
      if (value > 1'000'000'000) return false;
      ++i;
    }
    parts->push_back(value);
    if (i < text.size()) {
      if (text[i] != '.' || i + 1 == text.size()) return false;
      ++i;
    }
  }
  return !parts->empty();
}

// Runs "<executable> --version" and returns what it printed, waiting at most a few seconds.
bool RunVersionSwitch(const std::string& executable, std::string* output) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 action below gives it the write
  // end as its standard output.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string flag = "--version";
  char* argv[] = {const_cast<char*>(executable.c_str()), flag.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or read would not report the end of output after
  // the child exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[512];
  for (;;) {
    // Worked out anew in each round, so many small reads together still end at the one deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0 || output->size() > 4096) break;
    output->append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // 0 means the child is still running, after a timeout for instance. It is killed and then waited
  // for, so that no zombie remains.
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // True says that the program was started; the output may be empty or cut short.
  return true;
}

}  // namespace

bool CompareVersions(const std::string& a, const std::string& b, int* result) {
  std::vector<long> pa, pb;
  if (!ParseVersion(a, &pa) || !ParseVersion(b, &pb)) return false;
  std::size_t n = std::max(pa.size(), pb.size());
  // Padding with zeros makes 1.2 equal to 1.2.0; the vectors then compare number by number, so
  // 1.10 is higher than 1.9.
  pa.resize(n, 0);
  pb.resize(n, 0);
  *result = pa < pb ? -1 : pa > pb ? 1 : 0;
  return true;
}

std::string VersionFromProduct(const std::string& product) {
  std::size_t slash = product.rfind('/');
  // Text without a slash is returned whole.
  return slash == std::string::npos ? product : product.substr(slash + 1);
}

HRESULT ReadBrowserVersion(const std::string& executable, std::string* version) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  {
    // Held for the lookup alone, not while the browser runs. Two threads may therefore both ask
    // the same executable, and each stores its answer. Failures are not stored, so the next call
    // tries again.
    std::lock_guard lock(mutex);
    auto it = known.find(executable);
    if (it != known.end()) {
      *version = it->second;
      return S_OK;
    }
  }
  if (access(executable.c_str(), X_OK) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::string output;
  if (!RunVersionSwitch(executable, &output)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // "Chromium 156.0.7258.154 built on Debian ...": the first word that is a dotted version.
  std::size_t i = 0;
  while (i < output.size()) {
    std::size_t end = output.find_first_of(" \n\t", i);
    if (end == std::string::npos) end = output.size();
    std::string word = output.substr(i, end - i);
    std::vector<long> parts;
    // Two parts at least, so that a lone number in the output is not taken for the version. Empty
    // words between separators fail to parse.
    if (ParseVersion(word, &parts) && parts.size() >= 2) {
      std::lock_guard lock(mutex);
      known[executable] = word;
      *version = word;
      return S_OK;
    }
    i = end + 1;
  }
  return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

}  // namespace lumiq::runtime
