// Modules, file versions, the user, folders and the environment. A module handle is the loader's
// link map of the shared object (what dlopen returns); handles from callers are checked against the
// loader's list before use, so a stale or made-up handle fails instead of crashing.
#include "platform/sysinfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

// Kept per thread, so a failure on one thread cannot overwrite the code another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
// Text of this thread's latest failed LoadLibraryW; a later success does not clear it.
thread_local std::string t_loaderError;

constexpr char kVersionSection[] = ".lumiq_version";
constexpr char kVersionPrefix[] = "LUMIQ-FILE-VERSION:";
constexpr DWORD kVersionBlockMagic = 0x4C515646;  // "LQVF"

// What GetFileVersionInfoW writes into the caller's buffer and VerQueryValueW reads back. The
// magic lets the latter recognise a block made here.
struct VersionBlock {
  DWORD magic;
  DWORD size;
  VS_FIXEDFILEINFO info;
};

std::string Narrow(LPCWSTR text) {
  return text ? lumiq::Utf16ToUtf8(text) : std::string();
}

// Copies text into a caller's buffer the way most of the system's string getters do: the length
// without the NUL when it fits, else the size needed including the NUL.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  const auto length = static_cast<DWORD>(text.size());
  // size must leave room for the NUL: the 5 characters of "/tmp/" need a size of 6 and return 5,
  // while a size of 5 writes nothing and returns 6.
  if (!buffer || size <= length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return length + 1;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[length] = 0;
  return length;
}

// True when handle is one of the loader's current link maps. The walk runs inside
// dl_iterate_phdr, which holds the loader's lock, so no library comes or goes meanwhile.
bool IsLoadedModule(HMODULE handle) {
  if (!handle) return false;
  // The callback is a plain function pointer and cannot capture, so input and result travel
  // through this struct.
  struct Search {
    HMODULE handle;
    bool found;
  } search{handle, false};
  dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        // Only addresses are compared; the handle itself is never dereferenced, which is what
        // makes the test usable on arbitrary values.
        for (link_map* m = _r_debug.r_map; m; m = m->l_next) {
          if (m == s->handle) {
            s->found = true;
            break;
          }
        }
        // One callback is enough because it walks the entire list itself; a nonzero result stops
        // the iteration.
        return 1;
      },
      &search);
  return search.found;
}

// Opened once and never closed, so every caller gets the same handle without a count of its own to
// give back.
HMODULE ExecutableHandle() {
  static HMODULE handle = dlopen(nullptr, RTLD_LAZY);
  return handle;
}

fs::path PathOfLinkMap(const link_map* map) {
  // The loader leaves the main program's name empty, so its path has to come from elsewhere.
  if (!map || !map->l_name || !*map->l_name) return lumiq::ExecutablePath();
  return fs::path(map->l_name);
}

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return lumiq::EqualsIgnoreCaseAscii(lumiq::Utf8ToUtf16(a), lumiq::Utf8ToUtf16(b));
}

