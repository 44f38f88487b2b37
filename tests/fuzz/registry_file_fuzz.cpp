// The registry file reader: whatever a hand-edited (or damaged) registry file holds, opening and
// walking it answers with results, never with a crash. The input becomes the registry file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The folder is made once per process, and the first call also points LUMIQ_REGISTRY at the file.
// It therefore has to run before the first registry call.
const std::string& RegistryFile() {
  static const std::string path = [] {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/lumiq-registry-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string file = std::string(folder) + "/registry.reg";
    setenv("LUMIQ_REGISTRY", file.c_str(), 1);
    return file;
  }();
  return path;
}

void WalkValues(HKEY key) {
  // The cap bounds the time spent on one key, also if the enumeration never reports its end.
  for (DWORD index = 0; index < 256; ++index) {
    char16_t name[512];
    DWORD nameSize = 512, type = 0, dataSize = 0;
    // With no data buffer the call reports just type and size. nameSize goes in as the capacity
    // and comes back as the length without the terminator, so 511 is the largest valid result.
    LSTATUS status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    if (nameSize >= 512) std::abort();  // reported length beyond the buffer
    // The extra byte gives a value without data a real buffer too.
    std::vector<BYTE> data(dataSize + 1);
    DWORD size = dataSize;
    RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    // The second query offers one byte too few, for example 3 for a 4-byte DWORD, to reach the
    // path for a short buffer. Empty data stays at 0.
    DWORD small = dataSize > 0 ? dataSize - 1 : 0;
    RegQueryValueExW(key, name, nullptr, &type, data.data(), &small);
    try {
      HKEY copy = nullptr;
      // A null subkey opens the same key again, which gives RegKey a handle of its own and leaves
      // key to the caller.
      if (RegOpenKeyExW(key, nullptr, 0, KEY_READ, &copy) != ERROR_SUCCESS) continue;
      lumiq::RegKey owned(copy);
      owned.HasValue(std::u16string_view(name, nameSize));
      if (type == REG_DWORD) owned.ReadDword(std::u16string_view(name, nameSize));
      if (type == REG_SZ || type == REG_EXPAND_SZ) owned.ReadString(std::u16string_view(name, nameSize));
    } catch (const lumiq::RegistryError&) {
    }
  }
}

// Depth limits the recursion: a root walked with 6 reaches keys six levels down, whose values are
// read but whose subkeys are not listed.
void WalkKey(HKEY key, int depth) {
  WalkValues(key);
  if (depth == 0) return;
  for (DWORD index = 0; index < 256; ++index) {
    char16_t name[512];
    DWORD nameSize = 512;
    LSTATUS status = RegEnumKeyExW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    if (nameSize >= 512) std::abort();
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    WalkKey(child, depth - 1);
    RegCloseKey(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& file = RegistryFile();
  // Opening with "wb" truncates, so a short input keeps no tail of a longer one before it, and
  // size 0 gives an empty file.
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  // Closing flushes the buffered bytes; the walk below would otherwise read an incomplete file.
  std::fclose(out);

  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT}) WalkKey(root, 6);
  try {
    lumiq::ReadRegistryStringOrEmpty(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2", u"InstallPath");
    lumiq::ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2", u"LogMode");
  } catch (const lumiq::RegistryError&) {
  }
  return 0;
}
