/*
 * Checks how processes are started and observed through Win32-style calls when the programs run
 * are ordinary Unix tools such as /bin/sh, true and sleep. Tests that need only a result go
 * through RunToEnd, which starts a command line, waits for it and returns the exit code. Those
 * that study handles call CreateProcessW themselves and wrap what it returns. What a child saw of
 * its arguments, directory and environment comes back through files it writes into a temporary
 * folder.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

// Runs a command line to its end and returns the exit code (or nullopt when it did not start).
std::optional<DWORD> RunToEnd(std::u16string commandLine, LPCWSTR directory = nullptr, void* environment = nullptr) {
  PROCESS_INFORMATION pi{};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // The by-value string gives CreateProcessW the writable buffer its signature asks for. A
  // caller's environment block is UTF-16, which has to be announced by the flag.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                      environment ? CREATE_UNICODE_ENVIRONMENT : 0, environment, directory, &si, &pi))
    return std::nullopt;
  // After a successful start both handles belong to the caller, and the wrappers close them on
  // every way out.
  lumiq::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  // The wait must come first, because a child that is still running reports STILL_ACTIVE instead
  // of its real code.
  EXPECT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  return code;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(CommandLine, SplitsTheSystemsWay) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  // C++ escaping sits on top of the command line's own: the row with three backslashes is the line
  // p a\\\"b once compiled, and it must yield a\"b.
  const Case cases[] = {
      {u"\"C:\\Windows\\regsvr32\" /s \"C:\\Program Files\\Lumiq.dll\"",
       {u"C:\\Windows\\regsvr32", u"/s", u"C:\\Program Files\\Lumiq.dll"}},
      {u"prog a  \tb", {u"prog", u"a", u"b"}},
      {u"\"C:\\dir with space\\\"x y", {u"C:\\dir with space\\", u"x", u"y"}},  // no escapes in the name
      {u"p \"a b\"c d", {u"p", u"a bc", u"d"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},     // 3 backslashes + quote: one backslash, literal quote
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},  // 2 backslashes + quote: one backslash, quote ends
      {u"p a\\\\b c\\", {u"p", u"a\\\\b", u"c\\"}},  // backslashes elsewhere are literal
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p \"a\"\"b\" c", {u"p", u"a\"b", u"c"}},  // "" inside quotes is a quote
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lumiq::SplitCommandLine(c.line), c.args) << lumiq::Utf16ToUtf8(c.line);

  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(u"prog \"one two\" three", &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::u16string(argv[1]), u"one two");
  // A null pointer follows the last counted argument, so index 3 can be read although the count is
  // 3.
  EXPECT_EQ(argv[3], nullptr);
  LocalFree(argv);
  // An empty line yields one argument, the path of the running program, rather than none.
  argv = CommandLineToArgvW(u"", &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(lumiq::Utf16ToUtf8(argv[0]), lumiq::ExecutablePath().string());
  LocalFree(argv);

  // Quoting and then splitting must give back the same text. The leading "p " fills the program
  // name's place, which follows different quoting rules, so the argument under test is split[1].
  for (std::u16string arg : {u"plain", u"", u"with space", u"quote\"inside", u"trailing\\", u"dir with\\ space\\",
                             u"a\\\\\"b"}) {
    auto split = lumiq::SplitCommandLine(u"p " + lumiq::QuoteCommandLineArgument(arg));
    ASSERT_EQ(split.size(), 2u) << lumiq::Utf16ToUtf8(arg);
    EXPECT_EQ(split[1], arg);
  }
}

TEST(Process, ExitCodesAndArgumentsArriveIntact) {
  EXPECT_EQ(RunToEnd(u"\"/bin/sh\" -c \"exit 3\""), 3u);
  EXPECT_EQ(RunToEnd(u"true"), 0u);  // found in PATH

  // The process id keeps simultaneous runs apart, and removing the folder first clears leftovers
  // of an earlier run with the same id.
  const fs::path dir = fs::temp_directory_path() / ("lumiq-process-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::u16string out = lumiq::Utf8ToUtf16((dir / "args.txt").string());
  // No shell interprets the line: $HOME, ; and * reach the program as they are.
  EXPECT_EQ(RunToEnd(u"/bin/sh -c \"printf '%s|' \\\"$@\\\" > '" + out + u"'\" sh \"a b\" $HOME ; * \"q\\\"uote\""), 0u);
  // The shell takes "sh" as $0, so "$@" holds the five words after it, and printf repeats its
  // format for each of them.
  EXPECT_EQ(ReadFile(dir / "args.txt"), "a b|$HOME|;|*|q\"uote|");

  const std::u16string folder = lumiq::Utf8ToUtf16(dir.string());
  // Each entry ends with a NUL and one more NUL closes the block. They are appended as characters
  // because a literal converted to a string would stop at the first one.
  std::u16string environment = std::u16string(u"LUMIQ_X=from block") + u'\0' + u"PATH=/usr/bin:/bin" + u'\0' + u'\0';
  EXPECT_EQ(RunToEnd(u"/bin/sh -c \"pwd > here.txt; printf %s \\\"$LUMIQ_X\\\" > env.txt\"", folder.c_str(), environment.data()),
            0u);
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // before it is compared with what pwd printed.
  EXPECT_EQ(ReadFile(dir / "here.txt"), fs::canonical(dir).string() + "\n");
  EXPECT_EQ(ReadFile(dir / "env.txt"), "from block");
  fs::remove_all(dir);
}

TEST(Process, HandlesAreNotInherited) {
  int fd = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Descriptors 0 to 2 are the standard streams, which a child normally has anyway, so only a
  // higher number proves something.
  ASSERT_GE(fd, 3);
  const std::u16string line = u"/bin/sh -c \"test -e /proc/self/fd/" + lumiq::Utf8ToUtf16(std::to_string(fd)) + u"\"";
  // test -e exits with 1 when the path does not exist, so 1 means the descriptor did not reach the
  // child, and 0 would mean that it did.
  EXPECT_EQ(RunToEnd(line), 1u);
  close(fd);
}

TEST(Process, AMissingProgramFailsToStart) {
  std::u16string line = u"\"/nonexistent/regsvr32\" /s x";
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // With neither a program name nor a command line there is nothing to start.
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
}

TEST(Process, WaitTimesOutAndTerminateEndsIt) {
  std::u16string line = u"sleep 30";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  lumiq::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  EXPECT_EQ(GetProcessId(process.get()), pi.dwProcessId);
  // The child sleeps for 30 seconds, so a 10 ms wait has to time out.
  EXPECT_EQ(WaitForSingleObject(process.get(), 10), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // A second handle on the same child, as OpenProcess gives it, sees the same end.
  lumiq::UniqueHandle opened(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(TerminateProcess(process.get(), 77));
  EXPECT_EQ(WaitForSingleObject(opened.get(), INFINITE), WAIT_OBJECT_0);
  // The thread handle is polled without waiting, which works only because the wait above has
  // already seen the child end.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(opened.get(), &code));
  EXPECT_EQ(code, 77u);
  EXPECT_FALSE(TerminateProcess(process.get(), 1));
}

TEST(Process, OpenProcessAndHandleMisuse) {
  lumiq::UniqueHandle self(OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId()));
  ASSERT_TRUE(self);
  EXPECT_EQ(WaitForSingleObject(self.get(), 0), WAIT_TIMEOUT);
  DWORD code = 0;
  // The handle was opened with SYNCHRONIZE alone, yet the exit code query is expected to succeed.
  ASSERT_TRUE(GetExitCodeProcess(self.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0), nullptr);
  // Release takes the handle out of the wrapper, so its destructor does not close it again after
  // the manual CloseHandle.
  HANDLE h = self.release();
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_FALSE(GetExitCodeProcess(h, &code));
  EXPECT_FALSE(TerminateProcess(h, 0));
}