// Reads the embedded version text from the named section of an ELF file; bounds-checked throughout
// because the file may be anything.
std::optional<std::string> ReadVersionSection(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  auto readAt = [&](std::uint64_t offset, void* out, std::size_t n) {
    // A short read leaves the stream in a failed state in which the next seek would not work, so
    // the state is reset first. Success means that all n bytes arrived.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
  };
  unsigned char ident[EI_NIDENT];
  if (!readAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  // Headers are read straight into structs with no byte swapping, so only little-endian files can
  // be understood.
  if (ident[EI_DATA] != ELFDATA2LSB) return std::nullopt;
  struct Section {
    std::uint32_t name;
    std::uint64_t offset, size;
  };
  // The 32-bit and 64-bit branches both reduce their headers to this list, so the search below
  // needs just one form.
  std::vector<Section> sections;
  std::uint16_t stringIndex = 0;
  if (ident[EI_CLASS] == ELFCLASS64) {
    Elf64_Ehdr h;
    // The entry size must equal the struct's, because the loop steps through the table by sizeof
    // s. The count is capped to bound the work on a damaged file.
    if (!readAt(0, &h, sizeof h) || h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shnum == 0 || h.e_shnum > 4096)
      return std::nullopt;
    for (std::uint16_t i = 0; i < h.e_shnum; ++i) {
      Elf64_Shdr s;
      if (!readAt(h.e_shoff + std::uint64_t{i} * sizeof s, &s, sizeof s)) return std::nullopt;
      // A NOBITS section occupies no space in the file, so its stated size must not be used for
      // reading.
      sections.push_back({s.sh_name, s.sh_offset, s.sh_type == SHT_NOBITS ? 0 : s.sh_size});
    }
    stringIndex = h.e_shstrndx;
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    Elf32_Ehdr h;
    if (!readAt(0, &h, sizeof h) || h.e_shentsize != sizeof(Elf32_Shdr) || h.e_shnum == 0 || h.e_shnum > 4096)
      return std::nullopt;
    for (std::uint16_t i = 0; i < h.e_shnum; ++i) {
      Elf32_Shdr s;
      if (!readAt(h.e_shoff + std::uint64_t{i} * sizeof s, &s, sizeof s)) return std::nullopt;
      sections.push_back({s.sh_name, s.sh_offset, s.sh_type == SHT_NOBITS ? 0 : s.sh_size});
    }
    stringIndex = h.e_shstrndx;
  } else {
    return std::nullopt;
  }
  // The size comes from the file, so it is limited to 16 MiB before memory is allocated for the
  // names.
  if (stringIndex >= sections.size() || sections[stringIndex].size > (1u << 24)) return std::nullopt;
  std::string names(sections[stringIndex].size, '\0');
  if (!readAt(sections[stringIndex].offset, names.data(), names.size())) return std::nullopt;
  for (const auto& s : sections) {
    // The offset is checked first, and the string's own terminating NUL stops strcmp even if the
    // table lacks one.
    if (s.name >= names.size() || std::strcmp(names.c_str() + s.name, kVersionSection) != 0) continue;
    // The first section with the right name settles the matter: if its size or text is unsuitable,
    // the search does not go on.
    if (s.size == 0 || s.size > 256) return std::nullopt;
    std::string text(s.size, '\0');
    if (!readAt(s.offset, text.data(), text.size())) return std::nullopt;
    // Cuts the text at its first NUL, dropping the terminator and any padding.
    text.resize(std::strlen(text.c_str()));
    if (text.rfind(kVersionPrefix, 0) != 0) return std::nullopt;
    return text.substr(sizeof kVersionPrefix - 1);
  }
  return std::nullopt;
}

// Accepts exactly four decimal parts, each from 0 to 65535, with no signs or spaces.
std::optional<lumiq::FileVersion> ParseVersion(std::string_view text) {
  WORD parts[4] = {0, 0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t end = text.find('.', at);
    // The first three parts must be followed by a dot and the fourth must not: "1.2.3" fails at
    // its third part and "1.2.3.4.5" at its fourth.
    if ((i < 3) != (end != std::string_view::npos)) return std::nullopt;
    std::string_view part = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Five digits keep value at 99999 or less, so it cannot overflow before the range test;
    // "65536" passes here and is refused there.
    if (part.empty() || part.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    parts[i] = static_cast<WORD>(value);
    at = end + 1;
  }
  return lumiq::FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace

DWORD GetLastError() {
  return t_lastError;
}

void SetLastError(DWORD error) {
  t_lastError = error;
}

UINT GetACP() {
  return CP_UTF8;
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

// A null module means the executable. Unlike the getters built on CopyOut, this one fills a short
// buffer with a cut-off path and returns size, not the length needed.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  fs::path path;
  if (!module) {
    path = lumiq::ExecutablePath();
  } else if (IsLoadedModule(module)) {
    path = PathOfLinkMap(static_cast<const link_map*>(module));
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::u16string text = lumiq::Utf8ToUtf16(path.string());
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // For a 10-character path and size 8, 7 characters and a NUL are written and 8 is returned; a
  // result equal to size therefore signals truncation.
  if (text.size() >= size) {
    std::copy_n(text.begin(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

// Finds a module that is already loaded and adds no lasting count, so the result must not be
// passed to FreeLibrary on its own account.
HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return ExecutableHandle();
  const std::string wanted = Narrow(name);
  // A name containing a slash must match the whole path exactly; a bare one is compared with file
  // names, ignoring ASCII case.
  const bool byPath = wanted.find('/') != std::string::npos;
  // The executable is tested separately because the loader lists it with an empty name, which the
  // walk below skips.
  if (byPath ? fs::path(wanted) == lumiq::ExecutablePath()
             : SameNameIgnoringAsciiCase(lumiq::ExecutablePath().filename().string(), wanted)) {
    return ExecutableHandle();
  }
  struct Search {
    std::string wanted;
    bool byPath;
    std::string found;
  } search{wanted, byPath, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::string_view path = info->dlpi_name;
        bool match = s->byPath ? path == s->wanted
                               : SameNameIgnoringAsciiCase(fs::path(path).filename().string(), s->wanted);
        if (!match) return 0;
        // Copied into a string because the name belongs to the loader and may vanish with the
        // library once the walk is over.
        s->found = path;
        return 1;
      },
      &search);
  if (search.found.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOLOAD only looks the library up; the extra count is given back at once, so the handle
  // stays valid exactly as long as the library stays loaded.
  void* handle = dlopen(search.found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  // Reached when the library was unloaded between the walk and this lookup.
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(handle);
  return handle;
}

// Each success adds a count that FreeLibrary gives back.
HMODULE LoadLibraryW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // RTLD_NOW resolves functions at load time, so a missing one fails here and not at its first
  // call; RTLD_LOCAL keeps the library's symbols from satisfying later loads.
  void* handle = dlopen(Narrow(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the text is fetched once and kept for LastLoaderError.
    const char* message = dlerror();
    t_loaderError = message ? message : "";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return handle;
}

BOOL FreeLibrary(HMODULE module) {
  // The executable's handle is refused because it is shared by everyone who asked for it; closing
  // it would drop the one count ExecutableHandle holds.
  if (!IsLoadedModule(module) || module == ExecutableHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return dlclose(module) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!name || !IsLoadedModule(module)) {
    // A null module reports ERROR_MOD_NOT_FOUND; a handle the loader does not know, or a null name
    // with a module given, reports ERROR_INVALID_HANDLE.
    SetLastError(module ? ERROR_INVALID_HANDLE : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(module, name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

// The size is the same for every file, but it is returned only after the version has been read and
// parsed, so a nonzero answer means there is something to fetch.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle) {
  if (handle) *handle = 0;
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const fs::path file = Narrow(path);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (!lumiq::ReadFileVersion(file)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, void* data) {
  if (!path || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto version = lumiq::ReadFileVersion(Narrow(path));
  if (!version) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (size < sizeof(VersionBlock)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  VersionBlock block{};
  block.magic = kVersionBlockMagic;
  block.size = sizeof block;
  auto& info = block.info;
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = VS_FFI_STRUCVERSION;
  info.dwFileVersionMS = (DWORD{version->major} << 16) | version->minor;
  info.dwFileVersionLS = (DWORD{version->release} << 16) | version->build;
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwProductVersionLS = info.dwFileVersionLS;
  info.dwFileType = VFT_DLL;
  // Built locally and copied, so the caller's buffer needs no particular alignment.
  std::memcpy(data, &block, sizeof block);
  return TRUE;
}

// Answers only the root query, a single backslash. The returned pointer leads into the caller's
// block and is valid only as long as that block is.
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length) {
  if (!block || !subBlock || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  VersionBlock header;
  // Only magic and size are loaded, enough to recognise the block; the rest of header stays unset
  // and must not be read.
  std::memcpy(&header, block, sizeof(DWORD) * 2);
  if (header.magic != kVersionBlockMagic || std::u16string_view(subBlock) != u"\\") {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<char*>(static_cast<const char*>(block) + offsetof(VersionBlock, info));
  if (length) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

// On input *size is the buffer's capacity; on output it is the length including the NUL, either
// written or needed. A 4-character name therefore needs, and reports, 5.
BOOL GetUserNameW(LPWSTR buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* result = nullptr;
  // The effective user's entry comes first and USER is only a fallback. The name is copied because
  // result points into entry and scratch.
  if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &result) == 0 && result && result->pw_name) {
    name = result->pw_name;
  } else if (const char* user = std::getenv("USER"); user && *user) {
    name = user;
  } else {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  std::u16string text = lumiq::Utf8ToUtf16(name);
  if (!buffer || *size <= text.size()) {
    *size = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  *size = static_cast<DWORD>(text.size() + 1);
  return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  return CopyOut(lumiq::Utf8ToUtf16(lumiq::TempPath().string()), buffer, size);
}

// Resolves symbolic links and dot segments as well, so the result may differ from the input in
// more than its names. The path must exist.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
  if (!shortPath || !*shortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string input = Narrow(shortPath);
  std::error_code ec;
  fs::path full = fs::canonical(input, ec);
  if (ec) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::string text = full.string();
  // A folder given with its trailing separator keeps it, so that names can be appended.
  if (input.back() == '/' && text.back() != '/') text += '/';
  return CopyOut(lumiq::Utf8ToUtf16(text), longPath, size);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut(lumiq::Utf8ToUtf16(current.string()), buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (!path || chdir(Narrow(path).c_str()) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  fs::path folder = lumiq::SystemDirectory();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut(lumiq::Utf8ToUtf16(folder.string()), buffer, size);
}

// Creates one level only: a missing parent ends in ERROR_PATH_NOT_FOUND. The process's umask
// narrows the 0777.
BOOL CreateDirectoryW(LPCWSTR path, void*) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(Narrow(path).c_str(), 0777) == 0) return TRUE;
  SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
  return FALSE;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  auto value = name ? lumiq::GetEnvironmentVariable(Narrow(name)) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyOut(lumiq::Utf8ToUtf16(*value), buffer, size);
}

// A null value removes the variable, while an empty one sets it to empty. A name with '=' is
// refused, since that character separates name from value.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::string key = Narrow(name);
  if (key.empty() || key.find('=') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int rc = value ? setenv(key.c_str(), Narrow(value).c_str(), 1) : unsetenv(key.c_str());
  return rc == 0 ? TRUE : FALSE;
}

namespace lumiq {

// Gives an empty path for an address outside every loaded module. An address in the executable
// works too, through the empty-name case of PathOfLinkMap.
fs::path ModuleOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  return PathOfLinkMap(map);
}

// Returns the same link map that IsLoadedModule searches for, so the handle is accepted by the
// functions above. No count is added.
HMODULE ModuleHandleOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

std::string LastLoaderError() {
  return t_loaderError;
}

// A file without the section and one whose version text is malformed both give nullopt.
std::optional<FileVersion> ReadFileVersion(const fs::path& file) {
  auto text = ReadVersionSection(file);
  return text ? ParseVersion(*text) : std::nullopt;
}

// The final test decides, not the creation call, which also reports false when the folder was
// already there.
bool ForceDirectories(const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

// Follows symbolic links, so a dangling one counts as absent; anything present that is not a
// folder counts as a file.
bool FileExists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) && !fs::is_directory(file, ec);
}

bool DirectoryExists(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

std::optional<std::string> GetEnvironmentVariable(std::string_view name) {
  // Copied into a string because a view need not end in NUL. An unset variable gives nullopt, an
  // empty one an empty string.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The result ends in a slash whatever TMPDIR holds: "/var/tmp" becomes "/var/tmp/".
fs::path TempPath() {
  std::string folder = GetEnvironmentVariable("TMPDIR").value_or("");
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

fs::path SystemDirectory() {
  if (auto configured = GetEnvironmentVariable("LUMIQ_SYSTEM_DIR"); configured && !configured->empty()) {
    std::string folder = *configured;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // Uses the address of a function defined here to find the module containing this code; for
  // /opt/x/lib.so the answer is /opt/x/system. The folder is not checked for existence.
  fs::path library = ModuleOfAddress(reinterpret_cast<const void*>(&GetSystemDirectoryW));
  return library.empty() ? fs::path() : library.parent_path() / "system";
}

// Reads the kernel's link to the running program, independent of the name it was started by; the
// path is empty if the link cannot be read.
fs::path ExecutablePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

}  // namespace lumiq
