// The registry file: parsing, the writer's lock-reread-replace cycle, transactions, key handles,
// and the RegKey convenience class above the system-style functions.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

// Stored spellings of the roots. NormalizeSection swaps whatever root a file names for one of
// these, and Resolve gives them to the predefined handles, so one key has one stored path however
// it was reached.
constexpr char16_t kMachine[] = u"HKEY_LOCAL_MACHINE";
constexpr char16_t kClasses[] = u"HKEY_LOCAL_MACHINE\\Software\\Classes";
constexpr char16_t kUser[] = u"HKEY_CURRENT_USER";
constexpr char16_t kUsers[] = u"HKEY_USERS";

// Only the member that belongs to `type` carries data; the others keep their defaults. Serialize
// and CopyData choose the member by `type`, so both must agree with what RegSetValueExW and
// ParseValueLine fill in.
struct Value {
  std::u16string name;  // empty: the default value
  DWORD type = REG_SZ;
  std::u16string text;  // REG_SZ, REG_EXPAND_SZ
  DWORD number = 0;     // REG_DWORD
  std::vector<BYTE> bytes;  // REG_BINARY
};

// `lower` is the lowercased `path` and is what every lookup compares; `path` keeps the spelling
// used at creation for writing back and for listing. The two must change together.
struct Key {
  std::u16string path;
  std::u16string lower;
  std::vector<Value> values;
};

std::u16string Lower(std::u16string_view s) {
  return lumiq::ToLowerAscii(s);
}

// Expects lowercased input. HKEY_CLASSES_ROOT is absent because it is never stored under that
// name: it is mapped to a path below HKEY_LOCAL_MACHINE first.
bool IsRootPath(std::u16string_view lower) {
  return lower == u"hkey_local_machine" || lower == u"hkey_current_user" || lower == u"hkey_users";
}

// The whole registry in file order.
class Hive {
 public:
  std::vector<Key> keys;

  // Linear search, null when the key has no section of its own. The pointer goes into the `keys`
  // vector, so any later Ensure that adds a key, or an EraseTree, can invalidate it.
  Key* Find(std::u16string_view path) {
    const std::u16string lower = Lower(path);
    for (auto& k : keys)
      if (k.lower == lower) return &k;
    return nullptr;
  }
  // The roots and HKEY_CLASSES_ROOT exist even in an empty registry.
  bool Exists(std::u16string_view path) {
    const std::u16string lower = Lower(path);
    return IsRootPath(lower) || lower == u"hkey_local_machine\\software\\classes" || Find(path) != nullptr;
  }
  // The key and its missing ancestors (roots included), each as its own section.
  Key& Ensure(std::u16string_view path) {
    std::size_t at = 0;
    Key* key = nullptr;
    for (;;) {
      std::size_t end = path.find(u'\\', at);
      std::u16string_view prefix = path.substr(0, end);
      key = Find(prefix);
      if (!key) {
        keys.push_back(Key{std::u16string(prefix), Lower(prefix), {}});
        key = &keys.back();
      }
      if (end == std::u16string_view::npos) return *key;
      at = end + 1;
    }
  }
  // Lists the direct children in file order, each once. With "HKEY_USERS\A", "HKEY_USERS\A\B" and
  // "HKEY_USERS\C" stored, the children of "HKEY_USERS" are "A" and "C"; the second "A", found
  // through "A\B", is dropped as a duplicate.
  std::vector<std::u16string> ChildNames(std::u16string_view path) const {
    // The backslash is part of the prefix so that "Foo" does not claim "Foobar" as a descendant.
    const std::u16string prefix = Lower(path) + u'\\';
    std::vector<std::u16string> names, lowers;
    for (const auto& k : keys) {
      if (k.lower.size() <= prefix.size() || k.lower.compare(0, prefix.size(), prefix) != 0) continue;
      std::size_t end = k.lower.find(u'\\', prefix.size());
      std::u16string lower = k.lower.substr(prefix.size(), end == std::u16string::npos ? end : end - prefix.size());
      if (std::find(lowers.begin(), lowers.end(), lower) != lowers.end()) continue;
      lowers.push_back(lower);
      // Offsets found in the lowercased path are applied to the original spelling, which works
      // only while lowercasing leaves the length unchanged.
      names.push_back(k.path.substr(prefix.size(), lower.size()));
    }
    return names;
  }
  void EraseTree(std::u16string_view path) {
    const std::u16string lower = Lower(path);
    const std::u16string prefix = lower + u'\\';
    std::erase_if(keys, [&](const Key& k) { return k.lower == lower || k.lower.compare(0, prefix.size(), prefix) == 0; });
  }
};

