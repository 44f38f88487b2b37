// The control as a host creates it, driving the test engine as its loader library: the control
// library built next to the test, loaded once; per test a temporary folder for the log, logging at
// level 2, and the loader's folder; the environment variables and settings it changes are restored
// afterwards. Elsewhere the settings are a registry file of the test's own and the loader a link to
// the test engine; on Windows the setting goes into the system's registry and the loader is the test
// engine built as WebView2Loader.dll next to the test program.
#pragma once

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/queue.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/support/test_environment.h"
#include "tests/support/testengine/script.h"

namespace lumiq::test {

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TestEngineControlTest : public ::testing::Test {
 protected:
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

  static void SetUpTestSuite() {
#ifdef _WIN32
    const wchar_t* library = sizeof(void*) == 8 ? L"Lumiq-2.0-x64.dll" : L"Lumiq-2.0-x86.dll";
    if (!handle_) handle_ = LoadLibraryW((ExecutablePath().parent_path() / library).c_str());
    ASSERT_NE(handle_, nullptr) << LastLoaderError();
#else
    if (!handle_)
      handle_ = dlopen((ExecutablePath().parent_path() / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
#endif
  }

  void SetUp() override {
    ASSERT_NE(handle_, nullptr);
    for (const char* name : kTempVariables) savedTemp_.push_back(GetEnvironmentVariable(name));
    root_ = MakeTempFolder("lumiq-control");
    ASSERT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ / "temp");
    for (const char* name : kTempVariables) SetEnv(name, root_ / "temp");
#ifdef _WIN32
    // The test engine is already loaded by this program; the control loads the very same module.
    loader_ = ExecutablePath().parent_path();
    {
      RegKey key = RegKey::Create(HKEY_LOCAL_MACHINE, kProductKey);
      savedLogMode_ = key.ReadDword(u"LogMode");
      key.WriteDword(u"LogMode", 2);
    }
#else
    savedRegistry_ = GetEnvironmentVariable("LUMIQ_REGISTRY");
    loader_ = root_ / "loader";
    std::filesystem::create_directories(loader_);
    std::filesystem::create_symlink(LUMIQ_TEST_ENGINE_FILE, loader_ / "WebView2Loader.so");
    SetEnv("LUMIQ_REGISTRY", root_ / "registry.reg");
    std::ofstream(root_ / "registry.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n\"LogMode\"=dword:00000002\r\n";
#endif
    testengine::Script().Reset();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(LibrarySymbol("DllGetClassObject"));
    ASSERT_NE(getClassObject_, nullptr);
    control_ = CreateObject<ILumiq>(CLSID_Lumiq);
    ASSERT_TRUE(control_);
    ASSERT_EQ(control_->put_WebView2LoaderPath(Bstr(loader_.u16string()).Get()), S_OK);
  }

  // Derived fixtures release their sinks first.
  void TearDown() override {
    control_ = nullptr;
    Pump();
    testengine::Script().Reset();
    for (std::size_t i = 0; i < savedTemp_.size(); ++i) SetEnv(kTempVariables[i], savedTemp_[i]);
#ifdef _WIN32
    RegKey key = RegKey::Create(HKEY_LOCAL_MACHINE, kProductKey);
    if (savedLogMode_)
      key.WriteDword(u"LogMode", *savedLogMode_);
    else
      key.DeleteValue(u"LogMode");
#else
    SetEnv("LUMIQ_REGISTRY", savedRegistry_);
#endif
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  template <class I>
  ComPtr<I> CreateObject(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject_(clsid, IID_OF(IClassFactory), factory.put_void()))) return nullptr;
    ComPtr<I> object;
    factory->CreateInstance(nullptr, IID_OF(I), object.put_void());
    return object;
  }

  // Connects a sink to the control's events.
  void Advise(IDispatch* sink) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ILumiqEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }

  static void Pump() {
    while (DispatchPendingMessages() > 0) {
    }
  }

  std::string Log() const { return ReadAll(root_ / "temp" / "Lumiq" / "Lumiq2.log"); }

  // The folder handed to the control as its loader path.
  const std::filesystem::path& LoaderFolder() const { return loader_; }

#ifdef _WIN32
  inline static HMODULE handle_ = nullptr;
  static void* LibrarySymbol(const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle_, name)); }
  // The system takes the temporary folder from TMP, then TEMP.
  static constexpr const char* kTempVariables[] = {"TMP", "TEMP"};
  static constexpr std::u16string_view kProductKey = u"Software\\Quenby Solutions\\Lumiq2";
  std::optional<DWORD> savedLogMode_;
#else
  inline static void* handle_ = nullptr;
  static void* LibrarySymbol(const char* name) { return dlsym(handle_, name); }
  static constexpr const char* kTempVariables[] = {"TMPDIR"};
  std::optional<std::string> savedRegistry_;
#endif
  std::vector<std::optional<std::string>> savedTemp_;
  GetClassObjectFn getClassObject_ = nullptr;
  std::filesystem::path root_;
  std::filesystem::path loader_;
  ComPtr<ILumiq> control_;
};

}  // namespace lumiq::test
