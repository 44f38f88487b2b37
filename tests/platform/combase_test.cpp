/*
 * Runs COM registration, activation, category listing and unloading against a registry file that
 * belongs to one test. The fixture points LUMIQ_REGISTRY at a fresh path before the body runs, and
 * the tests build on ThingRegistration, changing a field or two for further classes. Registering
 * writes the keys, activation follows them to the test server's library, and unregistering is
 * checked by comparing the file's whole text before and after. The initialisation test at the end
 * needs no registry and therefore no fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classfactory.h"
#include "platform/combase.h"
#include "platform/ole.h"
#include "platform/sysinfo.h"
#include "tests/platform/combase_server.h"

namespace fs = std::filesystem;

namespace {

// These differ from the server's own identifiers, and from each other, in the last byte alone.
// Sorting by text therefore orders the classes 51, 60, 61, 62.
constexpr GUID kLibId = MakeGuid("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E5F");
constexpr CLSID kOtherControl = MakeGuid("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E60");
constexpr CLSID kPlainClass = MakeGuid("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E61");
constexpr CLSID kNeedsCategory = MakeGuid("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E62");
constexpr CATID kSomeCategory = MakeGuid("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E63");

// Describes the test server completely, so that a test can override one field and keep the rest
// valid. Unregistration is given the same record, because it tells which keys and values to take
// away.
lumiq::ServerRegistration ThingRegistration(std::u16string path = lumiq::Utf8ToUtf16(LUMIQ_TEST_SERVER)) {
  lumiq::ServerRegistration r;
  r.clsid = CLSID_TestServerThing;
  r.progId = u"LumiqAx2.TestThing";
  r.userTypeName = u"Lumiq Test Thing";
  r.modulePath = std::move(path);
  r.categories = {CATID_Control, CATID_Programmable};
  r.typeLibId = kLibId;
  r.version = u"2.0";
  r.isControl = true;
  return r;
}

// An empty name reads the key's default value. A missing key or value also reads as empty text, so
// use ClassesKey where existence itself matters.
std::u16string Classes(std::u16string_view path, std::u16string_view name = u"") {
  return lumiq::ReadRegistryStringOrEmpty(HKEY_CLASSES_ROOT, path, name);
}

bool ClassesKey(std::u16string_view path) {
  return lumiq::RegKey::OpenRead(HKEY_CLASSES_ROOT, path).has_value();
}

class ComBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's registry.
    dir_ = fs::temp_directory_path() / ("lumiq-combase-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process that had the same id may have left a folder behind, and its old entries would show
    // up as registered classes.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "registry.reg";
    // The file does not exist yet, which stands for an empty registry; the first write has to
    // create it.
    setenv("LUMIQ_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMIQ_REGISTRY");
    fs::remove_all(dir_);
  }
  // Returns the text exactly as stored, so a comparison also notices changed order or formatting.
  // A file that cannot be opened gives an empty string.
  std::string ReadFile() {
    std::ifstream in(file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_, file_;
};

const std::u16string kThingKey = u"CLSID\\{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E51}";

}  // namespace

TEST_F(ComBase, RegistrationWritesTheClassAndActivationLoadsTheServer) {
  ASSERT_EQ(lumiq::RegisterServer(ThingRegistration()), S_OK);
  EXPECT_EQ(Classes(kThingKey), u"Lumiq Test Thing");
  EXPECT_EQ(Classes(kThingKey + u"\\InprocServer32"), lumiq::Utf8ToUtf16(LUMIQ_TEST_SERVER));
  EXPECT_EQ(Classes(kThingKey + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(Classes(kThingKey + u"\\ProgID"), u"LumiqAx2.TestThing");
  EXPECT_EQ(Classes(kThingKey + u"\\TypeLib"), u"{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E5F}");
  EXPECT_EQ(Classes(kThingKey + u"\\Version"), u"2.0");
  EXPECT_TRUE(ClassesKey(kThingKey + u"\\Control"));
  // This identifier is CATID_Control, the first of the two categories in the record.
  EXPECT_TRUE(ClassesKey(kThingKey + u"\\Implemented Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}"));
  EXPECT_EQ(Classes(u"LumiqAx2.TestThing"), u"Lumiq Test Thing");
  EXPECT_EQ(Classes(u"LumiqAx2.TestThing\\CLSID"), u"{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E51}");
  // The ProgID is the version-independent form; the versioned one is named by CurVer.
  EXPECT_EQ(Classes(kThingKey + u"\\VersionIndependentProgID"), u"LumiqAx2.TestThing");
  // The versioned name is the ProgID plus the major part of the version: "2.0" gives ".2".
  EXPECT_EQ(Classes(u"LumiqAx2.TestThing\\CurVer"), u"LumiqAx2.TestThing.2");
  EXPECT_EQ(Classes(u"LumiqAx2.TestThing.2"), u"Lumiq Test Thing");

  CLSID clsid{};
  // Both names have to lead to the class, the versioned one through a key of its own.
  ASSERT_EQ(CLSIDFromProgID(u"LumiqAx2.TestThing.2", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestServerThing);
  ASSERT_EQ(CLSIDFromProgID(u"LumiqAx2.TestThing", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestServerThing);
  lumiq::CoTaskMemString progId, userType;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestServerThing, progId.put()), S_OK);
  EXPECT_EQ(progId.View(), u"LumiqAx2.TestThing");
  ASSERT_EQ(OleRegGetUserType(CLSID_TestServerThing, USERCLASSTYPE_FULL, userType.put()), S_OK);
  EXPECT_EQ(userType.View(), u"Lumiq Test Thing");

  ComPtr<ITestThing> thing;
  // The clsid comes from the ProgID lookup above, so this covers the whole way from name to
  // registry to loaded library.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITestThing), thing.put_void()), S_OK);
  LONG answer = 0;
  ASSERT_EQ(thing->GetAnswer(&answer), S_OK);
  EXPECT_EQ(answer, 42);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_OF(IClassFactory), factory.put_void()), S_OK);
  ComPtr<IUnknown> aggregated;
  // A non-null outer object asks for aggregation, which the server's class factory refuses; the
  // output must stay null.
  EXPECT_EQ(CoCreateInstance(clsid, thing.Get(), CLSCTX_INPROC_SERVER, IID_OF(IUnknown), aggregated.put_void()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(aggregated, nullptr);
}

TEST_F(ComBase, ActivationFailuresNameTheirCause) {
  ComPtr<IUnknown> object;
  // Nothing has been registered in this test yet, so the class is unknown.
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IUnknown), object.put_void()),
            REGDB_E_CLASSNOTREG);

  struct Case {
    std::u16string path;
    DWORD context;
    HRESULT expected;
  };
  const std::u16string platformLibrary =
      lumiq::Utf8ToUtf16(lumiq::ModuleOfAddress(reinterpret_cast<const void*>(&CoCreateInstance)).string());
  // Each case breaks a different step: the file is missing, the library lacks the export, or the
  // class has no server for the requested context. The last one uses the working library, so the
  // context alone makes it fail.
  const Case cases[] = {
      {u"/nonexistent/libnothing.so", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {platformLibrary, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},  // loads, but exports no DllGetClassObject
      {lumiq::Utf8ToUtf16(LUMIQ_TEST_SERVER), CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    // Registering again replaces the module path of the same class, so no unregistration is needed
    // between cases.
    ASSERT_EQ(lumiq::RegisterServer(ThingRegistration(c.path)), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, c.context, IID_OF(IUnknown), object.put_void()), c.expected)
        << lumiq::Utf16ToUtf8(c.path);
    EXPECT_EQ(object, nullptr);
  }

  // Preset to a real class so that the GUID_NULL check shows the failed lookup cleared it.
  CLSID clsid = CLSID_TestServerThing;
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, GUID_NULL);
  // A name that walks into another key is not a ProgID.
  EXPECT_EQ(CLSIDFromProgID(u"CLSID\\{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E51}\\..", &clsid), CO_E_CLASSSTRING);
  // Text in the braced form is taken as the class identifier itself.
  EXPECT_EQ(CLSIDFromProgID(u"{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E51}", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestServerThing);
  lumiq::CoTaskMemString text;
  EXPECT_EQ(OleRegGetUserType(kPlainClass, USERCLASSTYPE_FULL, text.put()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(ProgIDFromCLSID(kPlainClass, text.put()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(text.Get(), nullptr);
}

TEST_F(ComBase, UnregistrationRemovesExactlyWhatRegistrationWrote) {
  // An unrelated value and a second class come first, so the comparison can also catch an
  // unregistration that removes too much.
  lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2").WriteDword(u"LogMode", 1);
  auto other = ThingRegistration();
  other.clsid = kOtherControl;
  other.progId = u"LumiqAx2.Other";
  ASSERT_EQ(lumiq::RegisterServer(other), S_OK);
  const std::string before = ReadFile();

  ASSERT_EQ(lumiq::RegisterServer(ThingRegistration()), S_OK);
  ASSERT_EQ(lumiq::UnregisterServer(ThingRegistration()), S_OK);
  // Keys created on the way, such as the parents of nested ones, must be gone too, or the text
  // would differ.
  EXPECT_EQ(ReadFile(), before);

  // A value someone else added keeps its key; a ProgID another class owns by now is left alone.
  ASSERT_EQ(lumiq::RegisterServer(ThingRegistration()), S_OK);
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, kThingKey + u"\\InprocServer32").WriteString(u"Extra", u"x");
  // The ProgID now points to the other class. Unregistering must compare the stored class before
  // deleting, or it would break that class's name.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"LumiqAx2.TestThing\\CLSID").WriteString(u"", u"{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E60}");
  ASSERT_EQ(lumiq::UnregisterServer(ThingRegistration()), S_OK);
  EXPECT_EQ(Classes(kThingKey + u"\\InprocServer32", u"Extra"), u"x");
  // The default value with the module path is gone although the key survives for Extra.
  EXPECT_EQ(Classes(kThingKey + u"\\InprocServer32"), u"");
  EXPECT_FALSE(ClassesKey(kThingKey + u"\\Implemented Categories"));
  EXPECT_EQ(Classes(u"LumiqAx2.TestThing\\CLSID"), u"{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E60}");
  EXPECT_EQ(Classes(u"CLSID\\{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E60}\\ProgID"), u"LumiqAx2.Other");

  // Unregistering what is not there is no error.
  EXPECT_EQ(lumiq::UnregisterServer(ThingRegistration()), S_OK);
  // A backslash in the ProgID would create nested keys instead of one name, so the record is
  // refused.
  lumiq::ServerRegistration bad = ThingRegistration();
  bad.progId = u"Evil\\Path";
  EXPECT_EQ(lumiq::RegisterServer(bad), E_INVALIDARG);
}

TEST_F(ComBase, TypeLibraryRegistrationRoundTrips) {
  // An older version of the same library stays registered while the newer one is removed, which
  // proves that removal is per version.
  ASSERT_EQ(lumiq::RegisterTypeLibrary(kLibId, 1, 0, u"Older", u"/opt/lumiq/old.so"), S_OK);
  const std::string before = ReadFile();
  ASSERT_EQ(lumiq::RegisterTypeLibrary(kLibId, 2, 10, u"LumiqAx2 Library", u"/opt/lumiq/Lumiq-2.0-x64.so"), S_OK);
  // Version numbers are written in hexadecimal in the key name: major 2 and minor 10 become "2.a".
  const std::u16string base = u"TypeLib\\{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E5F}\\2.a";
  EXPECT_EQ(Classes(base), u"LumiqAx2 Library");
  EXPECT_EQ(Classes(base + u"\\0\\win64"), u"/opt/lumiq/Lumiq-2.0-x64.so");
  EXPECT_EQ(Classes(base + u"\\FLAGS"), u"0");
  // The help directory is derived from the module path by dropping the file name.
  EXPECT_EQ(Classes(base + u"\\HELPDIR"), u"/opt/lumiq");
  ASSERT_EQ(lumiq::UnregisterTypeLibrary(kLibId, 2, 10), S_OK);
  EXPECT_EQ(ReadFile(), before);
  ASSERT_EQ(lumiq::UnregisterTypeLibrary(kLibId, 1, 0), S_OK);
  // Removing the last version takes the library's own key with it.
  EXPECT_FALSE(ClassesKey(u"TypeLib\\{5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E5F}"));
}

TEST_F(ComBase, CategoryManagerListsTheClassesOfACategory) {
  ComPtr<ICatInformation> categories;
  // This works although the registry is empty, so the category manager does not depend on a
  // registered server.
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ICatInformation), categories.put_void()),
            S_OK);
  // Drains the enumerator in batches of two. The last batch can be partial and comes with S_FALSE,
  // so the fetched items are added before the result is tested: three classes arrive as 2 with
  // S_OK, then 1 with S_FALSE.
  auto collect = [&](ULONG implementedCount, const CATID* implemented, ULONG requiredCount, const CATID* required) {
    ComPtr<IEnumGUID> e;
    EXPECT_EQ(categories->EnumClassesOfCategories(implementedCount, implemented, requiredCount, required, e.put()), S_OK);
    std::vector<GUID> out;
    GUID batch[2];
    ULONG fetched = 0;
    for (;;) {
      HRESULT hr = e->Next(2, batch, &fetched);
      out.insert(out.end(), batch, batch + fetched);
      if (hr != S_OK) break;
    }
    // Sorting frees the expected lists from the order in which the registry yields its keys.
    std::sort(out.begin(), out.end(), [](const GUID& a, const GUID& b) { return GuidToString(a) < GuidToString(b); });
    return out;
  };
  EXPECT_TRUE(collect(1, &CATID_Control, 0, nullptr).empty());  // an empty registry

  ASSERT_EQ(lumiq::RegisterServer(ThingRegistration()), S_OK);
  auto control = ThingRegistration();
  control.clsid = kOtherControl;
  // Without this the further classes would claim the first one's ProgID; registration accepts a
  // record that has none.
  control.progId.clear();
  control.categories = {CATID_Control};
  ASSERT_EQ(lumiq::RegisterServer(control), S_OK);
  auto plain = control;
  plain.clsid = kPlainClass;
  plain.categories = {kSomeCategory};
  ASSERT_EQ(lumiq::RegisterServer(plain), S_OK);
  auto needy = control;
  needy.clsid = kNeedsCategory;
  ASSERT_EQ(lumiq::RegisterServer(needy), S_OK);
  // The required category is written by hand, as a key below the class, after the class itself is
  // registered.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\" + lumiq::Utf8ToUtf16(GuidToString(kNeedsCategory)) +
                                               u"\\Required Categories\\" + lumiq::Utf8ToUtf16(GuidToString(kSomeCategory)));
  // A key whose name is no identifier has to be skipped without spoiling the enumeration.
  lumiq::RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\not-a-guid");

  // A required count of 0 means the caller offers no categories, so the class that requires one is
  // left out.
  EXPECT_EQ(collect(1, &CATID_Control, 0, nullptr), (std::vector<GUID>{CLSID_TestServerThing, kOtherControl}));
  EXPECT_EQ(collect(1, &CATID_Control, 1, &kSomeCategory),
            (std::vector<GUID>{CLSID_TestServerThing, kOtherControl, kNeedsCategory}));
  // A count of -1 turns the requirement check off, so the class appears although its category is
  // not named.
  EXPECT_EQ(collect(1, &CATID_Control, static_cast<ULONG>(-1), nullptr),
            (std::vector<GUID>{CLSID_TestServerThing, kOtherControl, kNeedsCategory}));
  // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would take this "no"
  // for a "yes".
  EXPECT_EQ(categories->IsClassOfCategories(kPlainClass, 1, &CATID_Control, 0, nullptr), S_FALSE);
  EXPECT_EQ(categories->IsClassOfCategories(kPlainClass, 1, &kSomeCategory, 0, nullptr), S_OK);

  ComPtr<IEnumGUID> e;
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_Control, 0, nullptr, e.put()), S_OK);
  GUID one{};
  EXPECT_EQ(e->Next(2, &one, nullptr), E_POINTER);  // more than one needs the fetched count
  // Two classes match, so skipping five runs off the end and the next read finds nothing until
  // Reset.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  EXPECT_EQ(e->Next(1, &one, nullptr), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  ComPtr<IEnumGUID> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  // The clone was taken after Reset, so it starts at the first class.
  EXPECT_EQ(clone->Next(1, &one, nullptr), S_OK);
}

TEST_F(ComBase, UnusedServersAreUnloadedOnlyWhenTheySayTheyCanGo) {
  ASSERT_EQ(lumiq::RegisterServer(ThingRegistration()), S_OK);
  // The module is looked up by file name alone, while the registry holds its full path.
  const std::u16string fileName = lumiq::Utf8ToUtf16(fs::path(LUMIQ_TEST_SERVER).filename().string());
  ComPtr<ITestThing> thing;
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITestThing), thing.put_void()), S_OK);
  // The live object keeps the server's count at 1, so DllCanUnloadNow answers S_FALSE and the
  // library has to stay.
  CoFreeUnusedLibraries();
  EXPECT_NE(GetModuleHandleW(fileName.c_str()), nullptr);
  // The object must be released before the library goes, since its Release code lives in there.
  // The count then falls to 0 and the second call may unload.
  thing = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(fileName.c_str()), nullptr);
  // And it loads again on demand.
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITestThing), thing.put_void()), S_OK);
}

TEST(ComInit, CountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE reports that the thread was already initialised, yet the call still counts and needs
  // its own CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(lumiq::ComInitializeCount(), 2);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many is harmless
  EXPECT_EQ(lumiq::ComInitializeCount(), 0);
}
