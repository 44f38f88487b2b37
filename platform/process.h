// Processes: start a program directly (no shell) from a command line split by the system's rules,
// wait for it, read its exit code, end it. Handles are table entries that stay valid until
// CloseHandle; lumiq::UniqueHandle closes them by itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/types.h"

#ifndef _WIN32
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;

// CreateProcessW flags
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

// OpenProcess access rights
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // a second handle on the process (waiting on it waits for the process)
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// Starts applicationName (or, when it is nullptr, the first element of commandLine, looked up in
// PATH when it has no "/") with the arguments that CommandLineToArgvW finds in commandLine. No shell
// is involved. Without inheritHandles the child gets only standard input, output and error.
// environment (with CREATE_UNICODE_ENVIRONMENT) is a UTF-16 block "A=1\0B=2\0\0". FALSE with
// ERROR_FILE_NOT_FOUND (or the matching error) when the program cannot be started.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    LPCWSTR currentDirectory, STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation);
// WAIT_OBJECT_0 when the process has ended, WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// STILL_ACTIVE while running. A child's exit status, or the code given to TerminateProcess; a child
// killed by a signal otherwise reports 128 + the signal number. For a process that is not a child
// of this one the code after its end is unknown: FALSE with ERROR_NOT_SUPPORTED.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// A handle on a running process by id; nullptr with ERROR_INVALID_PARAMETER when there is none.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
DWORD GetProcessId(HANDLE process);
BOOL CloseHandle(HANDLE handle);

// Splits a command line by the system's rules: the program name ends at the next space, or at the
// closing quote when it starts with one (no escapes in it); in the arguments 2n backslashes before a
// quote give n backslashes and toggle quoting, 2n+1 give n backslashes and a literal quote,
// backslashes elsewhere are literal, and "" inside quotes is a literal quote. An empty line gives
// the executable's path. The array and its strings are one LocalAlloc block: free it with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs);
void* LocalFree(void* memory);
#endif  // _WIN32

namespace lumiq {

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
// The inverse for one argument: quotes it (escaping quotes and the backslashes before them) when
// it is empty or contains a space, tab or quote.
std::u16string QuoteCommandLineArgument(std::u16string_view argument);

// Owns a handle and closes it when it goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    HANDLE old = std::exchange(h_, h);
    if (old && old != INVALID_HANDLE_VALUE) CloseHandle(old);
  }
  HANDLE* put() { reset(); return &h_; }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace lumiq