// Names compare without regard to ASCII case, and the empty name finds the default value. The
// pointer is valid until `key.values` changes.
Value* FindValue(Key& key, std::u16string_view name) {
  for (auto& v : key.values)
    if (lumiq::EqualsIgnoreCaseAscii(v.name, name)) return &v;
  return nullptr;
}

// ---- the text format ---------------------------------------------------------------------------

std::string Escape(std::u16string_view text) {
  std::string out;
  for (char c : lumiq::Utf16ToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Two lowercase digits per byte with commas between them: the bytes 1, 31 give "01,1f". No bytes
// give an empty string, which ParseHex accepts back.
std::string Hex(std::span<const BYTE> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Writes the form that Parse reads, so a new value type needs a branch in both. Keys and values go
// out in vector order, which keeps the file order stable across rewrites. Only what the Hive holds
// is written; comment lines and lines that Parse skipped do not come back.
std::string Serialize(const Hive& hive) {
  std::string out = "REGEDIT4\n";
  for (const auto& key : hive.keys) {
    out += "\n[";
    // The path is written without escaping, which is why Join refuses line breaks in subkeys.
    out += lumiq::Utf16ToUtf8(key.path);
    out += "]\n";
    for (const auto& v : key.values) {
      if (v.name.empty()) {
        out += '@';
      } else {
        out += '"';
        out += Escape(v.name);
        out += '"';
      }
      out += '=';
      char dword[16];
      switch (v.type) {
        case REG_DWORD:
          // Always eight digits: 31 is written as "dword:0000001f".
          std::snprintf(dword, sizeof dword, "%08x", v.number);
          out += "dword:";
          out += dword;
          break;
        case REG_BINARY:
          out += "hex:";
          out += Hex(v.bytes);
          break;
        case REG_EXPAND_SZ: {
          // The text is stored as little-endian UTF-16 with a terminating zero unit, so "%A"
          // becomes 25,00,41,00,00,00.
          std::vector<BYTE> bytes;
          for (char16_t c : v.text) {
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
            bytes.push_back(static_cast<BYTE>(c >> 8));
          }
          bytes.push_back(0);
          bytes.push_back(0);
          out += "hex(2):";
          out += Hex(bytes);
          break;
        }
        default:
          out += '"';
          out += Escape(v.text);
          out += '"';
      }
      out += '\n';
    }
  }
  return out;
}

// Reads a quoted string starting at line[at] == '"'; at ends after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view line, std::size_t& at) {
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c == '\\') {
      if (++at >= line.size()) return std::nullopt;
      char e = line[at];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

// Accepts spaces around the pairs, so "41, 00" gives the bytes 0x41 and 0x00. After a comma
// another full pair is required, hence "41," fails.
std::optional<std::vector<BYTE>> ParseHex(std::string_view text) {
  std::vector<BYTE> bytes;
  if (text.empty()) return bytes;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at + 2 > text.size()) return std::nullopt;
    int hi = lumiq::detail::HexDigit(text[at]), lo = lumiq::detail::HexDigit(text[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    at += 2;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) return bytes;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

// Needs a non-empty line with the outer whitespace removed, as Parse passes it. No whitespace is
// accepted around the equals sign. nullopt makes Parse skip this line and carry on with the next.
std::optional<Value> ParseValueLine(std::string_view line) {
  Value v;
  std::size_t at = 0;
  if (line[0] == '@') {
    at = 1;
  } else {
    auto name = ParseQuoted(line, at);
    // An empty quoted name is refused because the empty name means the default value, which is
    // spelled "@".
    if (!name || name->empty()) return std::nullopt;
    v.name = lumiq::Utf8ToUtf16(*name);
  }
  if (at >= line.size() || line[at] != '=') return std::nullopt;
  std::string_view data = line.substr(at + 1);
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    auto text = ParseQuoted(data, pos);
    // Nothing may follow the closing quote; otherwise the line is dropped rather than read in
    // part.
    if (!text || pos != data.size()) return std::nullopt;
    v.type = REG_SZ;
    v.text = lumiq::Utf8ToUtf16(*text);
    return v;
  }
  if (data.rfind("dword:", 0) == 0) {
    std::string_view digits = data.substr(6);
    // At most eight hex digits, that is 32 bits, so the sum below cannot overflow. Fewer are fine:
    // "1f" gives 1 * 16 + 15 = 31.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    DWORD n = 0;
    for (char c : digits) {
      int d = lumiq::detail::HexDigit(c);
      if (d < 0) return std::nullopt;
      n = n * 16 + static_cast<DWORD>(d);
    }
    v.type = REG_DWORD;
    v.number = n;
    return v;
  }
  if (data.rfind("hex:", 0) == 0) {
    auto bytes = ParseHex(data.substr(4));
    if (!bytes) return std::nullopt;
    v.type = REG_BINARY;
    v.bytes = std::move(*bytes);
    return v;
  }
  if (data.rfind("hex(2):", 0) == 0) {
    auto bytes = ParseHex(data.substr(7));
    // Two bytes make one UTF-16 unit, so an odd count cannot be text.
    if (!bytes || bytes->size() % 2) return std::nullopt;
    v.type = REG_EXPAND_SZ;
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
      char16_t c = static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
      // The terminator written by Serialize ends the text here; a list without one simply runs to
      // its last pair.
      if (c == 0) break;
      v.text += c;
    }
    return v;
  }
  return std::nullopt;
}

// Maps a section name to the stored path; nullopt for an unknown root or an empty component.
std::optional<std::u16string> NormalizeSection(std::u16string_view path) {
  if (path.empty() || path.find(u"\\\\") != std::u16string_view::npos || path.back() == u'\\') return std::nullopt;
  std::size_t end = path.find(u'\\');
  std::u16string root = Lower(path.substr(0, end));
  std::u16string_view rest = end == std::u16string_view::npos ? std::u16string_view() : path.substr(end);
  if (root == u"hkey_classes_root") return std::u16string(kClasses) + std::u16string(rest);
  if (root == u"hkey_local_machine") return std::u16string(kMachine) + std::u16string(rest);
  if (root == u"hkey_current_user") return std::u16string(kUser) + std::u16string(rest);
  if (root == u"hkey_users") return std::u16string(kUsers) + std::u16string(rest);
  return std::nullopt;
}

// Tolerant line reader: what it cannot understand is skipped, never reported. The header line
// falls out this way too, as it starts neither a section nor a value. Repeated sections merge into
// one key, and of repeated values the last one wins.
Hive Parse(std::string_view text) {
  Hive hive;
  // Points into hive.keys. It stays valid while values are read because only a section line can
  // add keys, and that line resets the pointer first.
  Key* current = nullptr;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Past the last line `at` becomes size + 1, which ends the loop. Stopping at size would read
    // one more, empty, line for ever.
    at = end == std::string_view::npos ? text.size() + 1 : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared before the name is checked, so the values under a section with a bad name are
      // skipped instead of landing in the section above it.
      current = nullptr;
      if (line.back() != ']' || line.size() < 3) continue;
      if (auto path = NormalizeSection(lumiq::Utf8ToUtf16(line.substr(1, line.size() - 2)))) current = &hive.Ensure(*path);
      continue;
    }
    if (!current || (line[0] != '"' && line[0] != '@')) continue;
    if (auto value = ParseValueLine(line)) {
      if (Value* old = FindValue(*current, value->name)) *old = std::move(*value);
      else current->values.push_back(std::move(*value));
    }
  }
  return hive;
}

