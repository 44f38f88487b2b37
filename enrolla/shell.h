// The two shell operations: where the system tools live, and running a program to its end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace enrolla {

// The system folder with a trailing "/", or empty when the system names none.
std::u16string SystemFolder();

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
