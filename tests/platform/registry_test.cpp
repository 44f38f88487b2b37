/*
 * Checks a registry kept in a text file, both through the raw Reg* calls and through the RegKey
 * wrapper. The fixture gives each test its own folder and names the file in LUMIQ_REGISTRY, so a
 * test starts with no file at all and either writes one by hand or lets key creation produce it.
 * Results are checked on two sides, as text in the file and as values read back through a newly
 * opened key. Later tests cover what happens when two processes write at once and when changes are
 * grouped in a transaction.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kProduct[] = u"Software\\Quenby Solutions\\Lumiq2";

// Fixture that isolates each test. The registry code finds its file through an environment
// variable, so the variable is set before the test body makes its first registry call and cleared
// again afterwards.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep parallel runs and neighbouring tests out of
    // each other's folder.
    dir_ = fs::temp_directory_path() / ("lumiq-registry-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "registry.reg";
    setenv("LUMIQ_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMIQ_REGISTRY");
    fs::remove_all(dir_);
  }
  void WriteFile(const std::string& text) {
    // Binary mode keeps the line ends exactly as given. The unnamed stream is closed at the end of
    // the statement, so the text is on disk before the next registry call.
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string ReadFile() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_, file_;
};

}  // namespace

TEST_F(Registry, ValuesRoundTripThroughTheFile) {
  {
    auto key = lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, kProduct);
    key.WriteString(u"InstallPath", u"C:\\Program Files\\Lumiq \"2\"");
    key.WriteDword(u"LogMode", 10);
    // An empty name stands for the key's default value, which the file writes as @.
    key.WriteString(u"", u"default");
    // Line breaks inside a value would split an entry of a line-based file, so these characters
    // have to survive the trip in encoded form.
    key.WriteString(u"Multi", u"line one\nline two\r");
    key.WriteString(u"Unicode", u"Grüße ✓");
  }
  const std::string text = ReadFile();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the header.
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\n"), std::string::npos);
  EXPECT_NE(text.find("\"InstallPath\"=\"C:\\\\Program Files\\\\Lumiq \\\"2\\\"\"\n"), std::string::npos);
  // A DWORD is written as eight hexadecimal digits, so 10 becomes 0000000a.
  EXPECT_NE(text.find("\"LogMode\"=dword:0000000a\n"), std::string::npos);
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);

  auto key = lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, u"software\\QUENBY SOLUTIONS\\lumiq2");  // any case
  ASSERT_TRUE(key);
  // Value names are also matched without regard to case.
  EXPECT_EQ(key->ReadString(u"installpath"), u"C:\\Program Files\\Lumiq \"2\"");
  EXPECT_EQ(key->ReadDword(u"LogMode"), 10u);
  EXPECT_EQ(key->ReadString(u""), u"default");
  EXPECT_EQ(key->ReadString(u"Multi"), u"line one\nline two\r");
  EXPECT_EQ(key->ReadString(u"Unicode"), u"Grüße ✓");
  // Names come back in the order they were written and with their original spelling, the default
  // value as an empty name.
  EXPECT_EQ(key->ValueNames(), (std::vector<std::u16string>{u"InstallPath", u"LogMode", u"", u"Multi", u"Unicode"}));
}

TEST_F(Registry, HandWrittenFileIsReadAndClassesRootIsPartOfTheMachine) {
  WriteFile(
      "REGEDIT4\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n"
      "\"InstallPath\"=\"C:\\\\Lumiq\"\r\n"
      "\"LogMode\"=dword:00000002\r\n"
      "[HKEY_CLASSES_ROOT\\LumiqAx2.Lumiq\\CLSID]\r\n"
      "@=\"{11111111-2222-3333-4444-555555555555}\"\r\n");
  EXPECT_EQ(lumiq::ReadRegistryStringOrEmpty(HKEY_LOCAL_MACHINE, kProduct, u"InstallPath"), u"C:\\Lumiq");
  EXPECT_EQ(lumiq::ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, kProduct, u"LogMode"), 2u);
  // The file lists this key under HKEY_CLASSES_ROOT, and it must be found under Software\Classes
  // of the machine as well, since both paths lead to the same key.
  EXPECT_EQ(lumiq::ReadRegistryStringOrEmpty(HKEY_LOCAL_MACHINE, u"Software\\Classes\\LumiqAx2.Lumiq\\CLSID", u""),
            u"{11111111-2222-3333-4444-555555555555}");
  // An empty path opens the root itself. The file names only the deeper CLSID key, yet its parent
  // is listed as a subkey.
  auto root = lumiq::RegKey::OpenRead(HKEY_CLASSES_ROOT, u"");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->SubKeyNames(), (std::vector<std::u16string>{u"LumiqAx2.Lumiq"}));
  // The leading backslash that settings code writes before the product key is accepted.
  EXPECT_EQ(lumiq::ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, u"\\Software\\Quenby Solutions\\Lumiq2", u"LogMode"), 2u);
}

TEST_F(Registry, MissingFileKeyAndValueReadAsNotFoundWithoutCreatingTheFile) {
  HKEY key = nullptr;
  // The raw call is used here to see the exact error code and that the handle stays null.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &key), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProduct));
  EXPECT_EQ(lumiq::ReadRegistryStringOrEmpty(HKEY_LOCAL_MACHINE, kProduct, u"InstallPath"), u"");
  EXPECT_EQ(lumiq::ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, kProduct, u"LogMode"), 0u);
  EXPECT_FALSE(fs::exists(file_));
  // Reading must leave no lock file behind either, so a lookup changes nothing in the folder.
  EXPECT_FALSE(fs::exists(file_.string() + ".lock"));

  // The key now exists but has no values, so opening it succeeds and each read reports an absent
  // value, unlike the missing key above.
  lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, kProduct);
  auto opened = lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProduct);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->ReadString(u"InstallPath"), std::nullopt);
  EXPECT_EQ(opened->ReadDword(u"LogMode"), std::nullopt);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(opened->Get(), u"LogMode", nullptr, nullptr, nullptr, &size),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, AValueOfTheWrongTypeIsAnError) {
  auto key = lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, kProduct);
  // The two types are deliberately swapped: the name read as a number holds a string, and the
  // other way round.
  key.WriteString(u"LogMode", u"2");
  key.WriteDword(u"InstallPath", 1);
  try {
    key.ReadDword(u"LogMode");
    // Reached only if the read returned normally. FAIL records the failure and leaves the test.
    FAIL() << "no error";
  } catch (const lumiq::RegistryError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'LogMode'");
  }
  EXPECT_THROW(key.ReadString(u"InstallPath"), lumiq::RegistryError);
  // The helper turns only a missing key or value into zero. A value of the wrong type still
  // throws, so damaged settings are not mistaken for absent ones.
  EXPECT_THROW(lumiq::ReadRegistryDwordOrZero(HKEY_LOCAL_MACHINE, kProduct, u"LogMode"), lumiq::RegistryError);
}

TEST_F(Registry, QueryFollowsTheSystemSizeProtocol) {
  auto key = lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, kProduct);
  key.WriteString(u"Name", u"abc");
  DWORD type = 0, size = 0;
  // A null buffer asks only for the type and the size needed, so a caller can allocate first and
  // query again.
  ASSERT_EQ(RegQueryValueExW(key.Get(), u"Name", nullptr, &type, nullptr, &size), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);  // three characters and the NUL, in bytes
  char16_t small[2];
  size = sizeof small;
  // The buffer holds two characters, or 4 bytes, and 8 are needed. The call fails but still stores
  // the required size.
  EXPECT_EQ(RegQueryValueExW(key.Get(), u"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 8u);
  char16_t buffer[8];
  // The size is both input and output, so it must be set to the buffer's capacity again before
  // each call.
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(key.Get(), u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // A DWORD must be written with exactly four bytes.
  BYTE two[2] = {1, 2};
  EXPECT_EQ(RegSetValueExW(key.Get(), u"N", 0, REG_DWORD, two, 2), static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
  // A null pointer with a non-zero length is refused instead of being read.
  EXPECT_EQ(RegSetValueExW(key.Get(), u"N", 0, REG_BINARY, nullptr, 4), static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegSetValueExW(key.Get(), u"N", 0, REG_BINARY, two, 2), static_cast<LSTATUS>(ERROR_SUCCESS));
  BYTE back[4] = {};
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExW(key.Get(), u"N", nullptr, &type, back, &size), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(back[1], 2);
}

TEST_F(Registry, EnumerationAndDeletion) {
  auto base = lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID");
  // Missing parents are created on the way, so this call also makes {A}, which the enumeration
  // below finds.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\InprocServer32");
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{B}");
  base.WriteString(u"x", u"1");
  base.WriteDword(u"y", 2);

  char16_t name[16];
  // This size counts characters, not bytes. It goes in as the capacity including the NUL and comes
  // out as the length without it, here 16 and then 3.
  DWORD size = 16;
  ASSERT_EQ(RegEnumKeyExW(base.Get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(name), u"{A}");
  EXPECT_EQ(size, 3u);
  size = 3;  // no room for the NUL
  EXPECT_EQ(RegEnumKeyExW(base.Get(), 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  size = 16;
  // Indexes start at 0, so with {A} and {B} present index 2 is the first one past the end, which
  // is how a caller's loop knows to stop.
  EXPECT_EQ(RegEnumKeyExW(base.Get(), 2, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
  size = 16;
  DWORD type = 0, data = 0, dataSize = sizeof data;
  // Index 1 is the second value written. The name's size is in characters while the data's size is
  // in bytes.
  ASSERT_EQ(RegEnumValueW(base.Get(), 1, name, &size, nullptr, &type, reinterpret_cast<BYTE*>(&data), &dataSize),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(name), u"y");
  EXPECT_EQ(data, 2u);

  EXPECT_EQ(RegDeleteKeyW(base.Get(), u"{A}"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));  // has a subkey
  EXPECT_EQ(RegDeleteKeyW(base.Get(), u"{B}"), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(RegDeleteKeyW(base.Get(), u"{B}"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  // Unlike RegDeleteKeyW, the tree version removes {A} together with its subkey.
  EXPECT_EQ(RegDeleteTreeW(base.Get(), u"{A}"), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_TRUE(base.SubKeyNames().empty());
  // The value was written as "x", so the name is matched without regard to case. Deleting it again
  // returns false and does not throw.
  EXPECT_TRUE(base.DeleteValue(u"X"));
  EXPECT_FALSE(base.DeleteValue(u"X"));
  EXPECT_EQ(base.ValueNames(), (std::vector<std::u16string>{u"y"}));

  // Deleting the tree of a key through its own handle empties it; the handle then sees it gone
  // once the key itself is removed by another handle.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{C}");
  EXPECT_EQ(RegDeleteTreeW(base.Get(), nullptr), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_TRUE(base.SubKeyNames().empty());
  EXPECT_TRUE(base.ValueNames().empty());
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID"), static_cast<LSTATUS>(ERROR_SUCCESS));
  // The handle outlives its key: reads report an absent value, while writes fail with
  // ERROR_KEY_DELETED and do not bring the key back.
  EXPECT_EQ(base.ReadString(u"x"), std::nullopt);
  EXPECT_EQ(RegSetValueExW(base.Get(), u"z", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4),
            static_cast<LSTATUS>(ERROR_KEY_DELETED));
}

TEST_F(Registry, ReadOnlyHandlesAndBadHandlesAreRefused) {
  lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, kProduct);
  auto key = lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProduct);
  DWORD one = 1;
  // A key from OpenRead cannot be written. The raw call reports this as a code and the wrapper as
  // an exception.
  EXPECT_EQ(RegSetValueExW(key->Get(), u"LogMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_THROW(key->WriteDword(u"LogMode", 1), lumiq::RegistryError);
  // A made-up value that no open or create call returned, to show that handles are looked up and
  // not used as pointers.
  HKEY bogus = reinterpret_cast<HKEY>(0x77);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(bogus, u"x", nullptr, nullptr, nullptr, &size), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(bogus), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  HKEY out = nullptr;
  // After C++ escaping the path is a\\b, with an empty key name between the two backslashes. Any
  // error will do, so the test asks only that it does not succeed.
  EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            static_cast<LSTATUS>(ERROR_SUCCESS));
}

TEST_F(Registry, AnEmptyBinaryValueReadsAsZeroBytes) {
  WriteFile("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\n\"Bin\"=hex:\n");
  auto key = lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProduct);
  ASSERT_TRUE(key);
  BYTE buffer[4] = {7, 7, 7, 7};
  DWORD type = 0, size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(key->Get(), u"Bin", nullptr, &type, buffer, &size), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 0u);
  // The size came back as 0, so the buffer must keep its old contents.
  EXPECT_EQ(buffer[0], 7);
  char16_t name[8];
  DWORD nameSize = 8;
  // The query above left the size at 0, so the capacity has to be restored.
  size = sizeof buffer;
  ASSERT_EQ(RegEnumValueW(key->Get(), 0, name, &nameSize, nullptr, &type, buffer, &size),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(size, 0u);
}

TEST_F(Registry, MalformedLinesAreSkippedAndDroppedOnTheNextWrite) {
  // Each bad line fails for its own reason: an unknown root, a missing closing quote, nine digits
  // where a DWORD has eight, a character that is not hexadecimal, no equals sign, text after the
  // closing quote, a section without its bracket, and an empty key name between two backslashes.
  // Only "Good" is both well formed and under a valid section.
  WriteFile(
      "garbage before anything\n"
      "\"Orphan\"=\"value before a section\"\n"
      "[HKEY_NOWHERE\\Key]\n"
      "\"Lost\"=\"under an unknown root\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\n"
      "\"Unterminated\"=\"abc\n"
      "\"BadDword\"=dword:xyz\n"
      "\"TooLong\"=dword:123456789\n"
      "\"BadHex\"=hex:0g\n"
      "\"NoEquals\" \"x\"\n"
      "\"Trailing\"=\"a\"b\n"
      "\"Good\"=\"kept\"\n"
      "[broken section\n"
      "\"AlsoGood\"=dword:00000001\n"
      "[HKEY_LOCAL_MACHINE\\\\Bad]\n"
      "@=\"lost too\"\n");
  auto key = lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProduct);
  ASSERT_TRUE(key);
  // A value after a broken section header belongs to no known key.
  EXPECT_EQ(key->ValueNames(), (std::vector<std::u16string>{u"Good"}));
  // A write produces the file anew from what was understood, so "Good" survives and the unreadable
  // lines disappear.
  lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, kProduct).WriteDword(u"LogMode", 1);
  EXPECT_EQ(lumiq::ReadRegistryStringOrEmpty(HKEY_LOCAL_MACHINE, kProduct, u"Good"), u"kept");
  EXPECT_EQ(ReadFile().find("garbage"), std::string::npos);
}

TEST_F(Registry, ConcurrentWritersInTwoProcessesKeepEachOthersChanges) {
  constexpr int kPerProcess = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // Both children inherit LUMIQ_REGISTRY and therefore work on the same file.
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Failures are only counted here and passed on through the exit code, because a gtest
      // failure recorded in the child would not reach the parent's results.
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        HKEY key = nullptr;
        // Names such as p0_39 and p1_0 never collide, so a lost update shows up as a missing
        // value.
        std::u16string name = lumiq::Utf8ToUtf16("p" + std::to_string(c) + "_" + std::to_string(i));
        DWORD v = static_cast<DWORD>(i);
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProduct, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0 ||
            RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != 0)
          ++failures;
        RegCloseKey(key);
      }
      // The child must not return into gtest, where TearDown would delete the folder that the
      // other processes are still using.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto key = lumiq::RegKey::OpenRead(HKEY_LOCAL_MACHINE, kProduct);
  ASSERT_TRUE(key);
  // Two times 40 makes 80 values. Fewer would mean that one process had written the file back from
  // a copy older than the other's change.
  EXPECT_EQ(key->ValueNames().size(), 2u * kPerProcess);
  EXPECT_EQ(key->ReadDword(u"p0_39"), 39u);
  EXPECT_EQ(key->ReadDword(u"p1_0"), 0u);
}

TEST_F(Registry, ATransactionWritesEverythingAtOnceOrNothing) {
  {
    lumiq::RegistryTransaction t;
    auto key = lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}");
    key.WriteString(u"", u"name");
    // Reads inside the transaction see its pending changes, although the file does not exist yet.
    EXPECT_EQ(key.ReadString(u""), u"name");  // the transaction's own view
    EXPECT_FALSE(fs::exists(file_));           // nothing written yet
    {
      lumiq::RegistryTransaction inner;
      lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"Prog.Id").WriteString(u"", u"x");
      // The inner commit succeeds but only hands its changes to the enclosing transaction.
      EXPECT_EQ(inner.Commit(), static_cast<LSTATUS>(ERROR_SUCCESS));
      EXPECT_FALSE(fs::exists(file_));  // the outermost commit writes
    }
    EXPECT_EQ(t.Commit(), static_cast<LSTATUS>(ERROR_SUCCESS));
  }
  EXPECT_EQ(lumiq::ReadRegistryStringOrEmpty(HKEY_CLASSES_ROOT, u"Prog.Id", u""), u"x");
  {
    // This one leaves its scope without Commit, so the change is dropped and the name committed
    // earlier is read back below.
    lumiq::RegistryTransaction abandoned;
    lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}").WriteString(u"", u"changed");
  }
  EXPECT_EQ(lumiq::ReadRegistryStringOrEmpty(HKEY_CLASSES_ROOT, u"CLSID\\{X}", u""), u"name");
}
