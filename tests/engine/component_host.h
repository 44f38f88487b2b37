// A browser component's surroundings for a test: a temporary folder for the log, the registry and
// the user data, a parent window, and helpers to pump the thread's queue and read the log. The
// engine the component finds is up to the test (the test engine or the real runtime).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "engine/LumiqWebView2.h"
#include "platform/queue.h"
#include "platform/window.h"
#include "support/SupportLog.h"

namespace lumiq::test {

class ComponentHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumiq-component-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    SaveEnv("TMPDIR", savedTmp_);
    SaveEnv("LUMIQ_REGISTRY", savedRegistry_);
    std::filesystem::create_directories(root_ / "temp");
    std::filesystem::create_directories(root_ / "log");
    setenv("TMPDIR", (root_ / "temp").c_str(), 1);
    setenv("LUMIQ_REGISTRY", (root_ / "registry.reg").c_str(), 1);
    LogEnabled = true;
    LogLevel = 2;
    LogFolder = (root_ / "log").string() + "/";
    parent_ = CreateVirtualWindow(
        nullptr, RECT{0, 0, 800, 600}, [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); },
        nullptr, true);
  }

  void TearDown() override {
    Pump();
    if (parent_) DestroyWindow(parent_);
    LogEnabled = false;
    LogLevel = 1;
    LogFolder.clear();
    RestoreEnv("TMPDIR", savedTmp_);
    RestoreEnv("LUMIQ_REGISTRY", savedRegistry_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // A folder of the test holding the given library under the loader's file name. A symbolic link,
  // so that the loader found there is the very library the test links and scripts.
  std::filesystem::path LinkLoader(const std::string& folder, const std::filesystem::path& library) {
    const std::filesystem::path dir = root_ / folder;
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(library, dir / "WebView2Loader.so");
    return dir;
  }

  // Runs queued tasks until none is left, including those that running tasks post.
  static void Pump() {
    while (DispatchPendingMessages() > 0) {
    }
  }

  std::string Log() const {
    std::ifstream in(root_ / "log" / "Lumiq2.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void ClearLog() const { std::filesystem::remove(root_ / "log" / "Lumiq2.log"); }

  // True when the lines appear in the log in this order (each found after the previous one).
  ::testing::AssertionResult LogHasInOrder(std::initializer_list<std::string> lines) const {
    const std::string log = Log();
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const std::size_t found = log.find(line, at);
      if (found == std::string::npos)
        return ::testing::AssertionFailure() << "missing (in order) \"" << line << "\" in log:\n" << log;
      at = found + line.size();
    }
    return ::testing::AssertionSuccess();
  }

  void WriteRegistry(const std::string& body) const {
    std::ofstream out(root_ / "registry.reg", std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n" << body;
  }

  std::filesystem::path root_;
  HWND parent_ = nullptr;

 private:
  struct Env {
    bool set = false;
    std::string value;
  };
  static void SaveEnv(const char* name, Env& e) {
    const char* v = getenv(name);
    e = v ? Env{true, v} : Env{};
  }
  static void RestoreEnv(const char* name, const Env& e) {
    if (e.set)
      setenv(name, e.value.c_str(), 1);
    else
      unsetenv(name);
  }
  Env savedTmp_;
  Env savedRegistry_;
};

// Runs fn in a forked child, so that the process-wide loader state starts empty there; returns what
// fn reported (empty: no complaint), or why the child did not finish.
inline std::string InChild(const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    try {
      report = fn();
    } catch (const std::exception& e) {
      report = std::string("unexpected exception: ") + e.what();
    }
    ssize_t unused = write(fds[1], report.data(), report.size());
    (void)unused;
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child did not finish: status " + std::to_string(status);
  return report;
}

}  // namespace lumiq::test
