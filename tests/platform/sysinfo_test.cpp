/*
 * Checks the Windows-style system calls of the platform layer against what Linux itself reports,
 * such as /proc/self/exe, the password database and std::filesystem. Failure cases read
 * GetLastError right after the failing call, since a later call may replace the value. Several
 * tests change process-wide state, namely environment variables and the current directory, and put
 * it back so that later tests start from the same point. Files are created inside a TempDir, which
 * is removed when its test ends.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace fs = std::filesystem;

namespace {

std::string Utf8(const char16_t* s) {
  return lumiq::Utf16ToUtf8(s);
}

// Finds the library by the address of one of its functions, so the tests need no configured path
// to it.
fs::path PlatformLibrary() {
  return lumiq::ModuleOfAddress(reinterpret_cast<const void*>(&GetTempPathW));
}

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the test wants the variable absent, which differs from setting it to an
    // empty string.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Kept as a pointer and read again in the destructor, so the name must outlive the object;
  // string literals do.
  const char* name_;
  // Empty when the variable did not exist before, in which case the destructor unsets it again.
  std::optional<std::string> old_;
};

// Owns one folder named after the process. The constructor wipes leftovers and the destructor
// deletes the tree, also when an ASSERT leaves the test early. Two live instances in one process
// would share the same path, and the second would wipe the files of the first, so use one at a
// time.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("lumiq-sysinfo-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(SysInfo, ModuleFileNamesAndHandles) {
  char16_t buffer[MAX_PATH + 2];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 2);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Utf8(buffer), fs::read_symlink("/proc/self/exe").string());

  // Too small: truncated, terminated, size returned, ERROR_INSUFFICIENT_BUFFER.
  char16_t small[5];
  // Five units hold four characters and the NUL. A return value equal to the buffer size is the
  // sign of truncation, since a complete name returns its length without the NUL.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), std::u16string(buffer, 4));

  const fs::path library = PlatformLibrary();
  ASSERT_EQ(library.filename(), "liblumiq_platform.so");
  HMODULE module = GetModuleHandleW(u"LIBLUMIQ_PLATFORM.SO");  // the name compares without case
  ASSERT_NE(module, nullptr);
  // Looking a module up by name and by an address inside it must lead to the same handle.
  EXPECT_EQ(module, lumiq::ModuleHandleOfAddress(reinterpret_cast<const void*>(&GetTempPathW)));
  ASSERT_GT(GetModuleFileNameW(module, buffer, MAX_PATH + 2), 0u);
  EXPECT_EQ(Utf8(buffer), library.string());
  EXPECT_EQ(GetModuleHandleW(lumiq::Utf8ToUtf16(library.string()).c_str()), module);
  // A null name stands for the main program, not for the library that implements the call.
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(lumiq::Utf8ToUtf16(lumiq::ExecutablePath().filename().string()).c_str()));

  EXPECT_EQ(GetModuleHandleW(u"Lumiq-2.0-x64.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A made-up handle is refused, not followed.
  auto bogus = reinterpret_cast<HMODULE>(0x1000);
  EXPECT_EQ(GetModuleFileNameW(bogus, buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetProcAddress(bogus, "x"), nullptr);
  EXPECT_FALSE(FreeLibrary(bogus));
}

TEST(SysInfo, LoadLibraryAndGetProcAddress) {
  EXPECT_EQ(LoadLibraryW(u"/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(lumiq::LastLoaderError().empty());

  HMODULE module = LoadLibraryW(lumiq::Utf8ToUtf16(PlatformLibrary().string()).c_str());
  ASSERT_NE(module, nullptr);
  // The function is exported under its C++ mangled name: 12 is the length of "GetTickCount" and
  // the final v means no parameters.
  auto tick = reinterpret_cast<DWORD (*)()>(GetProcAddress(module, "_Z12GetTickCountv"));
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(SysInfo, FileVersionComesFromTheFile) {
  const std::u16string library = lumiq::Utf8ToUtf16(PlatformLibrary().string());
  // Starts at 1 so that the check for 0 below proves the call wrote to it.
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeW(library.c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(library.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root query returns a pointer into block instead of a copy, so block has to stay alive and
  // unresized while info is used.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&info), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  auto expected = lumiq::ReadFileVersion(PlatformLibrary());
  ASSERT_TRUE(expected);
  char text[32];
  // Each DWORD packs two 16-bit parts with the higher one first: 0x00020005 in the MS field would
  // print as "2.5".
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
  EXPECT_STREQ(text, LUMIQ_EXPECTED_VERSION);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", reinterpret_cast<void**>(&info), &length));

  // Files without the embedded version, or no ELF at all, or cut short, or missing.
  TempDir dir;
  const fs::path truncated = dir.path() / "truncated.so";
  {
    std::ifstream in(PlatformLibrary(), std::ios::binary);
    // 200 bytes keep the ELF header but cut off later parts of the file that it points to, so the
    // reader has to check offsets against the real size.
    std::string head(200, '\0');
    in.read(head.data(), 200);
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // version reader opens the file.
    std::ofstream(truncated, std::ios::binary) << head;
  }
  const fs::path textFile = dir.path() / "notes.txt";
  std::ofstream(textFile) << "no version here";
  struct Case {
    fs::path file;
    DWORD error;
  };
  // A file that exists without a version gives the same error whatever its format; only the
  // missing file is told apart.
  for (const auto& c : {Case{lumiq::ExecutablePath(), ERROR_RESOURCE_TYPE_NOT_FOUND},
                        Case{truncated, ERROR_RESOURCE_TYPE_NOT_FOUND}, Case{textFile, ERROR_RESOURCE_TYPE_NOT_FOUND},
                        Case{dir.path() / "missing.so", ERROR_FILE_NOT_FOUND}}) {
    EXPECT_EQ(GetFileVersionInfoSizeW(lumiq::Utf8ToUtf16(c.file.string()).c_str(), nullptr), 0u) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    EXPECT_FALSE(lumiq::ReadFileVersion(c.file));
  }
}

TEST(SysInfo, FoldersFollowTheEnvironment) {
  char16_t buffer[512];
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    // Success returns the length without the NUL: "/var/tmp" plus the added separator is 9. The
    // short buffer further down gets 10, which counts the NUL.
    EXPECT_EQ(GetTempPathW(512, buffer), 9u);
    EXPECT_EQ(Utf8(buffer), "/var/tmp/");
    EXPECT_EQ(GetTempPathW(5, buffer), 10u);  // too small: the size needed with the NUL
  }
  {
    ScopedEnv tmp("TMPDIR", nullptr);
    GetTempPathW(512, buffer);
    EXPECT_EQ(Utf8(buffer), "/tmp/");
  }
  {
    // The system folder drops a trailing separator, whereas the temp path above gains one.
    ScopedEnv sys("LUMIQ_SYSTEM_DIR", "/opt/lumiq/system/");
    ASSERT_GT(GetSystemDirectoryW(buffer, 512), 0u);
    EXPECT_EQ(Utf8(buffer), "/opt/lumiq/system");
  }
  {
    // Without the variable the folder is looked for beside the library, not beside the running
    // program.
    ScopedEnv sys("LUMIQ_SYSTEM_DIR", nullptr);
    ASSERT_GT(GetSystemDirectoryW(buffer, 512), 0u);
    EXPECT_EQ(Utf8(buffer), (PlatformLibrary().parent_path() / "system").string());
  }
}

TEST(SysInfo, LongPathNamesAndFolders) {
  TempDir dir;
  const fs::path real = dir.path() / "real";
  ASSERT_TRUE(lumiq::ForceDirectories(real / "a" / "b"));
  EXPECT_TRUE(lumiq::DirectoryExists(real / "a" / "b"));
  EXPECT_FALSE(lumiq::FileExists(real / "a"));
  fs::create_directory_symlink(real, dir.path() / "link");
  char16_t buffer[512];
  // The path goes through a symbolic link and a ".." so that the result shows both being resolved.
  // The expected value is canonical too, in case the temp folder itself lies behind a link.
  const std::u16string viaLink = lumiq::Utf8ToUtf16((dir.path() / "link" / "a" / ".." / "a").string() + "/");
  ASSERT_GT(GetLongPathNameW(viaLink.c_str(), buffer, 512), 0u);
  EXPECT_EQ(Utf8(buffer), fs::canonical(real / "a").string() + "/");  // the trailing separator stays
  EXPECT_EQ(GetLongPathNameW(u"/no/such/path", buffer, 512), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  const std::u16string one = lumiq::Utf8ToUtf16((dir.path() / "one").string());
  EXPECT_TRUE(CreateDirectoryW(one.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(one.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  const std::u16string deep = lumiq::Utf8ToUtf16((dir.path() / "x" / "y").string());
  // CreateDirectoryW makes one level only, unlike ForceDirectories above, so a missing parent is
  // an error.
  EXPECT_FALSE(CreateDirectoryW(deep.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // The current directory belongs to the whole process. It is restored at the end of the test,
  // before TempDir deletes the folder the process has moved into.
  const fs::path before = fs::current_path();
  EXPECT_TRUE(SetCurrentDirectoryW(one.c_str()));
  ASSERT_GT(GetCurrentDirectoryW(512, buffer), 0u);
  EXPECT_EQ(Utf8(buffer), fs::canonical(dir.path() / "one").string());
  EXPECT_FALSE(SetCurrentDirectoryW(deep.c_str()));
  fs::current_path(before);
}

TEST(SysInfo, UserEnvironmentAndLastError) {
  char16_t name[256];
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(Utf8(name), getpwuid(geteuid())->pw_name);
  // On success size counts the NUL, and on failure the same variable receives the size needed, so
  // both calls must end with the same number.
  EXPECT_EQ(size, std::char_traits<char16_t>::length(name) + 1);
  DWORD tooSmall = 1;
  EXPECT_FALSE(GetUserNameW(name, &tooSmall));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tooSmall, size);

  EXPECT_TRUE(SetEnvironmentVariableW(u"LUMIQ_SYSINFO_TEST", u"wert ✓"));
  char16_t value[32];
  // The result counts UTF-16 units without the NUL: four letters, a space and the check mark make
  // 6, though the narrow form takes 8 bytes.
  EXPECT_EQ(GetEnvironmentVariableW(u"LUMIQ_SYSINFO_TEST", value, 32), 6u);
  EXPECT_EQ(std::u16string(value), u"wert ✓");
  EXPECT_EQ(lumiq::GetEnvironmentVariable("LUMIQ_SYSINFO_TEST"), "wert ✓");
  // A null value deletes the variable, so the next read fails instead of returning an empty
  // string.
  EXPECT_TRUE(SetEnvironmentVariableW(u"LUMIQ_SYSINFO_TEST", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"LUMIQ_SYSINFO_TEST", value, 32), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  // The first '=' separates name from value in an environment entry, so a name may not contain
  // one.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));

  SetLastError(1234);
  // The last error is kept per thread: the new thread starts at ERROR_SUCCESS and leaves the 1234
  // of this thread alone.
  std::thread([] { EXPECT_EQ(GetLastError(), ERROR_SUCCESS); }).join();
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(GetACP(), CP_UTF8);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}
