/*
 * Checks that switches which would open the browser to remote control are refused, first on the
 * filter function alone and then on a running browser. The first part compares the arguments kept
 * with those expected. The second passes several spellings through a launch, waits for an answer
 * on the pipe and counts the listening TCP sockets held by the browser's process tree, read from
 * /proc.
 */
#include "runtime/switches.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "runtime/devtools.h"
#include "tests/runtime/runtime_fixture.h"

using lumiq::runtime::BrowserLaunch;
using lumiq::runtime::DevToolsConnection;
using lumiq::test::TempFolder;
using lumiq::test::WaitFor;

namespace {

struct Case {
  std::vector<std::string> given;
  std::vector<std::string> kept;
};

TEST(BrowserSwitches, EverySpellingOfARemoteControlSwitchIsRefused) {
  // A bare port switch takes a following value with it, so "9222" goes too, but not a following
  // "--foo", and not "9223" when the value was already attached with "=". A plain "--" does not
  // end the filtering. The length 29 (23 for the name, 1 for the NUL, 5 for "=junk") keeps the
  // embedded NUL in the string.
  const Case cases[] = {
      {{"--remote-debugging-port=9222"}, {}},
      {{"-remote-debugging-port=9222"}, {}},
      {{"--Remote-Debugging-Port=9222"}, {}},
      {{" \t-remote-debugging-port=9222\n"}, {}},
      {{"--remote-debugging-port"}, {}},
      {{"-remote-debugging-port", "9222", "--foo"}, {"--foo"}},
      {{"--remote-debugging-port", "--foo"}, {"--foo"}},
      {{"--remote-debugging-port=9222", "9223"}, {"9223"}},
      {{"-remote-debugging-address=0.0.0.0"}, {}},
      {{"--remote-debugging-pipe"}, {}},
      {{"--remote-debugging-io-pipes=5,6"}, {}},
      {{"--remote-debugging-socket-name=x"}, {}},
      {{"-REMOTE-ALLOW-ORIGINS=*"}, {}},
      {{"--remote-debugging-targets=127.0.0.1:9222"}, {}},
      {{std::string("--remote-debugging-port\0=junk", 29)}, {}},
      {{"--", "--remote-debugging-port=9222"}, {"--"}},
      // Not the switches: other names, a longer prefix, a name only in the value.
      {{"---remote-debugging-port=9222", "--remote-debugging-portal", "--x=--remote-debugging-port=1", "-", "--"},
       {"---remote-debugging-port=9222", "--remote-debugging-portal", "--x=--remote-debugging-port=1", "-", "--"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> refused;
    EXPECT_EQ(lumiq::runtime::WithoutRemoteControl(c.given, &refused), c.kept) << c.given.front();
    // The refused list must be empty exactly when nothing was dropped, so no argument disappears
    // unreported.
    EXPECT_EQ(refused.empty(), c.given.size() == c.kept.size()) << c.given.front();
  }
}

TEST(BrowserSwitches, RefusalIsLogged) {
  testing::internal::CaptureStderr();
  // Called without a list for the refused arguments: the log entry must appear all the same.
  lumiq::runtime::WithoutRemoteControl({"-remote-debugging-port=9222"});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("browser argument refused"), std::string::npos) << log;
  EXPECT_NE(log.find("-remote-debugging-port=9222"), std::string::npos) << log;
}

// Binds to port 0, which makes the kernel choose an unused one, reads back the choice and closes
// the socket so the number can be given to the browser.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The process and all its descendants, from the parent links in /proc.
std::set<int> ProcessTree(int root) {
  std::set<int> tree{root};
  // Sweeps until one pass adds nothing, as a child may be listed before its parent. With 10 as
  // root, 20 under 10 and 30 under 20, a listing of 30 then 20 adds 20 in the first pass and 30 in
  // the second.
  for (bool grew = true; grew;) {
    grew = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      int pid = std::atoi(entry->d_name);
      // Names that are not numbers give 0 and are skipped here.
      if (pid <= 0 || tree.count(pid)) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name stands in parentheses and may itself contain spaces or parentheses, so
      // fields are counted from the last one. A process that has already ended yields an empty
      // line and is skipped.
      std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string state;
      int parent = 0;
      rest >> state >> parent;
      // The insertion stands left of ||, so it also runs when `grew` is already true.
      if (tree.count(parent)) grew = tree.insert(pid).second || grew;
    }
    closedir(proc);
  }
  return tree;
}

// The TCP sockets in the listening state that any process of the tree holds.
int ListeningSocketsOf(int browser) {
  std::set<std::string> inodes;
  for (int pid : ProcessTree(browser)) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      char target[256];
      ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string link(target, static_cast<std::size_t>(n));
      // "socket:[12345]" has 14 characters; from position 8, 14 - 9 = 5 of them are the inode,
      // "12345".
      if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    closedir(dir);
  }
  int listening = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // Drops the header row.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // State 0A, which is 10, means listening. The tables also list sockets of other processes,
      // so only inodes found in the tree count.
      if (state == "0A" && inodes.count(inode)) ++listening;
    }
  }
  return listening;
}

TEST(BrowserSwitches, NoSpellingMakesTheRealBrowserListen) {
  const std::string port = std::to_string(FreePort());
  // The third spelling uses quotes to put a space in front of the dash, inside the argument.
  const std::string spellings[] = {
      "--remote-debugging-port=" + port,
      "-remote-debugging-port=" + port,
      "\" -remote-debugging-port=" + port + "\"",
      "-remote-debugging-address=127.0.0.1 -remote-debugging-port=" + port,
  };
  for (const auto& spelling : spellings) {
    TempFolder folder;
    BrowserLaunch launch;
    launch.executable = lumiq::runtime::kDefaultBrowserExecutable;
    launch.userDataFolder = folder.Path();
    launch.additionalArguments = spelling;
    HRESULT hr = E_FAIL;
    auto connection = DevToolsConnection::Launch(launch, &hr);
    ASSERT_EQ(hr, S_OK);
    bool answered = false;
    connection->Send("Browser.getVersion", nlohmann::ordered_json::object(),
                     [&](HRESULT, const nlohmann::ordered_json&) { answered = true; });
    ASSERT_TRUE(WaitFor([&] { return answered; })) << spelling;
    // The browser opens its port while it starts, before it answers on the pipe.
    EXPECT_EQ(ListeningSocketsOf(connection->BrowserPid()), 0) << spelling;
    connection->KillBrowser();
    // Waiting for the end matters because the folder is deleted when the round finishes, and the
    // browser should no longer be using it.
    ASSERT_TRUE(WaitFor([&] { return !connection->Alive(); }));
  }
}

}  // namespace
