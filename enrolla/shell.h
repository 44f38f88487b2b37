// The two shell operations: where the system tools live, and running a program to its end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace enrolla {

// The separator of the folders of a path on this platform.
#ifdef _WIN32
inline constexpr char16_t kPathDelimiter = u'\\';
inline constexpr char16_t kRegistrationTool[] = u"regsvr32.exe";
#else
inline constexpr char16_t kPathDelimiter = u'/';
inline constexpr char16_t kRegistrationTool[] = u"regsvr32";
#endif

// The system folder (CSIDL_SYSTEM) with a trailing delimiter, or empty when the system names none.
std::u16string SystemFolder();
// The folder of the system's 32-bit tools (SysWOW64 on 64-bit Windows, CSIDL_SYSTEMX86) with a
// trailing delimiter; the system folder where the system has no such folder.
std::u16string SystemX86Folder();

// The machine field of a PE file's header (0x014C x86, 0x8664 x64); 0 when the file is not one.
WORD PeMachine(const std::u16string& file);
inline constexpr WORD kPeMachineX86 = 0x014C;

// The folder whose regsvr32 registers the file: a 32-bit DLL needs the 32-bit tool.
std::u16string RegistrationToolFolder(const std::u16string& file);

// The command between double quotation marks, then each argument after one space; an argument that
// contains a space and starts with neither quotation mark is quoted (its own quotation marks and
// the backslashes before them escaped, so that it splits back into itself).
std::u16string BuildCommandLine(const std::u16string& command, const std::vector<std::u16string>& args);

// Always between double quotation marks, and splitting back into itself: the form in which a file
// path is handed to a tool.
std::u16string QuotedPath(const std::u16string& path);

// Starts the program directly (no shell, no inherited handles, window shown normally) and blocks
// until it ends. Its exit code, or nullopt when it could not be started (or its exit code could not
// be read), so that a start failure never reads as the success code 0.
std::optional<DWORD> RunAndWait(const std::u16string& command, const std::vector<std::u16string>& args);

}  // namespace enrolla