// ---- the file ------------------------------------------------------------------------------------

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::int64_t mtime = 0;
  fs::path path;
  bool operator==(const FileStamp&) const = default;
};

// Recursive because a RegistryTransaction holds it for its whole life while the same thread's
// calls lock it again in Read and Mutate.
std::recursive_mutex g_mutex;  // every registry operation of the process
FileStamp g_cachedStamp;
// Const and shared: a reader may go on using a hive after a newer one has taken its place here.
std::shared_ptr<const Hive> g_cached;

// One object serves all nested RegistryTransaction instances; `depth` counts them. `status` keeps
// the first failure, and once it is set Mutate refuses further changes and Commit stores nothing.
struct Transaction {
  std::thread::id owner;
  int depth = 0;
  Hive hive;
  int lockFd = -1;
  fs::path file;
  LSTATUS status = ERROR_SUCCESS;
};
Transaction* g_transaction = nullptr;  // guarded by g_mutex

// Appends until end of file. A read interrupted by a signal is repeated; any other error returns
// false with `out` possibly holding part of the data, so callers must discard it.
bool ReadAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// The current file, read-only; a missing or unreadable file is an empty registry.
std::shared_ptr<const Hive> LoadForReading() {
  const fs::path file = lumiq::RegistryFilePath();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::make_shared<const Hive>();
  struct stat st {};
  FileStamp stamp;
  if (fstat(fd, &st) == 0) {
    // Taken from the open descriptor rather than the path, so the stamp describes the very file
    // that is read below even if a writer renames a new one into place meanwhile.
    stamp = FileStamp{st.st_dev, st.st_ino, st.st_size,
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, file};
    if (g_cached && stamp == g_cachedStamp) {
      close(fd);
      return g_cached;
    }
  }
  std::string text;
  bool ok = ReadAll(fd, text);
  close(fd);
  if (!ok) return std::make_shared<const Hive>();
  auto hive = std::make_shared<const Hive>(Parse(text));
  g_cachedStamp = stamp;
  g_cached = hive;
  return hive;
}

