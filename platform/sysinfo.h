// Module, file-version, user, folder and environment services with the names and calling
// conventions of the system API: sizes in characters, the terminating NUL counted the system's way,
// and a per-thread last error (GetLastError) set by every call that fails.
//
// Paths are UTF-8 on this machine and UTF-16 at the API; the ANSI code page is UTF-8 (GetACP).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/strings.h"
#include "platform/types.h"

#ifndef _WIN32
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

constexpr DWORD MAX_PATH = 260;
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

DWORD GetLastError();
void SetLastError(DWORD error);
UINT GetACP();
DWORD GetCurrentProcessId();

// ---- modules ------------------------------------------------------------------------------------
// A module handle is the loader's handle of a loaded shared object; nullptr names the executable.
using FARPROC = void (*)();

// The full path of the module (nullptr: the executable, as /proc/self/exe names it). Returns the
// characters copied without the NUL; when the buffer is too small the path is truncated (and
// terminated), the return value is size and the last error ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// A loaded module by file name ("Lumiq-2.0-x64.so", compared without regard to ASCII case) or by
// full path; nullptr name gives the executable's handle. nullptr with ERROR_MOD_NOT_FOUND when no
// such module is loaded. The handle is not counted: do not FreeLibrary it.
HMODULE GetModuleHandleW(LPCWSTR name);
// Loads (or counts once more) a shared object; nullptr with ERROR_MOD_NOT_FOUND when it cannot be
// loaded (the loader's message is kept for lumiq::LastLoaderError).
HMODULE LoadLibraryW(LPCWSTR path);
BOOL FreeLibrary(HMODULE module);
// nullptr with ERROR_PROC_NOT_FOUND when the module does not export the name.
FARPROC GetProcAddress(HMODULE module, const char* name);

// ---- file version -------------------------------------------------------------------------------
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;  // major << 16 | minor
  DWORD dwFileVersionLS;  // release << 16 | build
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

// The version is read from the file itself (the section the build embeds in every binary), not from
// a loaded copy. A file without it: 0 with ERROR_RESOURCE_TYPE_NOT_FOUND (ERROR_FILE_NOT_FOUND when
// the file cannot be opened).
DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle);
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, void* data);
// subBlock u"\\" gives the VS_FIXEDFILEINFO inside block; any other sub-block fails.
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length);

// ---- user, folders, environment -----------------------------------------------------------------
// The login name of the process's user. size: in, the buffer's characters; out, the characters
// written including the NUL (or needed, with ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);
// TMPDIR (when set and not empty) or "/tmp", always with a trailing "/". Returns the length without
// the NUL, or the size needed including the NUL when the buffer is too small.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// The canonical form of an existing path (symbolic links and "." / ".." resolved). Same size
// protocol as GetTempPathW; 0 with ERROR_FILE_NOT_FOUND when the path does not exist.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// The installation's system folder, where the system tools (regsvr32) live: the environment variable
// LUMIQ_SYSTEM_DIR when set, else the folder "system" next to the platform library's file. No
// trailing separator, as the system API gives it. Same size protocol as GetTempPathW.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
// Creates one folder; FALSE with ERROR_ALREADY_EXISTS or ERROR_PATH_NOT_FOUND as the system does.
BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);
// Length without the NUL, or the size needed including the NUL when the buffer is too small; 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);  // value nullptr removes it

#endif  // _WIN32

namespace lumiq {

// The file path of the module that contains the address (a library finding its own file); empty
// when the address belongs to no loaded module.
std::filesystem::path ModuleOfAddress(const void* address);
// The module handle for that file, as GetModuleHandleW would give it; nullptr when none.
HMODULE ModuleHandleOfAddress(const void* address);
// The loader's message for the last failed LoadLibraryW of the calling thread.
std::string LastLoaderError();

// The file version as major.minor.release.build; nullopt when the file has none.
struct FileVersion {
  WORD major = 0, minor = 0, release = 0, build = 0;
};
std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file);

// Paths to and from the project's UTF-16 text without loss: on Windows the path's own wide form
// (a narrow string would go through the ANSI code page), elsewhere its UTF-8 form. Neither throws
// on malformed text.
inline std::u16string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return std::u16string(path.native().begin(), path.native().end());
#else
  return Utf8ToUtf16(path.native());
#endif
}
inline std::filesystem::path PathOfText(std::u16string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
  return std::filesystem::path(Utf16ToUtf8(text));
#endif
}

// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::filesystem::path& folder);
bool FileExists(const std::filesystem::path& file);        // an existing non-folder
bool DirectoryExists(const std::filesystem::path& folder);  // an existing folder
std::optional<std::string> GetEnvironmentVariable(std::string_view name);
// The same folders as the API calls above, as paths.
std::filesystem::path TempPath();  // with the trailing "/"
std::filesystem::path SystemDirectory();
std::filesystem::path ExecutablePath();

// Masks all six floating-point exceptions (SSE and x87) on the calling thread, so that a condition
// raised inside foreign code never becomes a trap.
void MaskFloatingPointExceptions();

}  // namespace lumiq
