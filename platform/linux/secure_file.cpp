// Private files with the POSIX checks: owner and mode of the folder and the file as opened (not as
// named), O_NOFOLLOW at every step, owner-only creation.
#include "platform/secure_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/sysinfo.h"

namespace lumiq {

namespace {

namespace fs = std::filesystem;

// Owns one file descriptor and closes it at the end of the scope. Copying is disabled because two
// owners would close the same number twice; a negative value means the open failed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Turns "/a/b/" into "/a/b" and leaves "/" alone. With a trailing slash, lstat and O_NOFOLLOW
// would go through a symbolic link in the last place instead of noticing it.
fs::path WithoutTrailingSeparator(const fs::path& p) {
  fs::path result = p.lexically_normal();
  if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) result = result.parent_path();
  return result;
}

// An empty result means the folder is acceptable; otherwise the text is a phrase to follow the
// folder's name.
std::string FolderProblem(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid()) return "belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "can be written by other users";
  return {};
}

}  // namespace

std::string EnsurePrivateFolder(const fs::path& folder) {
  const fs::path path = WithoutTrailingSeparator(folder);
  if (path.empty()) return "is not a folder";
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::string("cannot be examined: ") + std::strerror(errno);
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // EEXIST is accepted because another process may have made the folder since the first lstat.
    // The second lstat then examines whatever is there, so both routes end in the same check.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      return std::string("cannot be created: ") + std::strerror(errno);
    if (lstat(path.c_str(), &st) != 0) return std::string("cannot be created: ") + std::strerror(errno);
  }
  return FolderProblem(st);
}

// Tries XDG_CACHE_HOME, then HOME, then the user database, and returns an empty path if none
// helps. It only builds the path and creates nothing. A relative XDG_CACHE_HOME is ignored.
fs::path UserPrivateFolder(std::string_view name) {
  fs::path cache;
  if (std::optional<std::string> xdg = GetEnvironmentVariable("XDG_CACHE_HOME");
      xdg && !xdg->empty() && (*xdg)[0] == '/') {
    cache = *xdg;
  } else {
    std::optional<std::string> home = GetEnvironmentVariable("HOME");
    if (!home || home->empty()) {
      if (const passwd* entry = getpwuid(geteuid())) home = entry->pw_dir;
    }
    if (!home || home->empty()) return {};
    cache = fs::path(*home) / ".cache";
  }
  return cache / std::string(name);
}

// The folder is opened once and checked through its descriptor, and the file is opened relative to
// it, so renaming the folder meanwhile cannot lead to a different one.
bool AppendToPrivateFile(const fs::path& file, std::string_view bytes) {
  const fs::path folder = WithoutTrailingSeparator(file.parent_path());
  const Descriptor dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return false;
  struct stat st {};
  if (fstat(dir.get(), &st) != 0 || !FolderProblem(st).empty()) return false;

  const Descriptor out(openat(dir.get(), file.filename().c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (out.get() < 0) return false;
  // A second name (a hard link) could be another user's way to the file's content.
  if (fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) return false;
  // The mode given to openat applies only to a new file. An existing 0644 file has 044 left under
  // the mask and is narrowed to 0600 before anything is written.
  if ((st.st_mode & 077) != 0 && fchmod(out.get(), 0600) != 0) return false;
  // write may take only part of the data, so the rest is offered again. If a later round fails,
  // the bytes already appended stay in the file.
  while (!bytes.empty()) {
    const ssize_t written = write(out.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace lumiq
