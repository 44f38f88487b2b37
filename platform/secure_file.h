// Files that only the calling user may read or change, kept in folders that other users may share
// (the temporary folder). A writer never follows a symbolic link and never writes into a folder or
// a file of another user, or into a folder other users can write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumiq {

// Makes sure folder is a real folder (no symbolic link) of the calling user that no other user can
// write: creates it owner-only (missing parents with the usual rights) when it does not exist.
// Returns why the folder is not fit for private files ("belongs to another user", ...), or an
// empty text when it is.
std::string EnsurePrivateFolder(const std::filesystem::path& folder);

// A folder of the calling user's own for the files of name, for when a shared folder cannot be
// trusted: inside the user's cache folder. Not created here.
std::filesystem::path UserPrivateFolder(std::string_view name);

// Appends bytes to file, creating it readable and writable by the calling user only. Writes only
// into a private folder (as above) and a regular file of the calling user that has no other name;
// a file that others could read is made owner-only first. False when nothing was written.
bool AppendToPrivateFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace lumiq
