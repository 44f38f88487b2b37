// Processes started with posix_spawn and watched through pidfds. A child is reaped by a small
// waiter thread that records its exit status and wakes every waiting handle, so waits block on a
// condition variable instead of polling.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/strings.h"

extern char** environ;

namespace {

// State shared by all handles to one process. For a child, Reap fills in the result; for a process
// opened by id, child stays false and waits watch the pidfd or the pid. The mutex guards exited,
// exitCode and terminateCode, while pid, child and pidfd are set before the state is shared.
struct ProcessState {
  pid_t pid = 0;
  bool child = false;
  int pidfd = -1;  // -1 when the kernel offers none
  std::mutex mutex;
  std::condition_variable ended;
  bool exited = false;
  DWORD exitCode = STILL_ACTIVE;
  std::optional<UINT> terminateCode;

  // Runs when the last handle, call in progress and waiter thread have let go, so the pidfd is not
  // closed under a waiting poll.
  ~ProcessState() {
    if (pidfd >= 0) close(pidfd);
  }
};

// Guards both maps and the handle counter. It is not recursive.
std::mutex g_mutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<ProcessState>> g_handles;
// Weak, so that the lookup by pid does not keep a finished child's state alive; OpenProcess has to
// cope with an expired entry.
std::unordered_map<pid_t, std::weak_ptr<ProcessState>> g_children;
// Advances by 4 per handle (0x20000, 0x20004 and so on) and is never set back, so a closed value
// is not handed out to the next process.
std::uintptr_t g_nextHandle = 0x20000;

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Takes g_mutex itself, so it must not be called with that lock held.
HANDLE AddHandle(std::shared_ptr<ProcessState> state) {
  std::lock_guard lock(g_mutex);
  std::uintptr_t id = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(id, std::move(state));
  return reinterpret_cast<HANDLE>(id);
}

// Returns a shared reference rather than a raw pointer, so a wait can go on even if another thread
// closes the handle meanwhile.
std::shared_ptr<ProcessState> Lookup(HANDLE handle) {
  std::lock_guard lock(g_mutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == g_handles.end() ? nullptr : it->second;
}

// Runs on its own thread for each child. waitpid blocks before the state's mutex is taken; holding
// it there would stall TerminateProcess and GetExitCodeProcess until the child ended.
void Reap(std::shared_ptr<ProcessState> state) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(state->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  std::lock_guard lock(state->mutex);
  state->exited = true;
  if (r < 0) {
    state->exitCode = 0;  // reaped elsewhere (SIGCHLD ignored): the status is lost
  } else if (WIFEXITED(status)) {
    state->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    // After TerminateProcess(handle, 5) the code reads 5. Without such a request a death by signal
    // follows the shell's convention: SIGSEGV, number 11, gives 139.
    state->exitCode = state->terminateCode ? *state->terminateCode : 128u + static_cast<DWORD>(WTERMSIG(status));
  }
  state->ended.notify_all();
}

DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_FILE_NOT_FOUND;
  }
}

// "A=1\0B=2\0\0" in UTF-16 or 8-bit form into strings for execve.
std::vector<std::string> EnvironmentBlock(const void* block, bool wide) {
  std::vector<std::string> vars;
  if (wide) {
    for (auto* p = static_cast<const char16_t*>(block); *p;) {
      std::u16string_view entry(p);
      vars.push_back(lumiq::Utf16ToUtf8(entry));
      // Skips the entry and its terminator: "A=1" moves p by 4. The loop ends on the empty string
      // that closes the block.
      p += entry.size() + 1;
    }
  } else {
    for (auto* p = static_cast<const char*>(block); *p;) {
      std::string_view entry(p);
      vars.emplace_back(entry);
      p += entry.size() + 1;
    }
  }
  return vars;
}

