// The control library as a host and regsvr32 see it: loaded with dlopen, reached only through its
// exports and the registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LumiqAx2_TLB.h"
#include "control/LumiqOleObject.h"
#include "platform/classfactory.h"
#include "platform/combase.h"
#include "platform/dispatch.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;

using RegisterFn = HRESULT (*)();
using InstallFn = HRESULT (*)(BOOL, LPCWSTR);
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// A file that cannot be opened gives an empty string, the same as an empty file. The comparisons
// below mean something because the registry is seeded before it is first read.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty name reads the key's default value. A missing key gives nullopt, which equals no
// string, so a comparison fails plainly instead of matching empty text.
std::optional<std::u16string> Value(std::u16string_view key, std::u16string_view name = u"") {
  auto k = RegKey::OpenRead(HKEY_CLASSES_ROOT, key);
  if (!k) return std::nullopt;
  return k->ReadString(name);
}

bool KeyExists(HKEY root, std::u16string_view key) { return RegKey::OpenRead(root, key).has_value(); }

// The library is loaded once for the suite and stays loaded, so its global state carries over from
// test to test. The registry does not: each test gets a new folder with its own registry file, and
// the environment variable points to it.
class ControlServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = ExecutablePath().parent_path() / "Lumiq-2.0-x64.so";
    // RTLD_NOW resolves functions while loading, so an undefined one fails here and not in the
    // middle of a test. RTLD_LOCAL keeps the library's symbols apart from the program's, so the
    // tests reach it through dlsym on this handle.
    handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }

  void SetUp() override {
    // With glibc a null handle makes dlsym search the program itself, so the exports must not be
    // looked up without the library.
    ASSERT_NE(handle_, nullptr);
    std::string pattern = (fs::temp_directory_path() / "lumiq-control-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    registry_ = folder_ / "registry.reg";
    // Set before the test touches the registry; the last argument replaces the path that the
    // previous test left.
    setenv("LUMIQ_REGISTRY", registry_.c_str(), 1);
    register_ = Export<RegisterFn>("DllRegisterServer");
    unregister_ = Export<RegisterFn>("DllUnregisterServer");
    install_ = Export<InstallFn>("DllInstall");
    getClassObject_ = Export<GetClassObjectFn>("DllGetClassObject");
    // DllCanUnloadNow has the same signature as the registration functions, so their type serves
    // for it.
    canUnloadNow_ = Export<RegisterFn>("DllCanUnloadNow");
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  template <class F>
  static F Export(const char* name) {
    void* p = dlsym(handle_, name);
    // A missing export is reported by name here, but the null pointer still goes back to the
    // caller.
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

  // Something of another product in the registry, which registration must leave exactly as it was.
  void SeedOtherProduct() {
    RegistryTransaction t;
    RegKey::Create(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32")
        .WriteString(u"", u"/opt/other/other.so");
    RegKey::Create(HKEY_CLASSES_ROOT, u"Other.Thing\\CLSID").WriteString(u"", u"{11111111-2222-3333-4444-555555555555}");
    RegKey::Create(HKEY_CLASSES_ROOT, u"TypeLib\\{66666666-2222-3333-4444-555555555555}\\1.0")
        .WriteString(u"", u"Other library");
    // This is a setting and no class registration, so it has to survive unregistering as well.
    RegKey::Create(HKEY_LOCAL_MACHINE, u"Software\\Quenby Solutions\\Lumiq2").WriteDword(u"LogMode", 0);
    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
  }

  static inline fs::path library_;
  static inline void* handle_ = nullptr;
  fs::path folder_;
  fs::path registry_;
  RegisterFn register_ = nullptr;
  RegisterFn unregister_ = nullptr;
  InstallFn install_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  RegisterFn canUnloadNow_ = nullptr;
};

TEST_F(ControlServer, ExportsOnlyTheServerEntryPoints) {
  // The lookup needs the mangled name, and null means that neither the library nor what it depends
  // on exports it.
  EXPECT_EQ(dlsym(handle_, "_ZN5lumiq10LogEnabledE"), nullptr);  // lumiq::LogEnabled stays inside
}

TEST_F(ControlServer, RegistersEveryClassOfTheTypeLibrary) {
  ASSERT_EQ(register_(), S_OK);
  // The registered path is expected with symbolic links resolved, so the library's own path is
  // resolved too.
  const std::u16string path = Utf8ToUtf16(fs::canonical(library_).string());
  const TypeLibInfo& lib = LumiqAx2::TypeLibrary();
  // The expectations come from the type library, so a class added there is checked without a
  // change here.
  for (const CoClassInfo& c : lib.coclasses) {
    const std::u16string key = u"CLSID\\" + Utf8ToUtf16(GuidToString(c.clsid));
    const std::u16string progId = u"LumiqAx2." + Utf8ToUtf16(c.name);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Value(key), Utf8ToUtf16(c.helpString));
    EXPECT_EQ(Value(key + u"\\InprocServer32"), path);
    EXPECT_EQ(Value(key + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(Value(key + u"\\ProgID"), progId);
    EXPECT_EQ(Value(key + u"\\TypeLib"), Utf8ToUtf16(GuidToString(lib.libid)));
    EXPECT_EQ(Value(progId + u"\\CLSID"), Utf8ToUtf16(GuidToString(c.clsid)));
    // The ProgID hosts use is the version-independent one; the versioned one carries the major version.
    EXPECT_EQ(Value(key + u"\\VersionIndependentProgID"), progId);
    // The chain leads back to the class: LumiqAx2.LumiqGlobal names LumiqAx2.LumiqGlobal.2 as
    // current, and that key holds the same class id.
    EXPECT_EQ(Value(progId + u"\\CurVer"), progId + u".2");
    EXPECT_EQ(Value(progId + u".2\\CLSID"), Utf8ToUtf16(GuidToString(c.clsid)));
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &found), S_OK);
    EXPECT_EQ(found, c.clsid);
    const std::u16string category = key + u"\\Implemented Categories\\" + Utf8ToUtf16(GuidToString(CATID_Control));
    // The category and the Control key must be there for controls and absent for the other
    // classes, so both directions are checked.
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, category), c.Control());
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, key + u"\\Control"), c.Control());
  }
  const std::u16string control = u"CLSID\\" + Utf8ToUtf16(GuidToString(CLSID_Lumiq));
  // Verb 0 has menu flags 0 and attribute 2, which puts it on the container's menu.
  EXPECT_EQ(Value(control + u"\\Verb\\0"), u"&Properties,0,2");
  // Activates when visible, client site first, recomposes on resize, inside-out, cannot link inside:
  // the flags GetMiscStatus answers, and no others.
  EXPECT_EQ(Value(control + u"\\MiscStatus\\1"), u"131473");
  // 131473 is 131072 + 256 + 128 + 16 + 1, one bit for each of the five flags. The literal fixes
  // the number and this line ties it to the constant, so a changed flag has to be changed in both
  // places.
  EXPECT_EQ(Value(control + u"\\MiscStatus\\1"), Utf8ToUtf16(std::to_string(kLumiqMiscStatus)));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\" + Utf8ToUtf16(GuidToString(lib.libid)) + u"\\2.0"));

  ComPtr<ICatInformation> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ICatInformation),
                             categories.put_void()),
            S_OK);
  // A count of -1 with a null list tells the call to ignore required categories, so just the
  // implemented one is tested.
  EXPECT_EQ(categories->IsClassOfCategories(CLSID_Lumiq, 1, &CATID_Control, static_cast<ULONG>(-1), nullptr), S_OK);
}