LSTATUS ErrnoStatus(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED)
                                                            : static_cast<LSTATUS>(ERROR_CANTWRITE);
}

// Takes the writers' lock (creating the folder and the lock file when needed); the fd or -errno.
int LockFile(const fs::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  fs::path lockPath = file;
  lockPath += ".lock";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -errno;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      // Saved first because close may overwrite errno.
      int error = errno;
      close(fd);
      return -error;
    }
  }
  return fd;
}

// Under the lock: the file as it is now, read fresh.
LSTATUS LoadForWriting(const fs::path& file, Hive& hive) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      hive = Hive();
      return ERROR_SUCCESS;
    }
    return ERROR_CANTREAD;
  }
  std::string text;
  bool ok = ReadAll(fd, text);
  close(fd);
  if (!ok) return ERROR_CANTREAD;
  hive = Parse(text);
  return ERROR_SUCCESS;
}

// write may take only part of the data, so the rest is offered again until nothing is left.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Under the lock: replaces the file in one step, so readers see the old or the new file, never a
// half-written one.
LSTATUS Store(const fs::path& file, const Hive& hive) {
  std::ostringstream name;
  // The temporary file lies beside the target because rename replaces atomically only within one
  // file system. Process id and thread hash keep the names of different writers apart.
  name << file.string() << ".tmp-" << getpid() << '-' << std::hash<std::thread::id>()(std::this_thread::get_id());
  const std::string temp = name.str();
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoStatus(errno);
  // The data must reach the disk before the rename; otherwise a crash could leave the new name
  // pointing at incomplete contents.
  bool ok = WriteAll(fd, Serialize(hive)) && fsync(fd) == 0;
  int error = errno;
  // close stands first in the expression so that the descriptor is closed even when writing
  // failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
    if (ok) error = errno;
    unlink(temp.c_str());
    return ErrnoStatus(error);
  }
  // Syncing the directory makes the rename itself durable. Its result is ignored, as the new file
  // is already visible to readers by now.
  int dir = open(file.has_parent_path() ? file.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ERROR_SUCCESS;
}

// Applies a change: into the open transaction of this thread, or as its own locked replacement of
// the file. The change returns ERROR_SUCCESS when it altered the hive and should be stored.
LSTATUS Mutate(const std::function<LSTATUS(Hive&)>& change) {
  std::lock_guard lock(g_mutex);
  // Seeing a transaction here means it belongs to this thread: its constructor keeps g_mutex, so
  // other threads are still waiting on the lock above.
  if (g_transaction) {
    if (g_transaction->status != ERROR_SUCCESS) return g_transaction->status;
    return change(g_transaction->hive);
  }
  const fs::path file = lumiq::RegistryFilePath();
  int fd = LockFile(file);
  if (fd < 0) return ErrnoStatus(-fd);
  Hive hive;
  LSTATUS status = LoadForWriting(file, hive);
  if (status == ERROR_SUCCESS) status = change(hive);
  if (status == ERROR_SUCCESS) status = Store(file, hive);
  close(fd);
  return status;
}