// The pointers refer into the given strings, which must outlive the result and stay unchanged. The
// closing nullptr is what exec uses to find the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, void*, void*, BOOL inheritHandles,
                    DWORD creationFlags, void* environment, LPCWSTR currentDirectory, STARTUPINFOW*,
                    PROCESS_INFORMATION* info) {
  std::vector<std::u16string> args;
  if (commandLine && *commandLine) args = lumiq::SplitCommandLine(commandLine);
  // An explicit application name picks the file to run, but argv[0] still comes from the command
  // line if there is one, so the two may differ.
  std::string program = applicationName && *applicationName ? lumiq::Utf16ToUtf8(applicationName)
                                                            : (args.empty() ? std::string() : lumiq::Utf16ToUtf8(args[0]));
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (args.empty()) args.push_back(lumiq::Utf8ToUtf16(program));

  std::vector<std::string> argStrings;
  for (const auto& a : args) argStrings.push_back(lumiq::Utf16ToUtf8(a));
  auto argv = Pointers(argStrings);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (environment) {
    envStrings = EnvironmentBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    envp = Pointers(envStrings);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without inheritance the child keeps just descriptors 0, 1 and 2.
  if (!inheritHandles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string directory = currentDirectory && *currentDirectory ? lumiq::Utf16ToUtf8(currentDirectory) : std::string();
  // The change of directory happens in the child, before the program is executed; this process
  // stays where it is.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling whatever this process has changed.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the signal set and mask stored above would be ignored. A mask survives
  // exec, so signals blocked here would otherwise stay blocked in the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  char** env = environment ? envp.data() : environ;
  // Without an explicit program path the name is looked up in PATH, as the system searches it.
  int rc = program.find('/') != std::string::npos
               ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env)
               : posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    SetLastError(SpawnError(rc));
    return FALSE;
  }

  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  state->child = true;
  // Opened before the waiter thread starts: once Reap has collected the child, its pid may pass to
  // another process.
  state->pidfd = PidfdOpen(pid);
  {
    std::lock_guard lock(g_mutex);
    g_children[pid] = state;
  }
  std::thread(Reap, state).detach();
  // The process and thread handles share one state, so waiting on either waits for the process to
  // end, and each has to be closed separately.
  HANDLE process = AddHandle(state);
  HANDLE thread = AddHandle(state);
  if (info) {
    *info = PROCESS_INFORMATION{process, thread, static_cast<DWORD>(pid), static_cast<DWORD>(pid)};
  } else {
    // Nobody receives the handles, so they are dropped at once. The waiter thread still holds the
    // state and reaps the child.
    CloseHandle(process);
    CloseHandle(thread);
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto state = Lookup(handle);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (state->child) {
    std::unique_lock lock(state->mutex);
    if (milliseconds == INFINITE) {
      // The predicate is checked under the lock before sleeping, so an exit that was recorded
      // before this call is not missed.
      state->ended.wait(lock, [&] { return state->exited; });
      return WAIT_OBJECT_0;
    }
    return state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return state->exited; })
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
  }
  if (state->pidfd >= 0) {
    pollfd p{state->pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      // The remaining time is recomputed after an interruption: 1000 ms interrupted after 300
      // continue with 700. The lower bound of 0 matters because poll takes a negative timeout as
      // infinite.
      int timeout = milliseconds == INFINITE
                        ? -1
                        : static_cast<int>(std::max<long long>(
                              0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
      int r = poll(&p, 1, timeout);
      if (r > 0) return WAIT_OBJECT_0;
      if (r == 0) return WAIT_TIMEOUT;
      if (errno != EINTR) return WAIT_FAILED;
    }
  }
  // Last resort on kernels without pidfds: the process's existence is checked every few ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Signal 0 delivers nothing and just tests for existence. A refusal with EPERM still means the
    // process is there, so ESRCH alone counts as ended.
    if (kill(state->pid, 0) != 0 && errno == ESRCH) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto state = Lookup(process);
  if (!state || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (state->child) {
    std::lock_guard lock(state->mutex);
    *exitCode = state->exited ? state->exitCode : STILL_ACTIVE;
    return TRUE;
  }
  // The exit status of a process that is not our child is not available through waitpid. Still
  // running can be reported; after the end the call fails with ERROR_NOT_SUPPORTED.
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto state = Lookup(process);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(state->mutex);
  if (state->exited) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Reap reads this under the same mutex, so it is in place before the exit is recorded. For a
  // process that is not a child no waiter exists, and the code has no effect.
  state->terminateCode = exitCode;
  int rc;
#ifdef SYS_pidfd_send_signal
  // Through the pidfd the signal cannot reach a later process that reuses the id.
  if (state->pidfd >= 0) rc = static_cast<int>(syscall(SYS_pidfd_send_signal, state->pidfd, SIGKILL, nullptr, 0));
  else rc = kill(state->pid, SIGKILL);
#else
  rc = kill(state->pid, SIGKILL);
#endif
  if (rc != 0) {
    SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  const auto pid = static_cast<pid_t>(processId);
  // kill gives zero and negative ids a meaning of their own, as process groups, so they must not
  // reach the calls below.
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  {
    std::lock_guard lock(g_mutex);
    auto it = g_children.find(pid);
    if (it != g_children.end()) {
      // A child started here shares its existing state, so its exit code can be read through the
      // new handle too.
      if (auto state = it->second.lock()) {
        // Registered inline because g_mutex is already held and AddHandle would lock it again.
        std::uintptr_t id = g_nextHandle;
        g_nextHandle += 4;
        g_handles.emplace(id, state);
        return reinterpret_cast<HANDLE>(id);
      }
    }
  }
  int fd = PidfdOpen(pid);
  // ENOSYS means the kernel has no pidfds and leads to the kill test below; other errors mean the
  // process cannot be opened.
  if (fd < 0 && errno != ENOSYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (fd < 0 && kill(pid, 0) != 0 && errno == ESRCH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  state->pidfd = fd;
  return AddHandle(std::move(state));
}

DWORD GetProcessId(HANDLE process) {
  auto state = Lookup(process);
  return state ? static_cast<DWORD>(state->pid) : 0;
}

// Drops one reference and does not end the process. Other handles to the same state stay valid.
BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<ProcessState> state;  // released after the lock
  std::lock_guard lock(g_mutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  state = std::move(it->second);
  g_handles.erase(it);
  return TRUE;
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
  if (!numArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args = lumiq::SplitCommandLine(commandLine ? commandLine : u"");
  std::size_t chars = 0;
  for (const auto& a : args) chars += a.size() + 1;
  // Pointer table and text share one allocation, so a single LocalFree releases both. With 8-byte
  // pointers, the arguments "ab" and "c" take 3 * 8 = 24 bytes of table and 5 characters of text,
  // terminators included.
  const std::size_t table = (args.size() + 1) * sizeof(LPWSTR);
  auto* block = static_cast<char*>(std::malloc(table + chars * sizeof(char16_t)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<char16_t*>(block + table);
  for (std::size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    std::copy(args[i].begin(), args[i].end(), text);
    text[args[i].size()] = 0;
    text += args[i].size() + 1;
  }
  argv[args.size()] = nullptr;
  *numArgs = static_cast<int>(args.size());
  return argv;
}

// Pairs with the malloc in CommandLineToArgvW, so the pointer must be the returned argv and not
// one of its elements. Null is accepted, and the null result signals success.
void* LocalFree(void* memory) {
  std::free(memory);
  return nullptr;
}