TEST_F(ControlServer, UnregisteringRemovesExactlyWhatRegistrationWrote) {
  SeedOtherProduct();
  const std::string before = ReadAll(registry_);
  ASSERT_EQ(register_(), S_OK);
  // Without this, a registration that wrote nothing would pass the comparison below.
  EXPECT_NE(ReadAll(registry_), before);
  ASSERT_EQ(register_(), S_OK);  // registering twice changes nothing further
  ASSERT_EQ(unregister_(), S_OK);
  // The files are compared byte for byte, so an empty key left behind or a changed order fails
  // too.
  EXPECT_EQ(ReadAll(registry_), before);
  EXPECT_EQ(unregister_(), S_OK);  // nothing left to remove is no failure
  EXPECT_EQ(ReadAll(registry_), before);
}

TEST_F(ControlServer, InstallRegistersAndUninstallUnregisters) {
  SeedOtherProduct();
  const std::string before = ReadAll(registry_);
  ASSERT_EQ(install_(TRUE, nullptr), S_OK);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"LumiqAx2.LumiqGlobal", &clsid), S_OK);
  // The text argument has no influence: installing works with null and uninstalling with an
  // arbitrary word.
  ASSERT_EQ(install_(FALSE, u"anything"), S_OK);
  // This is the answer for an unknown ProgID, so the name is really gone.
  EXPECT_EQ(CLSIDFromProgID(u"LumiqAx2.LumiqGlobal", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(ReadAll(registry_), before);
}

TEST_F(ControlServer, HandsOutFactoriesForItsClassesOnly) {
  ComPtr<IClassFactory> factory;
  // Nothing is registered in this test; the factory comes straight from the export.
  ASSERT_EQ(getClassObject_(CLSID_LumiqGlobal, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<ILumiqGlobal> global;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_OF(ILumiqGlobal), global.put_void()), S_OK);
  ComPtr<IUnknown> aggregated;
  // IUnknown is the one interface that may be requested with an outer object, so the refusal is
  // due to aggregation and not to the interface.
  EXPECT_EQ(factory->CreateInstance(global.Get(), IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);

  constexpr CLSID kStranger = MakeGuid("0BADF00D-0000-4000-8000-000000000001");
  ComPtr<IClassFactory> none;
  EXPECT_EQ(getClassObject_(kStranger, IID_IClassFactory, none.put_void()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(getClassObject_(CLSID_LumiqGlobal, IID_IClassFactory, nullptr), E_POINTER);
  // The published global object keeps the server loaded.
  global = nullptr;
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
}

TEST_F(ControlServer, HostCreatesTheGlobalObjectByProgId) {
  ASSERT_EQ(register_(), S_OK);
  CoInitialize(nullptr);
  {
    // The inner block releases the COM pointers before CoUninitialize; released later, they would
    // call into a library that COM may already have let go.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"LumiqAx2.LumiqGlobal", &clsid), S_OK);
    ComPtr<IDispatch> global;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, global.put_void()), S_OK);
    // The property is written and read back by name, the way a script host reaches it.
    ASSERT_TRUE(InvokeByName(global.Get(), u"Language", DISPATCH_PROPERTYPUT, u"nl-BE").Succeeded());
    InvokeOutcome r = InvokeByName(global.Get(), u"Language", DISPATCH_PROPERTYGET);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(Bstr(r.result.Get().bstrVal).Str(), u"nl-BE");
    LPOLESTR name = nullptr;
    // The full user type is read from the registered class description. The string is allocated
    // for the caller, who frees it.
    ASSERT_EQ(OleRegGetUserType(clsid, USERCLASSTYPE_FULL, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Lumiq v2.0 LumiqGlobal object for shared initialisation defaults");
    CoTaskMemFree(name);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lumiq