// Runs a read against the transaction's view on its thread, else against the file.
template <class F>
auto Read(F&& f) {
  std::lock_guard lock(g_mutex);
  if (g_transaction) return f(g_transaction->hive);
  auto hive = LoadForReading();
  // The cast is there because Find is not const. The hive may be the shared cache, so callbacks
  // passed to Read must not modify it.
  return f(const_cast<Hive&>(*hive));
}

// ---- handles -----------------------------------------------------------------------------------

struct OpenKey {
  std::u16string path;
  REGSAM access;
};

// Held only for the table access itself, never while calling Read or Mutate. A thread inside a
// transaction takes it after g_mutex, so taking them the other way round could deadlock.
std::mutex g_handleMutex;
std::unordered_map<std::uintptr_t, OpenKey> g_handles;
std::uintptr_t g_nextHandle = 0x1000;

// Returns a copy, so the caller can work without the handle lock even if another thread closes the
// handle meanwhile. The predefined roots need no table entry and carry full access; an unknown or
// closed handle gives nullopt.
std::optional<OpenKey> Resolve(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return OpenKey{kMachine, KEY_ALL_ACCESS};
  if (key == HKEY_CLASSES_ROOT) return OpenKey{kClasses, KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return OpenKey{kUser, KEY_ALL_ACCESS};
  if (key == HKEY_USERS) return OpenKey{kUsers, KEY_ALL_ACCESS};
  std::lock_guard lock(g_handleMutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == g_handles.end()) return std::nullopt;
  return it->second;
}

// The counter only grows, so a closed handle's number is not handed out again and stale use is
// answered as an invalid handle.
HKEY NewHandle(std::u16string path, REGSAM access) {
  std::lock_guard lock(g_handleMutex);
  std::uintptr_t id = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(id, OpenKey{std::move(path), access});
  return reinterpret_cast<HKEY>(id);
}

// base + "\" + the caller's subkey; leading and trailing backslashes are tolerated, empty
// components and line breaks are not.
std::optional<std::u16string> Join(const std::u16string& base, LPCWSTR subKey) {
  std::u16string_view sub = subKey ? std::u16string_view(subKey) : std::u16string_view();
  while (!sub.empty() && sub.front() == u'\\') sub.remove_prefix(1);
  while (!sub.empty() && sub.back() == u'\\') sub.remove_suffix(1);
  if (sub.empty()) return base;
  if (sub.find(u"\\\\") != std::u16string_view::npos || sub.find_first_of(u"\r\n") != std::u16string_view::npos)
    return std::nullopt;
  return base + u'\\' + std::u16string(sub);
}

// Either right is enough. RegCreateKeyExW asks this of the parent handle, and only when a key
// really has to be made.
bool CanWrite(const OpenKey& key) {
  return (key.access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

std::u16string NameOf(LPCWSTR name) {
  return name ? std::u16string(name) : std::u16string();
}

// Writes a value's data with the size protocol; shared by query and enumeration.
LSTATUS CopyData(const Value& v, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (type) *type = v.type;
  std::vector<BYTE> bytes;
  switch (v.type) {
    case REG_DWORD:
      bytes.resize(4);
      std::memcpy(bytes.data(), &v.number, 4);
      break;
    case REG_BINARY:
      bytes = v.bytes;
      break;
    default:
      bytes.resize((v.text.size() + 1) * sizeof(char16_t));
      std::memcpy(bytes.data(), v.text.c_str(), bytes.size());
  }
  if (!dataSize) return data ? static_cast<LSTATUS>(ERROR_INVALID_PARAMETER) : static_cast<LSTATUS>(ERROR_SUCCESS);
  const DWORD available = *dataSize;
  *dataSize = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (available < bytes.size()) return ERROR_MORE_DATA;
  std::copy(bytes.begin(), bytes.end(), data);  // an empty binary value has no source buffer at all
  return ERROR_SUCCESS;
}

// Sizes here are in characters. The capacity must include the terminator but the returned length
// does not: "abc" needs at least 4 and reports 3. When the buffer is too small, `*size` is left as
// it was.
LSTATUS CopyName(std::u16string_view name, LPWSTR out, DWORD* size) {
  if (!out || !size) return ERROR_INVALID_PARAMETER;
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

// `desired` is only recorded in the handle; the set, delete-value and create calls check it later.
// The 32/64-bit view flags are removed because there is just one view of the registry.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = Resolve(hKey);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(base->path, subKey);
  if (!path) return ERROR_FILE_NOT_FOUND;
  if (!Read([&](Hive& h) { return h.Exists(*path); })) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(*path, desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired, void*, PHKEY result,
                        DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = Resolve(hKey);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(base->path, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  bool created = false;
  // Looking first lets an existing key be opened without the writers' lock, without rewriting the
  // file and without write access on the parent.
  if (!Read([&](Hive& h) { return h.Exists(*path); })) {
    if (!CanWrite(*base)) return ERROR_ACCESS_DENIED;
    LSTATUS status = Mutate([&](Hive& h) -> LSTATUS {
      if (!h.Exists(base->path)) return ERROR_KEY_DELETED;
      // Decided again under the lock, since another process may have created the key after the
      // look above. In that case the disposition says "opened existing".
      created = !h.Exists(*path);
      h.Ensure(*path);
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(*path, desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
  return ERROR_SUCCESS;
}

// Predefined roots are not in the table, and closing one is a successful no-op. Closing the same
// ordinary handle twice gives ERROR_INVALID_HANDLE the second time.
LSTATUS RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_USERS)
    return ERROR_SUCCESS;
  std::lock_guard lock(g_handleMutex);
  return g_handles.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  return Read([&](Hive& h) -> LSTATUS {
    if (!h.Exists(key->path)) return ERROR_KEY_DELETED;
    Key* k = h.Find(key->path);
    // A root without a section exists but has no Key, so its values are reported as not found
    // rather than the key as deleted. A null name means the default value.
    const Value* v = k ? FindValue(*k, NameOf(name)) : nullptr;
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, type, data, dataSize);
  });
}

// All arguments are checked and converted before Mutate, so a bad call never takes the file lock.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  Value value;
  value.name = NameOf(name);
  value.type = type;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // `dataSize` is in bytes and may or may not count a terminator: "ab" sent as 6 bytes makes
      // three units and is cut back to two. An odd last byte is ignored by the division.
      std::u16string text(dataSize / sizeof(char16_t), u'\0');
      if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
      // A string ends at its first NUL, as the system reads it back.
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      value.text = std::move(text);
      break;
    }
    case REG_DWORD:
      if (dataSize != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
      std::memcpy(&value.number, data, sizeof(DWORD));
      break;
    case REG_BINARY:
      value.bytes.assign(data, data + dataSize);
      break;
    default:
      return ERROR_NOT_SUPPORTED;
  }
  return Mutate([&](Hive& h) -> LSTATUS {
    if (!h.Exists(key->path)) return ERROR_KEY_DELETED;
    // Ensure rather than Find, because a root can exist without a section and gets one here with
    // its first value.
    Key& k = h.Ensure(key->path);
    if (Value* old = FindValue(k, value.name)) {
      value.name = old->name;  // keeps the spelling the value was created with
      *old = value;
    } else {
      k.values.push_back(value);
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR name) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::u16string wanted = NameOf(name);
  // A missing value is answered from the read side, which spares the lock and the rewrite. The
  // check is repeated in the change because another process may delete the value in between.
  if (!Read([&](Hive& h) {
        Key* k = h.Find(key->path);
        return k && FindValue(*k, wanted);
      }))
    return ERROR_FILE_NOT_FOUND;
  return Mutate([&](Hive& h) -> LSTATUS {
    Key* k = h.Find(key->path);
    if (!k || !FindValue(*k, wanted)) return ERROR_FILE_NOT_FOUND;
    std::erase_if(k->values, [&](const Value& v) { return lumiq::EqualsIgnoreCaseAscii(v.name, wanted); });
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR subKey) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  auto path = Join(key->path, subKey);
  // Compared after Join, so a root is refused whichever handle and subkey lead to it.
  if (!path || IsRootPath(Lower(*path))) return ERROR_ACCESS_DENIED;
  if (!Read([&](Hive& h) { return h.Exists(*path); })) return ERROR_FILE_NOT_FOUND;
  return Mutate([&](Hive& h) -> LSTATUS {
    if (!h.Exists(*path)) return ERROR_FILE_NOT_FOUND;
    // Only a key without children may go; RegDeleteTreeW is the call for whole branches. With no
    // children left, EraseTree removes just this one section.
    if (!h.ChildNames(*path).empty()) return ERROR_ACCESS_DENIED;
    h.EraseTree(*path);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR subKey) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  auto path = Join(key->path, subKey);
  if (!path) return ERROR_FILE_NOT_FOUND;
  // Tells the two modes apart. With a subkey, that key goes along with everything below it, so
  // roots are refused; without one, only the contents of the handle's key go, which is allowed for
  // a root as well.
  const bool wholeKey = subKey && *subKey;
  if (wholeKey && IsRootPath(Lower(*path))) return ERROR_ACCESS_DENIED;
  if (!Read([&](Hive& h) { return h.Exists(*path); })) return ERROR_FILE_NOT_FOUND;
  return Mutate([&](Hive& h) -> LSTATUS {
    if (!h.Exists(*path)) return ERROR_FILE_NOT_FOUND;
    if (wholeKey) {
      h.EraseTree(*path);
    } else {
      // Without a subkey the key stays and loses its contents.
      for (const auto& child : h.ChildNames(*path)) h.EraseTree(*path + u'\\' + child);
      if (Key* k = h.Find(*path)) k->values.clear();
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, DWORD* nameSize, DWORD*, LPWSTR keyClass,
                      DWORD* keyClassSize, FILETIME* lastWriteTime) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  return Read([&](Hive& h) -> LSTATUS {
    if (!h.Exists(key->path)) return ERROR_KEY_DELETED;
    // The list is rebuilt on every call, so an index is stable only while the children do not
    // change. After deleting child 0, the former child 1 answers to index 0.
    auto names = h.ChildNames(key->path);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    LSTATUS status = CopyName(names[index], name, nameSize);
    if (status != ERROR_SUCCESS) return status;
    // Keys have no class or write time in this format, so the caller gets an empty class and a
    // zero time.
    if (keyClass && keyClassSize && *keyClassSize) {
      keyClass[0] = 0;
      *keyClassSize = 0;
    }
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  return Read([&](Hive& h) -> LSTATUS {
    if (!h.Exists(key->path)) return ERROR_KEY_DELETED;
    Key* k = h.Find(key->path);
    if (!k || index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name is copied before the data. If the data buffer then proves too small, `*nameSize`
    // already holds the name's length, so a caller must set it back to the buffer's capacity
    // before trying again.
    LSTATUS status = CopyName(v.name, name, nameSize);
    if (status != ERROR_SUCCESS) return status;
    return CopyData(v, type, data, dataSize);
  });
}

namespace lumiq {

fs::path RegistryFilePath() {
  if (auto configured = GetEnvironmentVariable("LUMIQ_REGISTRY"); configured && !configured->empty())
    return *configured;
  return "/var/lib/lumiq/registry.reg";
}

// The outermost instance takes the file lock and loads the hive once; nested ones only raise the
// depth. Failures do not throw: they stay in `status` and come back from every Mutate and from
// Commit. Since g_mutex is held, the object must be destroyed on the thread that created it.
RegistryTransaction::RegistryTransaction() {
  g_mutex.lock();  // held until the destructor: other threads' registry calls wait for the transaction
  if (g_transaction) {
    ++g_transaction->depth;
    return;
  }
  auto* t = new Transaction;
  t->owner = std::this_thread::get_id();
  t->depth = 1;
  // Remembered so that Commit writes the same file that was locked and loaded, even if the
  // configured path changes meanwhile.
  t->file = RegistryFilePath();
  t->lockFd = LockFile(t->file);
  if (t->lockFd < 0) t->status = ErrnoStatus(-t->lockFd);
  else t->status = LoadForWriting(t->file, t->hive);
  g_transaction = t;
}

// Works once per instance, whatever the outcome; a second call gives ERROR_INVALID_STATE. It
// should be the last step before destruction, because changes made after the outermost Commit
// reach only the hive in memory. Both locks stay held until the destructor.
LSTATUS RegistryTransaction::Commit() {
  if (done_) return ERROR_INVALID_STATE;
  done_ = true;
  Transaction* t = g_transaction;
  if (t->depth > 1) return t->status;  // the outermost transaction writes
  if (t->status == ERROR_SUCCESS) t->status = Store(t->file, t->hive);
  return t->status;
}

RegistryTransaction::~RegistryTransaction() {
  Transaction* t = g_transaction;
  // An inner transaction that ends without Commit spoils the outer one, which then writes nothing.
  if (!done_ && t->depth > 1 && t->status == ERROR_SUCCESS) t->status = ERROR_CANCELLED;
  // The outermost instance needs no undo when it was not committed: the file was never touched,
  // and deleting the hive drops the changes. The pointer is cleared while g_mutex is still held,
  // so the next thread to get the lock sees no transaction.
  if (--t->depth == 0) {
    if (t->lockFd >= 0) close(t->lockFd);
    g_transaction = nullptr;
    delete t;
  }
  g_mutex.unlock();
}

std::optional<RegKey> RegKey::OpenRead(HKEY root, std::u16string_view path) {
  HKEY key = nullptr;
  // Copied because a string_view need not end in a NUL, which the system-style call requires.
  std::u16string p(path);
  if (RegOpenKeyExW(root, p.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  return RegKey(key);
}

// Opens the key if it is already there. Any failure throws, so the result always holds an open
// handle.
RegKey RegKey::Create(HKEY root, std::u16string_view path) {
  HKEY key = nullptr;
  std::u16string p(path);
  LSTATUS status = RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    throw RegistryError("Failed to create key " + Utf16ToUtf8(path) + " (error " + std::to_string(status) + ")");
  return RegKey(key);
}

// Asks for the size, then reads, and repeats if the value grew in between. A missing value gives
// nullopt, also when it disappears between the calls, while a value of another type throws.
// REG_EXPAND_SZ text is returned as stored, with its variables not expanded.
std::optional<std::u16string> RegKey::ReadString(std::u16string_view name) const {
  std::u16string n(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError("Invalid data type for '" + Utf16ToUtf8(name) + "'");
  for (;;) {
    // `size` already counts the terminator; the extra unit leaves a NUL at the end whatever was
    // read. For "ab", 6 bytes give a buffer of 4 units.
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
    LSTATUS status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    if (status == ERROR_MORE_DATA) {
      size = bytes;
      continue;  // changed meanwhile by another writer
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError("Invalid data type for '" + Utf16ToUtf8(name) + "'");
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
  }
}

std::optional<DWORD> RegKey::ReadDword(std::u16string_view name) const {
  std::u16string n(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_DWORD) throw RegistryError("Invalid data type for '" + Utf16ToUtf8(name) + "'");
  DWORD value = 0;
  size = sizeof value;
  LSTATUS status = RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // The value may turn into another type between the two queries. A longer one fails for lack of
  // room, but the string "a" with its terminator is exactly 4 bytes and would fit, so the type is
  // checked again.
  if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && type != REG_DWORD))
    throw RegistryError("Invalid data type for '" + Utf16ToUtf8(name) + "'");
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

void RegKey::WriteString(std::u16string_view name, std::u16string_view value) {
  std::u16string n(name), v(value);
  // The size includes the terminator. RegSetValueExW cuts at the first NUL, so a value with one
  // inside is stored only up to it.
  LSTATUS status = RegSetValueExW(key_, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                  static_cast<DWORD>((v.size() + 1) * sizeof(char16_t)));
  if (status != ERROR_SUCCESS)
    throw RegistryError("Failed to set data for '" + Utf16ToUtf8(name) + "' (error " + std::to_string(status) + ")");
}

void RegKey::WriteDword(std::u16string_view name, DWORD value) {
  std::u16string n(name);
  LSTATUS status = RegSetValueExW(key_, n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (status != ERROR_SUCCESS)
    throw RegistryError("Failed to set data for '" + Utf16ToUtf8(name) + "' (error " + std::to_string(status) + ")");
}

// An invalid handle and a deleted key both give an empty list rather than an error.
std::vector<std::u16string> RegKey::SubKeyNames() const {
  std::vector<std::u16string> names;
  auto key = Resolve(key_);
  if (!key) return names;
  return Read([&](Hive& h) { return h.ChildNames(key->path); });
}

// Names come in file order; the default value, if set, appears as an empty string.
std::vector<std::u16string> RegKey::ValueNames() const {
  std::vector<std::u16string> names;
  auto key = Resolve(key_);
  if (!key) return names;
  return Read([&](Hive& h) {
    std::vector<std::u16string> out;
    if (Key* k = h.Find(key->path))
      for (const auto& v : k->values) out.push_back(v.name);
    return out;
  });
}

}  // namespace lumiq
